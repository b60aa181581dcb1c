// The work-request screen: groups, lenses, saved measurements and comments, each appended to the journal at once.
#include "screens/tcWidgetWrQel.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "core/tnWindows.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcReportSession.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcQelGroupInfo.h"
#include "screens/tcWidgetTestData.h"

// Each handler here changes the report in memory first, then has the session append the matching
// record, so a failed write is reported in a dialog while the change stays on screen. A group goes
// from the form through addGroup and setGroup to become the active group, under which onNewLensId
// then looks up or creates lenses. A measurement takes a longer path: addMeasurement hands it to
// the session, whose answer arrives in onMeasurementSaved or onMeasurementNotSaved. The lens id
// being saved is kept in mcSavingLensId between those steps.
bool tcWidgetWrQel::writeCommentRecord(tcReportItem *apItem)
{
    if (!apItem)
        return false;
    if (mpSession->appendComment(apItem))
        return true;
    tnSystem::criticalDialog(tr("Unable to write the comment to the report file."));
    return false;
}

void tcWidgetWrQel::slot_newGroup()
{
    if (!workRequest())
        return;
    auto *pForm = new tcQelGroupInfo(workRequest());
    pForm->setObjectName(QStringLiteral("newGroupForm"));
    pForm->setWindowTitle(tr("New Group"));
    pForm->setEmbedded(false);
    // The form has no parent, so closing it is what frees it; both connections below end in that
    // same close.
    pForm->setAttribute(Qt::WA_DeleteOnClose);
    // Closed with the screen at the latest: the form refers to the open report.
    connect(this, &QObject::destroyed, pForm, &QWidget::close);
    connect(this, &tcWidgetWR::sig_workRequestClosed, pForm, &QWidget::close);
    // A further group starts with the saline lot and expiry of the active one and only its name
    // blank; the first group gets an empty lot and today's date.
    if (tcReportGroup *pActive = mpTestData->activeGroup())
        pForm->setGroupDefaults(QString(), pActive->salineLot(), pActive->salineExpiry());
    else
        pForm->setGroupDefaults(QString(), QString(), QDate::currentDate());
    connect(pForm, &tcQelGroupInfo::newGroup, this, &tcWidgetWrQel::addGroup);
    tnWindows::showBeside(pForm, window());
}

void tcWidgetWrQel::addGroup(tcQelGroupInfo *apForm)
{
    if (!apForm || !workRequest())
        return;
    DBGLINE(1) << "New group" << apForm->groupName() << apForm->lensTypeName();
    std::unique_ptr<tcReportGroup> pNew(new tcReportGroup(apForm->groupName(), apForm->comments(), apForm->salineLot(),
                                                          apForm->expiryDate(), apForm->lensType(-1)));
    // Ownership moves to mpTestData here; the returned plain pointer is only borrowed for the
    // display and the journal.
    tcReportGroup *pGroup = mpTestData->addGroup(std::move(pNew));
    setGroup(pGroup);
    if (pGroup && !mpSession->append(pGroup))
        tnSystem::criticalDialog(tr("Unable to write group \"%1\" to the report file.").arg(pGroup->name().toHtmlEscaped()));
}

// Null is allowed and means no group: the edit button is hidden, and listeners get an empty name
// and an empty lens type. The signals go out before setActiveGroup, so a slot they call directly
// still finds the active group as it was before this call.
void tcWidgetWrQel::setGroup(tcReportGroup *apGroup)
{
    if (apGroup)
        mpEditGroup->setToolTip(apGroup->comment());
    mpEditGroup->setVisible(apGroup != nullptr);
    emit groupSelected(apGroup ? apGroup->name() : QString());
    emit sig_lensType_changed(apGroup ? apGroup->lensType() : tpLensType());
    mpTestData->setActiveGroup(apGroup);
}

// Updates the display for the group chosen in the tree without setting the active group itself. An
// unknown id is treated as no group.
void tcWidgetWrQel::slot_groupSelected(const QUuid &arUuid)
{
    tcReportGroup *pGroup = mpTestData->findGroup(arUuid);
    if (pGroup) {
        mpEditGroup->setToolTip(pGroup->comment());
        mpComments->setText(pGroup->comment());
        mpComments->setReadOnly(true);
        emit groupSelected(pGroup->name());
    } else {
        mpComments->clear();
        emit groupSelected(QString());
    }
    emit sig_lensType_changed(pGroup ? pGroup->lensType() : tpLensType());
    mpEditGroup->setVisible(pGroup != nullptr);
    // Once per group that becomes ready: setGroup and the tree both announce the same group.
    const QUuid cReady = workRequest() && pGroup && pGroup->lensType() ? pGroup->uuid() : QUuid();
    if (!cReady.isNull() && cReady != mcReadyGroup)
        emit sig_readyToMeasure();
    // Stored even when null, which arms the signal again. Selecting ready group A twice emits
    // once; going from A to a group without a lens type and back to A emits a second time.
    mcReadyGroup = cReady;
}

