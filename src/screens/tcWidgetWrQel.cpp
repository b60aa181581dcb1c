// The work-request screen: its form, and the life cycle of the open report (new, open, close, report files).
#include "screens/tcWidgetWrQel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "engine/tcCalcEngine.h"
#include "reports/tcFilenameValidator.h"
#include "reports/tcReportDesktop.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcReportSession.h"
#include "reports/tcReportWriter.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcNewReportDialog.h"
#include "screens/tcQelGroupInfo.h"
#include "screens/tcWidgetTestData.h"

namespace
{
// Without the dot, which the file filter and the error text add themselves.
const char *const kJournalSuffix = "qel4";

QPushButton *button(QWidget *apParent, const char *apName, const QString &arText, const QString &arTip = QString())
{
    auto *pButton = new QPushButton(arText, apParent);
    pButton->setObjectName(QLatin1String(apName));
    pButton->setToolTip(arTip);
    return pButton;
}

QLineEdit *field(QWidget *apParent, const char *apName, const QString &arPlaceholder, bool abReadOnly)
{
    auto *pField = new QLineEdit(apParent);
    pField->setObjectName(QLatin1String(apName));
    pField->setPlaceholderText(arPlaceholder);
    pField->setReadOnly(abReadOnly);
    return pField;
}
} // namespace

// Builds the form, fills msDialogs with the real dialogs and ties the session to the tree. The
// dialogs are reached only through msDialogs, so they can be replaced without a change to the
// slots.
tcWidgetWrQel::tcWidgetWrQel(QWidget *apParent, tcCalcEngine *apEngine)
    : tcWidgetWR("tcWidgetWrQel", apParent, apEngine)
{
    buildForm();
    // The arguments carry the proposal in and the answer out. A cancelled dialog returns false and
    // leaves them untouched.
    msDialogs.mfNewReport = [this](QString &arName, QString &arFolder, QString &arComments) {
        tcNewReportDialog cDialog(arName, arFolder, this);
        if (cDialog.exec() != QDialog::Accepted)
            return false;
        arName = cDialog.name();
        arFolder = cDialog.folder();
        arComments = cDialog.comments();
        return true;
    };
    // Cancelling gives an empty string, which slot_openWorkRequest() takes as nothing to do.
    msDialogs.mfOpenReport = [this](const QString &arStart) {
        return QFileDialog::getOpenFileName(this, tr("Select report data file"), arStart,
                                            tr("QEL files (*.%1)").arg(QLatin1String(kJournalSuffix)), nullptr,
                                            QFileDialog::HideNameFilterDetails);
    };
    msDialogs.mfEditComment = [this](const QString &arTitle, const QString &arOld) {
        return QInputDialog::getText(this, arTitle, tr("Comment:"), QLineEdit::Normal, arOld);
    };
    mcLastSave = QDateTime::currentDateTime();

    // The report's own errors reach the status line; a measurement enters and leaves the tree through the
    // view, which announces the rows.
    connect(mpSession, &tcReportSession::error, this, &tcWidgetWR::sig_flashError);
    connect(mpSession, &tcReportSession::saved, this, &tcWidgetWrQel::onMeasurementSaved);
    connect(mpSession, &tcReportSession::saveFailed, this, &tcWidgetWrQel::onMeasurementNotSaved);
    tcReportSession::tsTreeEdits sEdits;
    // The group passed in is not used: the view adds to its own active group, in the lens named
    // like the measurement, and answers the new count or -1.
    sEdits.mfAdd = [this](tcReportGroup *, std::unique_ptr<tcReportMeasurement> apItem) {
        return mpTestData->addMeasurement(std::move(apItem));
    };
    sEdits.mfRemove = [this](tcReportMeasurement *apItem) { mpTestData->removeMeasurement(apItem); };
    mpSession->setTreeEdits(sEdits);
}

tcWidgetWrQel::~tcWidgetWrQel()
{
    // The view shows the report this screen owns: it lets go first.
    mpTestData->setWorkRequest(nullptr);
}

