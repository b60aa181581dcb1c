/*
 * Keeps the root of a report tree together with the report-wide fields, and carries both to and
 * from a QDataStream. Groups are attached to the root itself, while lenses and measurements are
 * handed to the group or lens that takes them, along with the platform's user name. touch()
 * refreshes the report fields in memory; write() and read() move them in one fixed order after the
 * base item's own data, so a change in one needs the same change in the other. The journal path is
 * not part of the stream.
 */
#include "reports/tcWorkRequest.h"

#include <QDataStream>
#include <QLocale>

#include <algorithm>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "core/tnDataStream.h"
#include "core/tnSystem.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"

namespace
{
// Nobody works on one report with more operators than this; a larger count is damage.
constexpr quint32 cnMaxOperators = 100000;
} // namespace

tcWorkRequest::tcWorkRequest(const QString &arDirectory, const QString &arReportName)
    : tcReportItem(eReport), tcDebugSource("WorkRequest"), mcDirectory(arDirectory), mcReportName(arReportName)
{
}

void tcWorkRequest::addGroup(std::unique_ptr<tcReportGroup> apGroup)
{
    if (!apGroup)
        return;
    // The name is set while apGroup still holds the group, because the move into attachChild()
    // leaves the pointer null. update() comes last so that the sorting includes the new group's
    // children.
    apGroup->setOperatorName(operatorName());
    attachChild(std::move(apGroup));
    update();
}

void tcWorkRequest::addLens(std::unique_ptr<tcReportLens> apLens, tcReportItem *apTarget)
{
    // The type test is what makes the static_cast below valid. A lens offered to another kind of
    // item is destroyed with its unique_ptr.
    if (!apTarget || apTarget->type() != eGroup)
        return;
    static_cast<tcReportGroup *>(apTarget)->addLens(std::move(apLens), tcPlatformData::instance()->userName());
}

void tcWorkRequest::addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement, tcReportLens *apLens)
{
    if (!apLens)
        return;
    apLens->addMeasurement(std::move(apMeasurement), tcPlatformData::instance()->userName());
}

QString tcWorkRequest::fileName() const
{
    if (!mcJournalPath.isEmpty())
        return mcJournalPath;
    // The three-argument arg() fills the markers in one pass, so a "%1" inside a directory or
    // report name stays plain text. Directory "/data" and name "A7" give "/data/A7.qel4".
    return QStringLiteral("%1/%2.%3").arg(mcDirectory, mcReportName, QStringLiteral("qel4"));
}

QString tcWorkRequest::auditSuffix(const QString &arReportName, const QString &arJournal)
{
    return QStringLiteral("; report %1, journal %2").arg(arReportName, arJournal);
}

void tcWorkRequest::audit(int anEvent, const QString &arWhat) const
{
    tcEventLog::log(anEvent, arWhat + auditSuffix(reportName(), fileName()));
}

void tcWorkRequest::touch(const tcCalcEngine *apEngine)
{
    // Without an engine nothing changes, not even the time of last modification.
    if (apEngine)
        touch(apEngine->versionString(), apEngine->operatorName(), apEngine->instrumentId());
}

void tcWorkRequest::touch(const QString &arSoftwareVersion, const QString &arOperator, const QString &arInstrumentId)
{
    mcSoftwareVersion = arSoftwareVersion;
    // Operators collect in the order they first appear: touches by A, B and A leave A, B. An empty
    // operator adds no entry, yet the other fields are still refreshed.
    if (!arOperator.isEmpty() && !mcOperators.contains(arOperator))
        mcOperators.append(arOperator);
    mcLastModified = QDateTime::currentDateTime();
    mcInstrumentId = arInstrumentId;
    // The date is kept as text in the C locale, so calibrationDueDate() can parse it back with the
    // same format whatever the user's locale is.
    mcCalibrationDate = QLocale::c().toString(tcPlatformData::instance()->calibrationDate(), tnSystem::dateFormat());
}

QString tcWorkRequest::calibrationDueDate() const
{
    const QDate cCalibrated = QLocale::c().toDate(mcCalibrationDate, tnSystem::dateFormat());
    if (!cCalibrated.isValid())
        return QString();
    // A setting that is no number becomes 0 here, and the due date then equals the calibration
    // date. With 365, a calibration on 1 March 2023 falls due on 29 February 2024.
    const int nInterval = tcSettings::getSettings()
                              ->groupValue(QStringLiteral("instrument"), QStringLiteral("calIntervalDays"))
                              .toInt();
    return QLocale::c().toString(cCalibrated.addDays(nInterval), tnSystem::dateFormat());
}

void tcWorkRequest::averageGroups()
{
    for (tcReportGroup *pGroup : groups())
        pGroup->averageChildren();
}

QString tcWorkRequest::description() const
{
    return QStringLiteral("Report %1 %2")
        .arg(name(), QLocale::c().toString(QDateTime::currentDateTime(), tnSystem::dateTimeFormat()));
}

void tcWorkRequest::update()
{
    tcReportItem::update();
    for (tcReportGroup *pGroup : groups())
        pGroup->sortChildren(
            [](const tcReportItem *a, const tcReportItem *b) { return tnSystem::versionLessThan(a->name(), b->name()); });
}

void tcWorkRequest::write(QDataStream &arStream)
{
    tcReportItem::write(arStream);
    arStream << snVersion << mcDirectory << mcReportName << mcSoftwareVersion;
    // read() takes these four bytes as an unsigned count, so a damaged negative value shows up
    // there as a huge one and fails the limit.
    arStream << qint32(mcOperators.size());
    for (const QString &rOperator : mcOperators)
        arStream << rOperator;
    arStream << mcLastModified << mcInstrumentId << mcCalibrationDate;
}

void tcWorkRequest::read(QDataStream &arStream)
{
    tcReportItem::read(arStream);
    quint32 nVersion = 0;
    arStream >> nVersion;
    if (arStream.status() != QDataStream::Ok || !tnDataStream::readString(arStream, mcDirectory) ||
        !tnDataStream::readString(arStream, mcReportName) || !tnDataStream::readString(arStream, mcSoftwareVersion))
        return;
    quint32 nCount = 0;
    arStream >> nCount;
    // Each name takes at least its 4-byte length.
    if (arStream.status() != QDataStream::Ok)
        return;
    // Both limits are tested before the loop, so a damaged count cannot make it run on: 1000 names
    // need at least 4000 more bytes. The status is set because read() returns nothing and the
    // caller can learn of the damage only from the stream.
    if (nCount > cnMaxOperators || !tnDataStream::countFits(arStream, nCount, 4)) {
        arStream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    // The names are gathered in a local list, so mcOperators is replaced only once the whole list
    // has been read.
    QStringList lOperators;
    for (quint32 i = 0; i < nCount; ++i) {
        QString cOperator;
        if (!tnDataStream::readString(arStream, cOperator))
            return;
        lOperators.append(cOperator);
    }
    mcOperators = lOperators;
    if (!tnDataStream::readDateTime(arStream, mcLastModified) || !tnDataStream::readString(arStream, mcInstrumentId))
        return;
    tnDataStream::readString(arStream, mcCalibrationDate);
}
