/*
 * Edits the MIL settings one set at a time: the global keys, or one entry of the "diameters"
 * array. The buttons choose the set, showSet builds a label and an edit field per key, and
 * saveSettings writes the fields shown back to the set in mnCurrent. That index is -1 for the
 * global set and counts diameters from 0, while mvButtons is shifted by one, so set n has its
 * button at n + 1. mbDirty marks unsaved edits, and checkChangeIndex asks about them before
 * another set is shown or the window closes.
 */
#include "vision/tcMilSettingsWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>

#include "core/tnMessageBoxes.h"

namespace
{
// saveSettings cuts four characters, this name and its slash, off each stored key path, so a
// change of length must be made there too.
const char *const kGroup = "MIL";
const char *const kArray = "diameters";
const int kDiameterSets = 5;

QString displayName()
{
    return QApplication::applicationDisplayName();
}
} // namespace

tcMilSettingsWidget::tcMilSettingsWidget(QWidget *apParent) : tcSettingsWidget(1, nullptr)
{
    Q_UNUSED(apParent) // a window of its own
    mpSettings = tcSettings::getSettings();
    setObjectName(QStringLiteral("tcMilSettingsWidget"));
    resize(187, 221);
    auto *pOuter = new QGridLayout(this);
    pOuter->setObjectName(QStringLiteral("gridLayout_2"));
    mpGroup = new QGroupBox(tr("Diameter"), this);
    mpGroup->setObjectName(QStringLiteral("groupBoxDiameter"));
    mpButtonLayout = new QHBoxLayout(mpGroup);
    mpButtonLayout->setObjectName(QStringLiteral("horizontalLayout"));
    mpButtonLayout->setSpacing(3);
    mpButtonLayout->setContentsMargins(3, 3, 3, 3);
    pOuter->addWidget(mpGroup, 0, 0, 1, 2);
    auto *pFrame = new QFrame(this);
    pFrame->setObjectName(QStringLiteral("frame"));
    pFrame->setFrameShape(QFrame::StyledPanel);
    pFrame->setFrameShadow(QFrame::Raised);
    mpRows = new QGridLayout(pFrame);
    mpRows->setObjectName(QStringLiteral("gridLayout"));
    // Object name and title of each header. QT_TR_NOOP only marks the title for translation; tr()
    // below does the lookup.
    const char *const aHeaders[2][2] = {{"label", QT_TR_NOOP("Parameter")}, {"label_2", QT_TR_NOOP("Value")}};
    for (int i = 0; i < 2; ++i) {
        auto *pLabel = new QLabel(tr(aHeaders[i][1]), pFrame);
        pLabel->setObjectName(QLatin1String(aHeaders[i][0]));
        QFont cFont = pLabel->font();
        cFont.setBold(true);
        pLabel->setFont(cFont);
        pLabel->setAlignment(Qt::AlignCenter);
        mpRows->addWidget(pLabel, 0, i);
    }
    pOuter->addWidget(pFrame, 1, 0, 1, 2);
    pOuter->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    auto *pAdd = new QPushButton(tr("Add"), this);
    pAdd->setObjectName(QStringLiteral("pushButtonAdd"));
    pOuter->addWidget(pAdd, 3, 0);
    auto *pCopy = new QPushButton(tr("Copy to..."), this);
    pCopy->setObjectName(QStringLiteral("pushButtonCopyTo"));
    pOuter->addWidget(pCopy, 3, 1);
    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Apply | QDialogButtonBox::Reset, this);
    mpButtonBox->setObjectName(QStringLiteral("buttonBox"));
    pOuter->addWidget(mpButtonBox, 5, 0, 1, 2);
    setWindowTitle(tr("MIL Settings"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Needs the button layout and the row grid built above.
    loadSettings(mpSettings);
    connect(mpButtonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this]() { saveSettings(tcSettings::getSettings()); });
    connect(mpButtonBox->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
            [this]() { loadSettings(tcSettings::getSettings()); });
    connect(pAdd, &QPushButton::clicked, this, &tcMilSettingsWidget::addSetting);
    connect(pCopy, &QPushButton::clicked, this, &tcMilSettingsWidget::copyToClicked);
}