// Creates the widgets and stores them in the base's pointers, which tcWidgetWR::initializeUI()
// uses without a null test. New, Open, Create Report and Close do nothing until that method
// connects them; the other signals are connected here, as the form is built once.
void tcWidgetWrQel::buildForm()
{
    setObjectName(QStringLiteral("tcWidgetWrQel"));
    auto *pOuter = new QVBoxLayout(this);
    mpInputBox = new QGroupBox(this);
    mpInputBox->setObjectName(QStringLiteral("groupBoxInput"));
    auto *pInput = new QGridLayout(mpInputBox);
    auto *pLabelWr = new QLabel(QStringLiteral("%1:").arg(tr("Report")), mpInputBox);
    pLabelWr->setObjectName(QStringLiteral("labelWR"));
    mpWrName = field(mpInputBox, "lineEditWR", tr("< %1 title >").arg(tr("Report")), true);
    pLabelWr->setBuddy(mpWrName);
    auto *pLabelOperator = new QLabel(tr("Operator"), mpInputBox);
    pLabelOperator->setObjectName(QStringLiteral("labelOperator"));
    mpOperator = field(mpInputBox, "lineEditOperator", tr("<Operator Name>"), true);
    pLabelOperator->setBuddy(mpOperator);
    mpDate = field(mpInputBox, "lineEditDate", tr("<Report Date>"), true);
    mpEditReport = button(mpInputBox, "pushButtonEditReport", QString());
    mpEditReport->setIcon(QIcon(QStringLiteral(":/Resources/comment_balloon.svg")));
    mpNewGroup = button(mpInputBox, "pushButtonNewGroup", tr("New Group"));
    mpComments = field(mpInputBox, "lineEditComments", tr("<Comments>"), false);
    mpEditGroup = button(mpInputBox, "pushButtonEditGroup", QString());
    mpEditGroup->setIcon(QIcon(QStringLiteral(":/Resources/comment_balloon.svg")));
    pInput->addWidget(pLabelWr, 0, 0);
    pInput->addWidget(mpWrName, 0, 1);
    pInput->addWidget(mpEditReport, 0, 2);
    pInput->addWidget(pLabelOperator, 1, 0);
    pInput->addWidget(mpOperator, 1, 1);
    pInput->addWidget(mpDate, 1, 2);
    pInput->addWidget(mpNewGroup, 2, 0);
    pInput->addWidget(mpComments, 2, 1);
    pInput->addWidget(mpEditGroup, 2, 2);
    pOuter->addWidget(mpInputBox);

    mpQelGroupInfo = new tcQelGroupInfo(nullptr, this);
    mpQelGroupInfo->setObjectName(QStringLiteral("widgetGroupInfo"));
    mpQelGroupInfo->setGroupBoxTitle(tr("Group"));
    mpQelGroupInfo->setEmbedded(true);
    mpQelGroupInfo->hide();
    // The base works through this pointer, so slot_start() validates the panel and resetInputs()
    // resets it even while it is hidden.
    mpGroupInfo = mpQelGroupInfo;
    pOuter->addWidget(mpQelGroupInfo);

    mpTestData = new tcWidgetTestData(this);
    mpTestData->setObjectName(QStringLiteral("widgetTestData"));
    pOuter->addWidget(mpTestData, 1);

    // The four buttons share one box so that enableInput() can lock them with a single call.
    mpReportButtons = new QGroupBox(this);
    mpReportButtons->setObjectName(QStringLiteral("groupBoxWR"));
    auto *pButtons = new QHBoxLayout(mpReportButtons);
    mpNew = button(mpReportButtons, "pushButtonNewWR", tr("New"), tr("Create a new Work Request"));
    mpOpen = button(mpReportButtons, "pushButtonOpenWR", tr("Open"), tr("Open an existing Work Request"));
    mpReport = button(mpReportButtons, "pushButtonReport", tr("Create Report"), tr("Generate report file for this work request"));
    mpClose = button(mpReportButtons, "pushButtonCloseWR", tr("Close"), tr("Close the Work Request"));
    for (QPushButton *pButton : {mpNew, mpOpen, mpReport, mpClose})
        pButtons->addWidget(pButton);
    pOuter->addWidget(mpReportButtons);
    // Each call places the second widget after the first, so the chain has to be built from front
    // to back.
    setTabOrder(mpNew, mpOpen);
    setTabOrder(mpOpen, mpReport);
    setTabOrder(mpReport, mpClose);
    setTabOrder(mpClose, mpWrName);
    setTabOrder(mpWrName, mpOperator);

    connect(mpNewGroup, &QPushButton::clicked, this, &tcWidgetWrQel::slot_newGroup);
    connect(mpTestData, &tcWidgetTestData::groupSelected, this, &tcWidgetWrQel::slot_groupSelected);
    connect(mpTestData, &tcWidgetTestData::itemSelected, this, &tcWidgetWrQel::slot_itemSelected);
    connect(mpTestData, &tcWidgetTestData::sig_flashMessage, this, &tcWidgetWR::sig_flashMessage);
    connect(mpTestData, &tcWidgetTestData::sig_flashError, this, &tcWidgetWR::sig_flashError);
    connect(mpEditReport, &QPushButton::clicked, this, &tcWidgetWrQel::editReportComment);
    connect(mpEditGroup, &QPushButton::clicked, this, &tcWidgetWrQel::editGroupComment);
    connect(mpComments, &QLineEdit::editingFinished, this, &tcWidgetWrQel::editIemComment);
    // The new view has no active group yet, so the button starts hidden.
    mpEditGroup->setVisible(mpTestData->activeGroup() != nullptr);
    qDebug().noquote() << tcReportWriter::formatInfo();
}

