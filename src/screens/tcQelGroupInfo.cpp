/*
 * Builds and runs the form for one lot group, which serves both as a panel inside another widget
 * and as a window of its own. setEmbedded switches between the two: the panel shows New Group and
 * locks name and lens type, the window shows OK and Cancel. New Group opens a prefilled copy as a
 * window, and slot_accepted checks a form before it emits newGroup and closes it. The lens type
 * box is filled from tcPlatformData and refilled when its list changes; entry 0 is always a
 * prompt, so a valid choice has an index above 0.
 */
#include "screens/tcQelGroupInfo.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "core/tnWindows.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcWorkRequest.h"

namespace
{
// The C locale keeps month and day names independent of the user's language, so that a date
// written here can be read back with the same format.
QString dateText(const QDate &arDate)
{
    return QLocale::c().toString(arDate, QLatin1String(tcQelGroupInfo::kDateFormat));
}
} // namespace

tcQelGroupInfo::tcQelGroupInfo(tcWorkRequest *apReport, QWidget *apParent) : tcLotGroupInfo(apParent), mpReport(apReport)
{
    buildForm();
}

// A widget cannot be copied, so this builds a new form without a parent and carries over selected
// texts. The report pointer is shared. Lens type and comments are left out: the copy starts at the
// prompt and with no comment.
tcQelGroupInfo::tcQelGroupInfo(const tcQelGroupInfo &arOther) : tcLotGroupInfo(nullptr), mpReport(arOther.mpReport)
{
    buildForm();
    mpName->setText(arOther.mpName->text());
    mpSalineLot->setText(arOther.mpSalineLot->text());
    const QDate cExpiry = parseExpiry(arOther.mpExpiry->text());
    // The expiry date belongs to the saline lot, so it is carried over only when a lot is given
    // and the date can be parsed; otherwise the copy gets today's date.
    mpExpiry->setText(dateText(!arOther.mpSalineLot->text().isEmpty() && cExpiry.isValid() ? cExpiry
                                                                                            : QDate::currentDate()));
}

tcQelGroupInfo::~tcQelGroupInfo() = default;