tcMilSettingsWidget::~tcMilSettingsWidget()
{
    // The rows shown are written once more.
    saveSettings(mpSettings);
}

QString tcMilSettingsWidget::prefix() const
{
    return mcPath.isEmpty() ? QLatin1String(kGroup) : mcPath.join(QLatin1Char('/'));
}

// Returns the button of a set, creating it if its slot is empty. Index -1 is "Global" in slot 0,
// and index 0 is "D 1" in slot 1.
QPushButton *tcMilSettingsWidget::addButton(int anIndex)
{
    if (anIndex + 1 < mvButtons.size() && mvButtons[anIndex + 1])
        return mvButtons[anIndex + 1];
    auto *pButton = new QPushButton(anIndex < 0 ? tr("Global") : tr("D %1").arg(anIndex + 1), mpGroup);
    pButton->setCheckable(true);
    pButton->setAutoExclusive(true);
    pButton->setMinimumWidth(40);
    mpButtonLayout->addWidget(pButton);
    // The clicked signal comes from a click, not from setChecked, so checking a button in code
    // does not switch sets or ask again.
    connect(pButton, &QPushButton::clicked, this, [this, pButton, anIndex]() {
        if (pButton->isChecked())
            checkChangeIndex(anIndex);
    });
    if (mvButtons.size() < anIndex + 2)
        mvButtons.resize(anIndex + 2);
    mvButtons[anIndex + 1] = pButton;
    return pButton;
}

// Rebuilds the buttons from the stored array size and goes to the global set.
void tcMilSettingsWidget::loadSettings(tpSettings apSettings)
{
    for (QPushButton *pButton : mvButtons)
        delete pButton;
    mvButtons.clear();
    QPushButton *pGlobal = addButton(-1);
    // The array is opened only to learn its size, and must be closed again before other keys are
    // read.
    const int nSize = apSettings->beginReadArray(QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(kArray)));
    apSettings->endArray();
    // All five buttons are made, but only stored sets can be chosen: with a size of 2, D 1 and D 2
    // are enabled and D 3 to D 5 are not.
    for (int i = 0; i < kDiameterSets; ++i)
        addButton(i)->setEnabled(i < nSize);
    // Shows the global set (at once, without asking: a reload discards the edits shown).
    mbDirty = false;
    // The animated click finishes later, from the event loop, so the button is checked and the set
    // shown directly as well.
    pGlobal->animateClick(100);
    pGlobal->setChecked(true);
    showSet(-1);
}

// Shows another set after asking about unsaved edits. Yes saves them, No drops them, and Cancel
// keeps the set and its edits. As showSet clears mbDirty, the flag is still true afterwards only
// if the user cancelled, which closeEvent relies on.
void tcMilSettingsWidget::checkChangeIndex(int anIndex)
{
    if (mbDirty) {
        const QString cName = mnCurrent < 0 ? tr("[global]") : QString::number(mnCurrent + 1);
        const QMessageBox::StandardButton eAnswer = tnSystem::yesNoCancelDialog(
            tr("You have made changes to settings for diameter %1... save?").arg(cName), QMessageBox::Cancel);
        if (eAnswer == QMessageBox::Cancel) {
            // The click has already moved the check mark to the new button, so it is put back on
            // the set still shown.
            if (QPushButton *pCurrent = mvButtons.value(mnCurrent + 1))
                pCurrent->setChecked(true);
            return;
        }
        // Before showSet, which deletes the fields that saveSettings reads.
        if (eAnswer == QMessageBox::Yes)
            saveSettings(mpSettings);
    }
    showSet(anIndex);
}