void tcWidgetWrQel::slot_itemSelected(const QUuid &arUuid)
{
    tcReportItem *pItem = workRequest() ? workRequest()->findItem(arUuid) : nullptr;
    if (!pItem) {
        mpComments->clear();
        mpComments->setReadOnly(false);
        return;
    }
    DBGLINE(1) << "item selected" << pItem->description();
    // The field carries the id of the item it shows; editIemComment reads it back to find the item
    // to change.
    mpComments->setProperty("uuid", arUuid.toString());
    mpComments->setText(pItem->comment());
    // A group's comment is only shown here; it is changed through editGroupComment.
    mpComments->setReadOnly(pItem->type() == tcReportItem::eGroup);
}

// Makes an entered lens id the current one, creating the lens in the active group if the name is
// new. For a known name the user must agree to add to it, with No as the default; the existing
// lens is then reused and no second lens record is written.
void tcWidgetWrQel::onNewLensId(const QString &arLensId)
{
    tcReportGroup *pGroup = mpTestData->activeGroup();
    if (!pGroup) {
        emit sig_lensIdOk(false, tr("No Active group"));
        return;
    }
    if (pGroup->findLensByName(arLensId)) {
        const QString cExists = tr("Lens %1 already exists in group \"%2\"").arg(arLensId.toHtmlEscaped(), pGroup->name().toHtmlEscaped());
        if (tnSystem::yesNoDialog(cExists + tr("<br>Add measurements to this lens?"), QMessageBox::No) != QMessageBox::Yes) {
            emit sig_lensIdOk(false, cExists);
            return;
        }
    } else {
        std::unique_ptr<tcReportLens> pNew(new tcReportLens());
        pNew->setName(arLensId);
        pNew->setLensType(pGroup->lensType());
        tcReportLens *pLens = mpTestData->addLens(std::move(pNew));
        if (pLens && !mpSession->append(pLens))
            tnSystem::criticalDialog(tr("Unable to write lens \"%1\" to the report file.").arg(arLensId.toHtmlEscaped()));
    }
    // Set before the signal, so that a receiver asking currentLensId() gets the new id.
    mcLensId = arLensId;
    emit sig_lensIdOk(true, arLensId);
    if (mpEngine)
        mpEngine->setLensId(arLensId);
}

// Checks an id while it is being edited, without creating a lens or asking anything. The current
// id is dropped first, so a rejected one leaves none; without an active group the verdict is false
// with an empty text.
void tcWidgetWrQel::onLensIdChanged(const QString &arLensId)
{
    mcLensId.clear();
    tcReportGroup *pGroup = mpTestData->activeGroup();
    bool bOk = false;
    QString cMessage;
    if (pGroup) {
        if (pGroup->findLensByName(arLensId))
            cMessage = tr("Lens ID \"%1\" has already been used in group \"%2\"").arg(arLensId, pGroup->name());
        else
            bOk = true;
    }
    emit sig_lensIdOk(bOk, cMessage);
    if (bOk)
        mcLensId = arLensId;
}

// Every early return answers with sig_measurementSaved(false); otherwise the answer comes from the
// session.
void tcWidgetWrQel::addMeasurement(tpMeasurement apM, const QString &arLensID)
{
    if (!apM) {
        emit sig_measurementSaved(apM, false);
        return;
    }
    // May be null at the save below: a result already saved skips the group check.
    tcReportGroup *pGroup = mpTestData->activeGroup();
    // A result saved already is answered by the report alone (it stays saved).
    if (!mpSession->isLastSaved(apM)) {
        // A result that was on screen when the run was cancelled belongs to no run any more.
        if (isRunCanceled()) {
            emit sig_flashError(tr("The measurement was canceled and is not saved."));
            emit sig_measurementSaved(apM, false);
            return;
        }
        if (!pGroup) {
            tnSystem::warningDialog(tr("Unable to add measurement as no group is selected."));
            emit sig_measurementSaved(apM, false);
            return;
        }
        setInputsDisabled(false);
        // Cleared before the save, so the next measurement needs its own lens id;
        // onMeasurementNotSaved puts it back when the write fails.
        mcLensId.clear();
    }
    // The flag is 1 if the stage was moved by an XY action after the last successful save. With a
    // save at 10:00:00 and a move at 10:00:05 the next measurement gets 1; another one saved after
    // that without a move gets 0.
    const qint32 nFlags = mcLastXYAction.isValid() && mcLastXYAction > mcLastSave ? 1 : 0;
    mcSavingLensId = arLensID;
    mpSession->saveMeasurement(apM, pGroup, arLensID, nFlags);
}