// The base asks the group panel; here the group active in the tree decides, and without one the
// answer is a default lens type.
tpLensType tcWidgetWrQel::lensType() const
{
    tcReportGroup *pGroup = mpTestData->activeGroup();
    return pGroup ? pGroup->lensType() : tpLensType();
}

QString tcWidgetWrQel::groupName() const
{
    tcReportGroup *pGroup = mpTestData->activeGroup();
    return pGroup ? pGroup->name() : QString();
}

// On this screen a group stands for its lens type, so both names are the same.
QString tcWidgetWrQel::lensTypeName() const
{
    return groupName();
}

QString tcWidgetWrQel::measurementText() const
{
    return QString::number(mnLastSaved);
}

// slot_start() calls this last, with its heading already in arMessage, so the reason is added to
// the text and does not replace it.
bool tcWidgetWrQel::checkStartInfo(QString &arMessage)
{
    if (!mcLensId.isEmpty())
        return true;
    arMessage += tr("<br>Lens number missing");
    return false;
}

void tcWidgetWrQel::resetInputs(bool abClearLensId)
{
    tcWidgetWR::resetInputs(abClearLensId);
    // Without an id checkStartInfo() refuses the next start; when the flag is false the id stays
    // and the same lens can be measured again.
    if (abClearLensId)
        mcLensId.clear();
}

// Runs at each close as well. The states below are read from the session and the tree, so both
// must have let go of the report before this is called.
void tcWidgetWrQel::initializeUI()
{
    tcWidgetWR::initializeUI();
    mpNewGroup->setEnabled(workRequest() != nullptr);
    mpEditReport->setToolTip(QString());
    mpEditGroup->setToolTip(QString());
    mpQelGroupInfo->setEnabled(false);
    mpEditReport->setVisible(workRequest() != nullptr);
    mpEditGroup->setVisible(mpTestData->activeGroup() != nullptr);
    mpComments->clear();
    if (mpResults)
        emit sig_clearResults();
}

// Disabling the box leaves each button's own state alone: a Close button that was off is still off
// when the box is enabled again.
void tcWidgetWrQel::enableInput(bool abEnable)
{
    mpReportButtons->setEnabled(abEnable);
}

// New Group and the group's comment button sit inside the input box. While the box is disabled
// they stay grey whatever is set on them; their own states set here show once the box is enabled
// again.
void tcWidgetWrQel::setInputsDisabled(bool abDisabled)
{
    mpInputBox->setEnabled(!abDisabled);
    mpNewGroup->setEnabled(workRequest() && !workRequest()->reportName().isEmpty());
    mpEditGroup->setEnabled(mpTestData->activeGroup() != nullptr);
}

void tcWidgetWrQel::reloadLensTypes(const tpSettings &arSettings, bool abFlag)
{
    tcWidgetWR::reloadLensTypes(arSettings, abFlag);
    // The operator has to choose a group again before a lens or a measurement can be added;
    // groupSelected with a null id tells the rest of the screen.
    mpTestData->setActiveGroup(nullptr);
}