// Removes the setting rows, recognised by a label that has a buddy; the two header labels have
// none and stay. findChildren returns a list of its own, so deleting while looping is possible.
void tcMilSettingsWidget::clearRows()
{
    for (QLabel *pLabel : findChildren<QLabel *>()) {
        if (QWidget *pBuddy = pLabel->buddy()) {
            delete pBuddy;
            delete pLabel;
        }
    }
    delete mpEmpty;
    mpEmpty = nullptr;
}

// Replaces the rows by those of set anIndex without asking, so unsaved edits are lost;
// checkChangeIndex is the way in that asks.
void tcMilSettingsWidget::showSet(int anIndex)
{
    mbDirty = false;
    clearRows();
    mnCurrent = anIndex;
    mpSettings->beginGroup(QLatin1String(kGroup));
    bool bEntered = true;
    int nSize = 0;
    if (anIndex >= 0) {
        nSize = mpSettings->beginReadArray(QLatin1String(kArray));
        // Beyond the stored size no entry is opened and no keys are read, since they would come
        // from the array level instead of a set.
        if (anIndex < nSize)
            mpSettings->setArrayIndex(anIndex);
        else
            bEntered = false;
    }
    QStringList cKeys;
    if (bEntered)
        cKeys = mpSettings->childKeys();
    if (anIndex < 0)
        cKeys.removeAll(QStringLiteral("size"));
    for (const QString &cKey : cKeys)
        addRow(cKey, mpSettings->value(cKey));
    // Array and group are closed in the reverse order of opening; one left open would shift the
    // paths of later reads and writes on the same settings object.
    if (anIndex >= 0)
        mpSettings->endArray();
    mpSettings->endGroup();
    if (cKeys.isEmpty() && bEntered) {
        mpEmpty = new QLabel(tr("No Settings defined"), this);
        QFont cFont = mpEmpty->font();
        cFont.setBold(true);
        mpEmpty->setFont(cFont);
        mpRows->addWidget(mpEmpty, mpRows->rowCount(), 0, 1, 2);
    }
    resize(290, height());
}

// Adds one label and field for a key, or just updates the field if the key is already shown, so a
// key never has two rows.
void tcMilSettingsWidget::addRow(const QString &arKey, const QVariant &arValue)
{
    const QString cPath = prefix() + QLatin1Char('/') + arKey;
    for (QLineEdit *pEdit : findChildren<QLineEdit *>())
        if (pEdit->property("key").toString() == cPath) {
            pEdit->setText(arValue.toString());
            return;
        }
    auto *pLabel = new QLabel(arKey, this);
    auto *pEdit = new QLineEdit(arValue.toString(), this);
    // The buddy link is how clearRows and addSetting recognise a setting row.
    pLabel->setBuddy(pEdit);
    // The full path, such as MIL/Speed for the key Speed, is what saveSettings reads back.
    pEdit->setProperty("key", cPath);
    pEdit->setToolTip(cPath);
    connect(pEdit, &QLineEdit::editingFinished, this, [this]() { mbDirty = true; });
    // The grid's row count does not shrink when rows are deleted, so new rows go below the lines
    // used before.
    const int nRow = mpRows->rowCount();
    mpRows->addWidget(pLabel, nRow, 0);
    mpRows->addWidget(pEdit, nRow, 1);
}

// Offers the key names found in all sets, less those already shown, and also accepts a typed name.
// The new row is only on screen until it is saved.
void tcMilSettingsWidget::addSetting()
{
    QStringList cNames;
    mpSettings->beginGroup(QLatin1String(kGroup));
    cNames << mpSettings->childKeys();
    const int nSize = mpSettings->beginReadArray(QLatin1String(kArray));
    for (int i = 0; i < nSize; ++i) {
        mpSettings->setArrayIndex(i);
        cNames << mpSettings->childKeys();
    }
    mpSettings->endArray();
    mpSettings->endGroup();
    cNames.removeAll(QStringLiteral("size"));
    cNames.removeDuplicates();
    cNames.sort();
    for (QLabel *pLabel : findChildren<QLabel *>())
        if (pLabel->buddy())
            cNames.removeAll(pLabel->text());
    const QString cName = QInputDialog::getItem(this, displayName(), tr("Setting Name:"), cNames, 0, true);
    if (cName.isEmpty()) {
        qInfo() << "tcMilSettingsWidget::addSetting" << "AddSetting aborted with empty key";
        return;
    }
    const QString cValue = QInputDialog::getText(this, displayName(), tr("Setting Value:"));
    addRow(cName, cValue);
    // Filling a field in code does not emit editingFinished, so the flag is set by hand.
    mbDirty = true;
}