void tcWidgetWrQel::onMeasurementSaved(tpMeasurement apM, const QString &, int anCount)
{
    // A count of zero or less leaves the lens number, save time and CSV log alone, yet is still
    // announced as saved.
    if (anCount > 0) {
        mnLastSaved = anCount;
        if (mpEngine)
            mpEngine->setLensNumber(QString::number(anCount));
        mcLastSave = QDateTime::currentDateTime();
        if (tcSettings::getSettings()->value(QStringLiteral("logAll")).toBool())
            logMeasurementCsv(apM);
    }
    emit sig_measurementSaved(apM, true);
}

void tcWidgetWrQel::onMeasurementNotSaved(tpMeasurement apM, const QString &arText)
{
    // Not written: the result stays on the panel for the same lens.
    if (!arText.isEmpty()) {
        mcLensId = mcSavingLensId;
        tnSystem::criticalDialog(arText);
    }
    emit sig_measurementSaved(apM, false);
}

// Writes to a CSV file beside the journal records, named after the work request: "A12" gives
// WR_A12_measurements.csv in the working folder. A failure is only flashed, since the measurement
// itself is already saved.
void tcWidgetWrQel::logMeasurementCsv(const tpMeasurement &apMeasurement)
{
    if (!QDir(mcWorkingFolder).exists()) {
        QDir().mkpath(mcWorkingFolder);
        QFile::setPermissions(mcWorkingFolder, QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser);
    }
    const QString cFile = mcWorkingFolder + QStringLiteral("/WR_") + workRequestName() + QStringLiteral("_measurements.csv");
    tcDataLogger *pLogger = tcPlatformData::instance()->dataLogger();
    if (!pLogger || !pLogger->writeMeasurement(cFile, mpEngine, apMeasurement))
        emit sig_flashError(tr("Unable to write the measurement log %1").arg(QDir::toNativeSeparators(cFile)));
}

void tcWidgetWrQel::editReportComment()
{
    if (!workRequest())
        return;
    const QString cOld = workRequest()->comment();
    const QString cNew = msDialogs.mfEditComment(tr("Edit Report Comments"), cOld);
    // An empty text means cancelled, so a comment can be replaced here but not removed.
    if (cNew.isEmpty() || cNew == cOld)
        return;
    workRequest()->setComment(cNew);
    mpEditReport->setToolTip(cNew);
    writeCommentRecord(workRequest());
}

void tcWidgetWrQel::editGroupComment()
{
    tcReportGroup *pGroup = mpTestData->activeGroup();
    if (!pGroup)
        return;
    const QString cOld = pGroup->comment();
    const QString cNew = msDialogs.mfEditComment(tr("Edit Group Comments"), cOld);
    if (cNew.isEmpty() || cNew == cOld)
        return;
    pGroup->setComment(cNew);
    mpEditGroup->setToolTip(cNew);
    writeCommentRecord(pGroup);
    // The comments displayed by mpTestData are refreshed even if the record could not be written,
    // because the group already holds the new text.
    mpTestData->refreshComments();
}

void tcWidgetWrQel::editIemComment()
{
    const QString cUuid = mpComments->property("uuid").toString();
    if (!workRequest() || cUuid.isEmpty())
        return;
    tcReportItem *pItem = workRequest()->findItem(QUuid(cUuid));
    const QString cText = mpComments->text();
    // The item may be gone from the report since it was selected. Emptying the field keeps the old
    // comment, and unchanged text adds no record.
    if (!pItem || cText.isEmpty() || cText == pItem->comment())
        return;
    DBGLINE(1) << "Updating comment for" << pItem->name() << "from" << pItem->comment() << "to" << cText;
    pItem->setComment(cText);
    writeCommentRecord(pItem);
    mpTestData->refreshComments();
}