void tcWidgetWrQel::setResultsWidget(QObject *apWidget)
{
    // The main window connects the panel's lens-id and save signals to this screen and this screen's verdict
    // signals to the panel (it knows both classes).
    mpResults = apWidget;
}

// With LogDir "/data/log" and the name "A12" the folder is "/data/log/working/WR_A12". An existing
// folder is reused. The name becomes part of a path, so callers check it with isSafeName() first.
QString tcWidgetWrQel::makeWorkingFolder(const QString &arName)
{
    const QString cLogDir = tcSettings::getSettings()->value(QStringLiteral("LogDir")).toString();
    const QString cFolder = QDir::cleanPath(cLogDir + QStringLiteral("/working/WR_%1").arg(arName));
    QDir().mkpath(cFolder);
    return cFolder;
}

// Asks for name, folder and comment, then creates the report and shows it. The open report is
// closed only after the dialog is accepted and the name has passed, so cancelling or a refused
// name leaves it open.
void tcWidgetWrQel::slot_newWorkRequest()
{
    QString cFolder = tcSettings::getSettings()->value(QStringLiteral("WorkReqDir")).toString();
    QString cName;
    // An open report lends its name and folder as the proposal, which suits a series of similar
    // reports.
    if (workRequest()) {
        cName = workRequest()->reportName();
        cFolder = workRequest()->directory();
    }
    QString cComments;
    if (!msDialogs.mfNewReport(cName, cFolder, cComments))
        return;
    // The dialog's validator refuses these; a name that reaches here unchecked never becomes a path.
    if (!tcFilenameValidator::isSafeName(cName)) {
        // The dialogs show rich text: unescaped, a "<" in a name would be read as markup.
        tnSystem::criticalDialog(tr("\"%1\" cannot be used as a report name.").arg(cName.toHtmlEscaped()));
        return;
    }
    // Closed directly, without the offer to write report files that slot_closeWorkRequest() makes.
    // From here on the old report is gone, also when the new one cannot be created.
    if (workRequest())
        closeWorkRequest();
    const QString cUser = tcPlatformData::instance()->userName();
    QString cWriteError;
    // The engine may be null; the report then starts with an empty version and instrument id.
    if (!mpSession->create(cFolder, cName, cComments, cUser, mpEngine ? mpEngine->versionString() : QString(),
                           mpEngine ? mpEngine->instrumentId() : QString(), cWriteError)) {
        tnSystem::criticalDialog(tr("Unable to create the report file %1<br>%2")
                                     .arg(QDir::toNativeSeparators(QStringLiteral("%1/%2.%3").arg(cFolder, cName,
                                                                                                  QLatin1String(kJournalSuffix)))
                                              .toHtmlEscaped(),
                                          cWriteError.toHtmlEscaped()));
        return;
    }
    mcWorkingFolder = makeWorkingFolder(cName);
    openReportUi(cName);
}