// Writes the fields shown into set mnCurrent: straight into the group for -1, otherwise into that
// entry of the array. Stored keys without a field are left as they are.
void tcMilSettingsWidget::saveSettings(tpSettings apSettings)
{
    apSettings->beginGroup(QLatin1String(kGroup));
    const bool bDiameter = mnCurrent != -1 && !mvButtons.isEmpty();
    if (bDiameter) {
        int nEnabled = 0;
        // Starts at 1 to leave out the Global button. With D 1, D 2 and D 4 enabled and mnCurrent
        // 3, the count is 3 but the size written is 4.
        for (int i = 1; i < mvButtons.size(); ++i)
            nEnabled += mvButtons[i] && mvButtons[i]->isEnabled() ? 1 : 0;
        // The set written must lie within the array's size, or the detector would never read it.
        apSettings->beginWriteArray(QLatin1String(kArray), std::max(nEnabled, mnCurrent + 1));
        apSettings->setArrayIndex(mnCurrent);
    }
    for (QLineEdit *pEdit : findChildren<QLineEdit *>()) {
        // The group is already open, so the key must be relative: MIL/Speed becomes Speed.
        const QString cKey = pEdit->property("key").toString().mid(4);
        if (!cKey.isEmpty())
            apSettings->setValue(cKey, pEdit->text());
    }
    if (bDiameter)
        apSettings->endArray();
    apSettings->endGroup();
    apSettings->sync();
    mbDirty = false;
    // Sent after the sync, so that receivers find the new values stored.
    emit setttingsSaved(apSettings);
}

void tcMilSettingsWidget::copyToClicked()
{
    bool bOk = false;
    // The dialog counts as the buttons do, with 0 for global and 1 to 5 for the diameters, and
    // starts at the set shown.
    const int nValue = QInputDialog::getInt(this, tr("Copy MIL settings to diameter"), tr("Diameter (0 for global)"),
                                            mnCurrent + 1, 0, kDiameterSets, 1, &bOk);
    if (bOk)
        copyTo(nValue);
}

// Stores the rows shown under another set, numbered as in the dialog. A target out of range or
// equal to the current set is ignored.
void tcMilSettingsWidget::copyTo(int anTarget)
{
    if (anTarget < 0 || anTarget > kDiameterSets || anTarget == mnCurrent + 1)
        return;
    checkChangeIndex(mnCurrent);
    const int nPrevious = mnCurrent;
    // saveSettings writes to mnCurrent, so it is pointed at the target for the call: target 3
    // becomes index 2.
    mnCurrent = anTarget - 1;
    // Enabled before saving, because saveSettings counts the enabled buttons for the array size.
    if (QPushButton *pButton = mvButtons.value(mnCurrent + 1))
        pButton->setEnabled(true);
    saveSettings(mpSettings);
    mnCurrent = nPrevious;
    // Rebuilds the buttons so that they match the array size just written, ending on the global
    // set.
    loadSettings(mpSettings);
}

// Passing the current set makes checkChangeIndex ask without switching. Edits still marked
// afterwards mean Cancel, and the window stays open.
void tcMilSettingsWidget::closeEvent(QCloseEvent *apEvent)
{
    checkChangeIndex(mnCurrent);
    if (mbDirty)
        apEvent->ignore();
    else
        tcSettingsWidget::closeEvent(apEvent);
}
