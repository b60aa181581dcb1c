#pragma once

#include <QString>
#include <QWidget>

#include "core/tcLensType.h"

// What the work-request screen reads of a group form: the lens type and the names that go into logs.
class tcLotGroupInfo : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~tcLotGroupInfo() override = default;

    // The lens type of the entry at anIndex (-1: the current one); null when none has that name.
    virtual tpLensType lensType(int anIndex = -1) const = 0;
    virtual QString groupName() const = 0;
    virtual QString lensTypeName() const = 0;
    virtual QString measurementText() const = 0;
    virtual void resetInputs(bool abClearLensId) = 0;
    // False, with the reason appended to arMessage, when the form is not complete.
    virtual bool validate(QString &arMessage) = 0;
    virtual void reloadLensTypes() = 0;

signals:
    void sig_flashMessage(const QString &arText);
    void sig_flashError(const QString &arText);
    void sig_lensType_changed(tpLensType apLensType);
};