void tcQelGroupInfo::buildForm()
{
    setObjectName(QStringLiteral("tcQelGroupInfo"));
    setWindowTitle(tr("Group"));
    auto *pOuter = new QVBoxLayout(this);
    mpTopButtons = new QWidget(this);
    mpTopButtons->setObjectName(QStringLiteral("widgetTopButtons"));
    auto *pTop = new QHBoxLayout(mpTopButtons);
    pTop->setContentsMargins(0, 0, 0, 0);
    mpNewGroup = new QPushButton(tr("New Group"), mpTopButtons);
    mpNewGroup->setObjectName(QStringLiteral("pushButtonNewGroup"));
    pTop->addWidget(mpNewGroup);
    pTop->addStretch();
    pOuter->addWidget(mpTopButtons);

    mpGroupBox = new QGroupBox(tr("Group Info"), this);
    mpGroupBox->setObjectName(QStringLiteral("groupBoxLens"));
    auto *pForm = new QFormLayout(mpGroupBox);
    auto fLabel = [this](const QString &arName, const QString &arText) {
        auto *pLabel = new QLabel(arText, mpGroupBox);
        pLabel->setObjectName(arName);
        return pLabel;
    };
    mpName = new QLineEdit(mpGroupBox);
    mpName->setObjectName(QStringLiteral("lineEditName"));
    mpName->setToolTip(tr("Lens Name / Model"));
    mpName->setPlaceholderText(tr("<Group/Lot Name>"));
    pForm->addRow(fLabel(QStringLiteral("labelLensName"), tr("Group/Lot Name  ")), mpName);
    mpLensType = new QComboBox(mpGroupBox);
    mpLensType->setObjectName(QStringLiteral("comboBoxLensType"));
    mpLensType->setToolTip(tr("Select Lens Material / Type"));
    pForm->addRow(fLabel(QStringLiteral("labelLensType"), tr("Lens Type")), mpLensType);
    mpSalineLot = new QLineEdit(mpGroupBox);
    mpSalineLot->setObjectName(QStringLiteral("lineEditSalineLot"));
    mpSalineLot->setToolTip(tr("Saline lot information"));
    mpSalineLot->setPlaceholderText(tr("<Saline Lot Number>"));
    pForm->addRow(fLabel(QStringLiteral("labelsalineLot"), tr("Saline Lot:")), mpSalineLot);
    auto *pExpiryRow = new QHBoxLayout;
    mpExpiry = new QLineEdit(mpGroupBox);
    mpExpiry->setObjectName(QStringLiteral("lineEditExpiry"));
    mpExpiry->setToolTip(tr("Saline expiration date"));
    mpExpiry->setPlaceholderText(QStringLiteral("<%1>").arg(QLatin1String(kDateFormat)));
    mpExpiryButton = new QPushButton(tr("Expiry"), mpGroupBox);
    mpExpiryButton->setObjectName(QStringLiteral("pushButtonExpiry"));
    pExpiryRow->addWidget(mpExpiry);
    pExpiryRow->addWidget(mpExpiryButton);
    pForm->addRow(pExpiryRow);
    pOuter->addWidget(mpGroupBox);

    auto *pCommentBox = new QGroupBox(tr("Comments"), this);
    pCommentBox->setObjectName(QStringLiteral("groupBoxComment"));
    auto *pCommentLayout = new QVBoxLayout(pCommentBox);
    mpComments = new QLineEdit(pCommentBox);
    mpComments->setObjectName(QStringLiteral("lineEditComments"));
    pCommentLayout->addWidget(mpComments);
    pOuter->addWidget(pCommentBox);

    mpButtonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mpButtonBox->setObjectName(QStringLiteral("buttonBox"));
    pOuter->addWidget(mpButtonBox);

    // Has to come after the button box is made, because it ends in checkEnableOk, which uses the
    // OK button.
    reloadLensTypes();
    // The activated signal is sent for choices by the user, not for changes made in code, so
    // refilling the box does not call this slot; reloadLensTypes emits sig_lensType_changed
    // itself.
    connect(mpLensType, qOverload<int>(&QComboBox::activated), this, &tcQelGroupInfo::slot_lensTypeCombo_changed);
    connect(mpNewGroup, &QPushButton::clicked, this, &tcQelGroupInfo::slot_pushButtonNewGroup);
    connect(mpButtonBox, &QDialogButtonBox::accepted, this, &tcQelGroupInfo::slot_accepted);
    connect(mpButtonBox, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(mpName, &QLineEdit::textChanged, this, &tcQelGroupInfo::checkEnableOk);
    connect(mpExpiryButton, &QPushButton::clicked, this, &tcQelGroupInfo::selectExpiryDate);
    connect(mpExpiry, &QLineEdit::editingFinished, this, &tcQelGroupInfo::checkExpiryDate);
    QPushButton *pOk = mpButtonBox->button(QDialogButtonBox::Ok);
    pOk->setDefault(true);
    checkEnableOk();
}

// Looks the type up by the text of the entry, and the first match wins. A prompt such as "<Select
// Lens Type>" normally matches no type and gives null, which the callers take as "nothing
// selected".
tpLensType tcQelGroupInfo::lensType(int anIndex) const
{
    const QString cName = anIndex < 0 ? mpLensType->currentText() : mpLensType->itemText(anIndex);
    for (const tpLensType &pType : tcPlatformData::instance()->lensTypes())
        if (pType && pType->name() == cName)
            return pType;
    return tpLensType();
}

QString tcQelGroupInfo::groupName() const
{
    return mpName->text();
}

QString tcQelGroupInfo::lensTypeName() const
{
    const tpLensType pType = lensType(-1);
    return pType ? pType->name() : QString();
}

QString tcQelGroupInfo::comments() const
{
    return mpComments->text();
}

QString tcQelGroupInfo::salineLot() const
{
    return mpSalineLot->text();
}

QDate tcQelGroupInfo::expiryDate() const
{
    return QLocale::c().toDate(mpExpiry->text(), QLatin1String(kDateFormat));
}

// Tries the form's own format first, then Qt's text format. When neither fits, as with an empty
// text, the result is an invalid date, so callers must test isValid.
QDate tcQelGroupInfo::parseExpiry(const QString &arText)
{
    QDate cDate = QLocale::c().toDate(arText, QLatin1String(kDateFormat));
    if (!cDate.isValid())
        cDate = QDate::fromString(arText, Qt::TextDate);
    return cDate;
}

// Appends to the message rather than replacing it, so a caller can gather the complaints of
// several checks. The lens type is the one thing tested here; an empty group name passes.
bool tcQelGroupInfo::validate(QString &arMessage)
{
    if (!lensType(-1)) {
        arMessage += tr("<br>Lens type missing");
        return false;
    }
    return true;
}

void tcQelGroupInfo::reloadLensTypes()
{
    // Saved before clear() empties the box, so that the selection can be restored by name even if
    // its position has changed.
    const QString cCurrent = mpLensType->currentText();
    // This method is also the slot for lensTypesChanged; the flag makes the connection on the
    // first call and skips it on the later ones.
    if (!mbReloadConnected) {
        connect(tcPlatformData::instance(), &tcPlatformData::lensTypesChanged, this, &tcQelGroupInfo::reloadLensTypes,
                Qt::UniqueConnection);
        mbReloadConnected = true;
    }
    mpLensType->clear();
    const QVector<tpLensType> cTypes = tcPlatformData::instance()->lensTypes();
    // With no types configured the box holds a single disabled entry at index 0, which also keeps
    // OK disabled. This path emits no signal.
    if (cTypes.isEmpty()) {
        mpLensType->addItem(tr("Configuration Needed"));
        mpLensType->setEnabled(false);
        checkEnableOk();
        return;
    }
    mpLensType->addItem(tr("<Select Lens Type>"));
    for (const tpLensType &pType : cTypes)
        if (pType)
            mpLensType->addItem(pType->name());
    const int nFound = mpLensType->findText(cCurrent, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Index 0 is the prompt and -1 means not found, so both fall back to 0. If "B" was selected at
    // index 2 and is gone from the new list, findText gives -1 and the prompt is shown.
    mpLensType->setCurrentIndex(nFound > 0 ? nFound : 0);
    mpLensType->setEnabled(true);
    // Sent even when the same name is selected again, because the list may now hold a different
    // object for it; null tells listeners that nothing is selected.
    emit sig_lensType_changed(lensType(-1));
    checkEnableOk();
}

// Saline lot, expiry and comments stay editable in both forms.
void tcQelGroupInfo::setEmbedded(bool abEmbedded)
{
    mpButtonBox->setVisible(!abEmbedded);
    mpTopButtons->setVisible(abEmbedded);
    mpNewGroup->setVisible(abEmbedded);
    mpName->setEnabled(!abEmbedded);
    mpLensType->setEnabled(!abEmbedded);
}

void tcQelGroupInfo::setGroupDefaults(const QString &arName, const QString &arSalineLot, const QDate &arExpiry)
{
    mpName->setText(arName);
    mpSalineLot->setText(arSalineLot);
    mpExpiry->setText(dateText(arExpiry.isValid() ? arExpiry : QDate::currentDate()));
}

void tcQelGroupInfo::setGroupBoxTitle(const QString &arTitle)
{
    mpGroupBox->setTitle(arTitle);
}

void tcQelGroupInfo::slot_lensTypeCombo_changed(int anIndex)
{
    emit sig_lensType_changed(lensType(anIndex));
    checkEnableOk();
}

void tcQelGroupInfo::slot_pushButtonNewGroup()
{
    auto *pCopy = new tcQelGroupInfo(*this);
    pCopy->setEmbedded(false);
    // The copy has no parent to delete it, so closing it has to free it.
    pCopy->setAttribute(Qt::WA_DeleteOnClose);
    connect(pCopy, &tcQelGroupInfo::accepted, this, &tcQelGroupInfo::slot_accepted);
    tnWindows::showBeside(pCopy, window());
}

void tcQelGroupInfo::slot_accepted()
{
    const QString cName = mpName->text();
    if (cName.isEmpty()) {
        tnSystem::warningDialog(tr("Please enter a name for the group."));
        return;
    }
    if (!lensType(-1)) {
        tnSystem::warningDialog(tr("Please select a valid lens type."));
        return;
    }
    // The comparison is exact, so "Lot A" and "lot a" count as different groups. A form without a
    // report skips this check.
    if (mpReport) {
        for (const tcReportGroup *pGroup : mpReport->groups()) {
            if (pGroup->name() == cName) {
                tnSystem::warningDialog(
                    tr("Group \"%1\" already exists in the Report.<br>Please enter a different name for the group.")
                        .arg(cName.toHtmlEscaped()));
                return;
            }
        }
    }
    // Receivers should read the fields while handling this signal: the form closes right after it,
    // and a window opened by New Group is then deleted.
    emit newGroup(this);
    close();
}

// An index of 0 is the prompt or the "Configuration Needed" entry and -1 an empty box; none of
// them may enable OK.
void tcQelGroupInfo::checkEnableOk()
{
    mpButtonBox->button(QDialogButtonBox::Ok)->setEnabled(!mpName->text().isEmpty() && mpLensType->currentIndex() > 0);
}

// Opens a parentless popup that deletes itself on closing. It offers today up to six months ahead,
// for example 15 January to 15 July; a date typed into the field is not held to that range.
void tcQelGroupInfo::selectExpiryDate()
{
    auto *pCalendar = new QCalendarWidget;
    pCalendar->setObjectName(QStringLiteral("expiryCalendar"));
    pCalendar->setWindowFlags(Qt::Popup);
    pCalendar->setAttribute(Qt::WA_DeleteOnClose);
    const QDate cToday = QDate::currentDate();
    pCalendar->setDateRange(cToday, cToday.addMonths(6));
    pCalendar->setSelectedDate(cToday);
    pCalendar->showToday();
    // The activated signal comes with a double click or the Enter key, so a single click moves the
    // selection without closing the popup.
    connect(pCalendar, &QCalendarWidget::activated, this, [this, pCalendar](const QDate &arDate) {
        mpExpiry->setText(dateText(arDate));
        pCalendar->close();
    });
    // Closed with this form at the latest.
    connect(this, &QObject::destroyed, pCalendar, &QWidget::close);
    pCalendar->move(QCursor::pos());
    pCalendar->show();
}

void tcQelGroupInfo::checkExpiryDate()
{
    const QString cText = mpExpiry->text();
    // An empty field is allowed, since the expiry date is optional here.
    if (cText.isEmpty() || parseExpiry(cText).isValid())
        return;
    tnSystem::warningDialog(tr("Saline expiry date \"%1\" is not valid (parsable)\nPlease enter it as: %2 [ i.e. %3 ]\n"
                               "Or click the <b>%4</b> button for a calendar")
                                .arg(cText.toHtmlEscaped(), QLatin1String(kDateFormat), dateText(QDate::currentDate()),
                                     mpExpiryButton->text()));
    // Cleared after the message, which quotes the rejected text.
    mpExpiry->clear();
}

void tcQelGroupInfo::showEvent(QShowEvent *apEvent)
{
    tcLotGroupInfo::showEvent(apEvent);
    mpName->setFocus();
}

// A plain QWidget lacks the Enter and Escape handling of QDialog, so it is provided here for the
// form shown as a window. Clicking OK in code takes the same path as the mouse, through the button
// box to slot_accepted. While OK is disabled, or the form is embedded, the key goes on to the base
// class.
void tcQelGroupInfo::keyPressEvent(QKeyEvent *apEvent)
{
    QPushButton *pOk = mpButtonBox->button(QDialogButtonBox::Ok);
    if (isWindow() && mpButtonBox->isVisible() && apEvent->modifiers() == Qt::NoModifier) {
        if ((apEvent->key() == Qt::Key_Return || apEvent->key() == Qt::Key_Enter) && pOk->isEnabled()) {
            pOk->click();
            return;
        }
        if (apEvent->key() == Qt::Key_Escape) {
            close();
            return;
        }
    }
    tcLotGroupInfo::keyPressEvent(apEvent);
}
