/*
 * Ties child widgets to settings keys and moves values between those widgets and a settings
 * object. setupSettingsWidget() has to run for a child first, because the typed load and save
 * overloads take the key from the property it sets and skip a child that has none. Loading goes
 * through the page's tcStoredNotes object, which fills the field and marks it when the stored
 * value cannot be shown. Saving bypasses the notes and writes what the field holds at that moment.
 */
#include "core/tcSettingsWidget.h"

#include "core/tcStoredNotes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

namespace
{
const char *const gaKeyProperty = "settings_key";

// The bound key, or empty with the warning of the calling operation.
QString boundKey(const QWidget *apChild, const char *apOperation)
{
    const QString cKey = apChild ? apChild->property(gaKeyProperty).toString() : QString();
    if (cKey.isEmpty())
        qWarning() << apOperation << apOperation << ":" << (apChild ? apChild->metaObject()->className() : "null")
                   << "does not have a" << gaKeyProperty << "property";
    return cKey;
}
} // namespace

// The notes object is a QObject child of the page and is deleted with it, so the destructor has
// nothing to free.
tcSettingsWidget::tcSettingsWidget(int anId, QWidget *apParent)
    : QWidget(apParent), tcDebugSource(), mnId(anId), mpStoredNotes(new tcStoredNotes(this))
{
}

tcSettingsWidget::~tcSettingsWidget() = default;

void tcSettingsWidget::setupSettingsWidget(QWidget *apChild, const char *apKey)
{
    if (!apChild)
        return;
    // Bind a child once: a second call replaces the key but adds another connection, and each edit
    // would then emit dirty(true) twice.
    apChild->setProperty(gaKeyProperty, QString::fromLatin1(apKey));
    auto fDirty = [this]() { emit dirty(true); };
    // A check box is connected to clicked, which setChecked() does not emit. The signals of the
    // other kinds also fire when code changes the value, so loading a different value into them
    // emits dirty(true) too.
    if (auto *pSpin = qobject_cast<QSpinBox *>(apChild))
        connect(pSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, fDirty);
    else if (auto *pDouble = qobject_cast<QDoubleSpinBox *>(apChild))
        connect(pDouble, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, fDirty);
    else if (auto *pCheck = qobject_cast<QCheckBox *>(apChild))
        connect(pCheck, &QCheckBox::clicked, this, fDirty);
    else if (auto *pEdit = qobject_cast<QLineEdit *>(apChild))
        connect(pEdit, &QLineEdit::textChanged, this, fDirty);
    else if (auto *pCombo = qobject_cast<QComboBox *>(apChild))
        connect(pCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, fDirty);
    else
        qWarning() << "tcSettingsWidget::setupSettingsWidget" << "tcSettingsWidget::setupSettingsWidget"
                   << ":Don't know how to deal with " << apChild->metaObject()->className();
}

void tcSettingsWidget::loadSettings(QSpinBox *apBox, const tpSettings &apSettings, const QVariant &arDefault)
{
    const QString cKey = boundKey(apBox, "tcSettingsWidget::loadSettings");
    if (!cKey.isEmpty() && apSettings)
        mpStoredNotes->show(apBox, apSettings, cKey, arDefault);
}

void tcSettingsWidget::loadSettings(QDoubleSpinBox *apBox, const tpSettings &apSettings, const QVariant &arDefault)
{
    const QString cKey = boundKey(apBox, "tcSettingsWidget::loadSettings");
    if (!cKey.isEmpty() && apSettings)
        mpStoredNotes->show(apBox, apSettings, cKey, arDefault);
}

void tcSettingsWidget::loadSettings(QComboBox *apBox, const tpSettings &apSettings, const QVariant &arDefault)
{
    const QString cKey = boundKey(apBox, "tcSettingsWidget::loadSettings");
    if (!cKey.isEmpty() && apSettings)
        mpStoredNotes->show(apBox, apSettings, cKey, arDefault);
}

void tcSettingsWidget::saveSettings(QSpinBox *apBox, const tpSettings &apSettings)
{
    const QString cKey = boundKey(apBox, "tcSettingsWidget::saveSettings");
    if (!cKey.isEmpty() && apSettings)
        apSettings->setValue(cKey, apBox->value());
}

void tcSettingsWidget::saveSettings(QDoubleSpinBox *apBox, const tpSettings &apSettings)
{
    const QString cKey = boundKey(apBox, "tcSettingsWidget::saveSettings");
    if (!cKey.isEmpty() && apSettings)
        apSettings->setValue(cKey, apBox->value());
}

void tcSettingsWidget::saveSettings(QComboBox *apBox, const tpSettings &apSettings)
{
    const QString cKey = boundKey(apBox, "tcSettingsWidget::saveSettings");
    // With no current item nothing is written, which keeps a stored value that matched none of the
    // choices.
    if (cKey.isEmpty() || !apSettings || apBox->currentIndex() < 0)
        return;
    bool bIsInt = false;
    // An item with data 3 and text "High" is stored as the number 3; an item "9600" without data
    // fails the conversion and is stored as its text.
    const int nData = apBox->currentData(Qt::UserRole).toInt(&bIsInt);
    if (bIsInt)
        apSettings->setValue(cKey, nData);
    else
        apSettings->setValue(cKey, apBox->currentText());
}

// A page that overrides this slot hides the typed overloads of the same name in its own scope,
// unless it brings them in with a using declaration.
void tcSettingsWidget::loadSettings(tpSettings) {}

void tcSettingsWidget::saveSettings(tpSettings) {}
