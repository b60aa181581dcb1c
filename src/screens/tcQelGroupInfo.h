#pragma once

#include <QDate>
#include <QPointer>

#include "screens/tcLotGroupInfo.h"

class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;
class tcWorkRequest;

// The form in which the operator names a group (a lot of lenses of one type in one saline lot): name, lens
// type, saline lot, saline expiry date and comments. Embedded in the work-request screen it stays hidden and
// only answers the screen's questions; as a pop-up it announces the accepted form with newGroup().
// GUI thread only.
class tcQelGroupInfo : public tcLotGroupInfo
{
    Q_OBJECT
public:
    static constexpr const char *kDateFormat = "dd-MMM-yyyy";

    // The report the group is for (not owned; null for the embedded panel).
    explicit tcQelGroupInfo(tcWorkRequest *apReport, QWidget *apParent = nullptr);
    // A parentless pop-up for the same report with the other form's name, saline lot and (when the lot is
    // set and the date parses) expiry; otherwise today's date.
    explicit tcQelGroupInfo(const tcQelGroupInfo &arOther);
    ~tcQelGroupInfo() override;

    tpLensType lensType(int anIndex = -1) const override;
    QString groupName() const override;
    QString lensTypeName() const override;
    QString measurementText() const override { return QString(); }
    void resetInputs(bool) override {}
    bool validate(QString &arMessage) override;
    void reloadLensTypes() override;

    void setEmbedded(bool abEmbedded);
    void setGroupDefaults(const QString &arName, const QString &arSalineLot, const QDate &arExpiry);
    void setGroupBoxTitle(const QString &arTitle);

    QString comments() const;
    QString salineLot() const;
    // The expiry field parsed with the date format; invalid when it does not parse.
    QDate expiryDate() const;

    // Parses a typed expiry: the date format first, then a textual date.
    static QDate parseExpiry(const QString &arText);

signals:
    void newGroup(tcQelGroupInfo *apForm);
    void accepted();

public slots:
    void slot_lensTypeCombo_changed(int anIndex);
    void slot_pushButtonNewGroup();
    void slot_accepted();
    void checkEnableOk();
    void selectExpiryDate();
    void checkExpiryDate();

protected:
    void showEvent(QShowEvent *apEvent) override;
    // As a pop-up (a window, not a dialog) Enter takes OK, Escape Cancel, as a dialog's default buttons do.
    void keyPressEvent(QKeyEvent *apEvent) override;

private:
    void buildForm();

    tcWorkRequest *mpReport = nullptr; // not owned
    QGroupBox *mpGroupBox = nullptr;
    QLineEdit *mpName = nullptr;
    QComboBox *mpLensType = nullptr;
    QLineEdit *mpSalineLot = nullptr;
    QLineEdit *mpExpiry = nullptr;
    QPushButton *mpExpiryButton = nullptr;
    QLineEdit *mpComments = nullptr;
    QWidget *mpTopButtons = nullptr;
    QPushButton *mpNewGroup = nullptr;
    QDialogButtonBox *mpButtonBox = nullptr;
    bool mbReloadConnected = false;
};