// Opens a report file in stages: choose, check the name, close the old report, read, then deal
// with whatever the read found. Each refusal after the read ends in closeWorkRequest(), which
// brings the screen back to the state without a report.
void tcWidgetWrQel::slot_openWorkRequest()
{
    const QString cWorkReqDir = tcSettings::getSettings()->value(QStringLiteral("WorkReqDir")).toString();
    const QString cFile = msDialogs.mfOpenReport(cWorkReqDir);
    // Only the last suffix is cut: "A.12.qel4" gives "A.12". A cancelled dialog and a file named
    // just ".qel4" both give an empty name and end here.
    const QString cBase = QFileInfo(cFile).completeBaseName();
    if (cFile.isEmpty() || cBase.isEmpty())
        return;
    if (!tcFilenameValidator::isSafeName(cBase)) {
        tnSystem::criticalDialog(tr("\"%1\" cannot be used as a report name.").arg(cBase.toHtmlEscaped()));
        return;
    }
    // The session holds one report, so the current one is closed before the new file is read and
    // does not come back if that fails.
    if (workRequest())
        closeWorkRequest();
    mcWorkingFolder = makeWorkingFolder(cBase);
    const QString cUser = tcPlatformData::instance()->userName();
    const tcReportSession::tsRead sRead =
        mpSession->open(cFile, cWorkReqDir + QStringLiteral("/WR_%1").arg(cBase), cBase, cUser);
    // One writer per journal: the other holder is named, and nothing of the report is open here.
    if (sRead.meResult == tcReportSession::eLocked) {
        // Both values go into one arg() call, so a "%2" inside the path is not taken for a
        // placeholder. The text holds no markup of its own, so it can be escaped as a whole.
        tnSystem::warningDialog(tr("The report file %1 is not opened: it is %2.")
                                    .arg(QDir::toNativeSeparators(cFile), sRead.mcHolder)
                                    .toHtmlEscaped());
        closeWorkRequest();
        return;
    }
    // Anything short of a whole read is explained first. A negative count means the read itself
    // failed; otherwise the numbers show how far it got, such as 900 of 1000 bytes. The cases that
    // leave nothing to use are sorted out before the operator is asked.
    if (sRead.meResult != tcReportSession::eWhole) {
        const QString cWhy = sRead.mnRead < 0 ? tr("There was an error reading the file")
                                              : tr("Unable to read the entire report (%1 of %2 bytes read)")
                                                    .arg(sRead.mnRead)
                                                    .arg(sRead.mnSize);
        if (sRead.meResult == tcReportSession::eCannotOpen) {
            tnSystem::criticalDialog(cWhy);
            closeWorkRequest();
            return;
        }
        // A file without a readable report record is never written to.
        if (sRead.meResult == tcReportSession::eNotAJournal) {
            tnSystem::criticalDialog(cWhy + QStringLiteral("<br>") +
                                     tr("%1 is not a report file and is not used.")
                                         .arg(QDir::toNativeSeparators(cFile).toHtmlEscaped()));
            closeWorkRequest();
            return;
        }
        // Any answer but Yes counts as no. The session is told of the refusal before it is closed.
        if (tnSystem::yesNoDialog(cWhy + QStringLiteral("<br>") + tr("Do you want to use the report file anyway?"),
                                  QMessageBox::No) != QMessageBox::Yes) {
            mpSession->decline();
            closeWorkRequest();
            return;
        }
        QString cNotice;
        QString cError;
        // Called only after the operator's Yes. On success the notice is shown and the report goes
        // on along the same path as a whole one.
        if (!mpSession->useDamaged(cNotice, cError)) {
            tnSystem::criticalDialog(tr("The report file cannot be used:<br>%1").arg(cError.toHtmlEscaped()));
            closeWorkRequest();
            return;
        }
        tnSystem::warningDialog(cNotice.toHtmlEscaped());
    }
    // Warnings can come with a whole read too, so this stands outside the branch above. Each line
    // is escaped before the join, since escaping afterwards would turn the line breaks into
    // visible text.
    if (!sRead.mcWarnings.isEmpty()) {
        QStringList cLines;
        for (const QString &rLine : sRead.mcWarnings)
            cLines << rLine.toHtmlEscaped();
        tnSystem::warningDialog(cLines.join(QStringLiteral("<br>")));
    }
    // Reached only with a whole report or a damaged one the operator accepted, so no refused file
    // is taken over.
    mpSession->takeOver(cUser);
    workRequest()->update();
    openReportUi(cBase);
}

// The common end of New and Open: the session already holds the report, and this brings the form
// and the tree into line with it.
void tcWidgetWrQel::openReportUi(const QString &arName)
{
    // This emits sig_workRequestOpened before the tree has the report, so its receivers must not
    // expect to find the new rows yet.
    workRequestOpened(arName);
    mcLastSave = QDateTime::currentDateTime();
    mpQelGroupInfo->setEnabled(true);
    tcWorkRequest *pReport = workRequest();
    mpTestData->setWorkRequest(pReport);
    // The C locale keeps the month in English on any system: 5 March 2024 reads "05-Mar-2024".
    mpDate->setText(QLocale::c().toString(pReport->lastModified(), QStringLiteral("dd-MMM-yyyy")));
    mpEditReport->setToolTip(pReport->comment());
    mpEditReport->setVisible(true);
    mpNewGroup->setEnabled(true);
    // A report without groups cannot take a lens, so the operator is led straight to the first
    // group. The tree must have the report by now, since its addGroup() refuses without one.
    if (pReport->groups().isEmpty())
        slot_newGroup();
    const tcCameraCalibrationIface *pCalibration = tcPlatformData::instance()->cameraCalibration();
    // No calibration object and one that is not calibrated are treated alike: the operator is
    // warned and the report stays open.
    if (!pCalibration || !pCalibration->isCalibrated()) {
        tnSystem::warningDialog(tr("System is not calibrated.<br>You will not be able to save measurements."));
        if (mpResults)
            emit sig_enableSave(true, QString());
    }
}

