#pragma once

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"

#include <QVariant>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class tcStoredNotes;

// Base of settings pages. Child widgets are bound to keys (relative to the settings object's
// current group) by their "settings_key" property; every edit of a bound child emits dirty(true).
class tcSettingsWidget : public QWidget, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcSettingsWidget(int anId, QWidget *apParent = nullptr);
    ~tcSettingsWidget() override;

    int id() const { return mnId; }

    // Sets the child's "settings_key" and connects its change signal to dirty(true). Knows integer
    // and floating spin boxes, check boxes, line edits and combo boxes.
    void setupSettingsWidget(QWidget *apChild, const char *apKey);

    // Typed access to bound children; a child without a key is skipped with a warning. A key of the settings table
    // reads with the table's default; arDefault serves keys the table does not hold. A stored value the child cannot
    // show is noted on it (storedNotes()); a list that shows no choice leaves the stored value as it is.
    void loadSettings(QSpinBox *apBox, const tpSettings &apSettings, const QVariant &arDefault = QVariant());
    void loadSettings(QDoubleSpinBox *apBox, const tpSettings &apSettings, const QVariant &arDefault = QVariant());
    void loadSettings(QComboBox *apBox, const tpSettings &apSettings, const QVariant &arDefault = QVariant());
    void saveSettings(QSpinBox *apBox, const tpSettings &apSettings);
    void saveSettings(QDoubleSpinBox *apBox, const tpSettings &apSettings);
    // The current item's data when it is an integer, else its text.
    void saveSettings(QComboBox *apBox, const tpSettings &apSettings);

    // The page's fields that cannot show their stored value.
    tcStoredNotes *storedNotes() const { return mpStoredNotes; }

public slots:
    virtual void loadSettings(tpSettings apSettings);
    virtual void saveSettings(tpSettings apSettings);

signals:
    void dirty(bool abDirty = true);
    void setttingsSaved(tpSettings apSettings);

private:
    int mnId;
    tcStoredNotes *mpStoredNotes;
};