void tcWidgetWrQel::slot_closeWorkRequest()
{
    if (workRequest() && !workRequest()->groups().isEmpty()) {
        // Outside expert mode the report is run without a question; an expert is asked, and
        // anything but Yes just closes. A report without groups skips all this and is closed with
        // no files written.
        const bool bRun = !tcPlatformData::instance()->isExpertMode() ||
                          tnSystem::yesNoDialog(tr("Would you like to run a report?"), QMessageBox::No) == QMessageBox::Yes;
        if (bRun) {
            slot_generateReport(); // closes the report
            return;
        }
    }
    closeWorkRequest();
}

// Unlike the base version this writes the Excel file first, offers to open it, passes its path to
// the PDF step and then closes the report, whether or not the file could be written.
void tcWidgetWrQel::slot_generateReport()
{
    if (!workRequest())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit sig_flashMessage(tr("Generating Excel File..."));
    tcReportWriter cWriter;
    connect(&cWriter, &tcReportWriter::error, this, [](const QString &arText) { tnSystem::warningDialog(arText); });
    const QString cPath = cWriter.writeExcel(workRequest());
    // The wait cursor ends before the message box, which needs an answer from the operator.
    QApplication::restoreOverrideCursor();
    // An empty path means there is no Excel file: the box and the PDF are both skipped.
    if (!cPath.isEmpty()) {
        QMessageBox cBox(QMessageBox::Information, QString::fromLatin1(tnSystem::appCaption),
                         tr("Report written to:<br>%1").arg(QDir::toNativeSeparators(cPath).toHtmlEscaped()),
                         QMessageBox::Ok | QMessageBox::Open, QApplication::activeWindow());
        cBox.setTextFormat(Qt::RichText);
        QPushButton *pFolder = cBox.addButton(tr("Open Folder"), QMessageBox::AcceptRole);
        // With three buttons in the box, Escape is tied to Ok, so dismissing the box opens
        // nothing.
        cBox.setEscapeButton(QMessageBox::Ok);
        tnSystem::presentMessageBox(cBox);
        if (cBox.clickedButton() == pFolder) {
            // The desktop shows the folder, or names it when nothing opens it; nothing is run through a shell.
            tcReportDesktop::current().openDocument(QFileInfo(cPath).absolutePath());
        } else if (cBox.clickedButton() == cBox.button(QMessageBox::Open)) {
            tcReportDesktop::current().openDocument(cPath);
        }
        if (tcSettings::getSettings()->groupValue(QStringLiteral("Application"), QStringLiteral("genPDFReport")).toBool()) {
            emit sig_flashMessage(tr("Generating PDF report..."));
            // The PDF is written from the open report, so it has to come before the close below.
            cWriter.writePdf(workRequest(), cPath);
        }
    }
    closeWorkRequest();
}

// Ends the report in a fixed order: announce, empty the tree, close the session, reset the form.
// It also works with no report open, which the refused cases of slot_openWorkRequest() rely on;
// then just the closed signal is left out.
void tcWidgetWrQel::closeWorkRequest()
{
    // Sent first, while the report's name can still be read.
    if (workRequest())
        emit sig_workRequestClosed(workRequest()->reportName());
    // The tree's model and active pointers refer to the session's report, so the view lets go
    // before the session closes it.
    mpTestData->setWorkRequest(nullptr);
    mpSession->close();
    initializeUI();
    // No group is active any more, so listeners get a default lens type in place of the last one.
    emit sig_lensType_changed(tpLensType());
}
