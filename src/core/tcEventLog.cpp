#include "core/tcEventLog.h"

#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "core/tnSystem.h"
#include "platform/posix/user.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>
#include <QMutex>
#include <QTimer>

#include <unistd.h>

namespace
{
const char *const gaEventNames[] = {"Fist startup",
                                    "Audit Log Changed",
                                    "Software update",
                                    "Lens file update",
                                    "System Calibration applied",
                                    "XY Stage Calibration",
                                    "Calibration declined",
                                    "Diameter Verification",
                                    "Diameter Verification declined",
                                    "Diameter Min changed",
                                    "Diameter Max changed",
                                    "Hardware changed",
                                    "User Note",
                                    "Instrument ID changed",
                                    "Saline RI changed",
                                    "Illumination changed",
                                    "Camera Exposure changed",
                                    "Camera ROI changed",
                                    "Lens holder temp changed",
                                    "ZAR Gain Changed",
                                    "ZAR High Gain",
                                    "Measurement Saved",
                                    "Report Generated",
                                    "Working file created",
                                    "Critical Error",
                                    "Diameter Verification Artifact Changed",
                                    "Settings file Changed",
                                    "Operator Changed"};
constexpr int gnEventCount = int(sizeof(gaEventNames) / sizeof(gaEventNames[0]));
static_assert(gnEventCount == 28, "the audit event table has 28 entries");

// Set by tests on the GUI thread, read by log() on any thread.
QMutex gcClockMutex;
tcEventLog::tfClock gfClock; // guarded by gcClockMutex

QDateTime clockNow()
{
    tcEventLog::tfClock fClock;
    {
        QMutexLocker cLock(&gcClockMutex);
        fClock = gfClock;
    }
    return fClock ? fClock() : QDateTime::currentDateTime();
}

// A line break inside a field would start a forged audit line; readers split on these.
QString singleLine(QString acText)
{
    for (QChar &c : acText) {
        const ushort u = c.unicode();
        if (u == '\n' || u == '\r' || u == 0x0b || u == 0x0c || u == 0x1c || u == 0x1d || u == 0x1e || u == 0x85 ||
            u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return acText;
}
} // namespace

tcEventLog *tcEventLog::instance()
{
    static tcEventLog cLog;
    return &cLog;
}

tcEventLog::tcEventLog()
{
    // The timer is made before the move so that it moves along: a child cannot be created for an object
    // that already lives on another thread.
    mpDeferred = new QTimer(this);
    mpDeferred->setSingleShot(true);
    mpDeferred->setInterval(1);
    connect(mpDeferred, &QTimer::timeout, this, &tcEventLog::processDeferred);

    // Events from the first user on a worker thread must still be written on the GUI thread.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());

    mcOperator = singleLine(platform::currentUserName());

    tpSettings cSettings = tcSettings::getSettings();
    mcFileName = cSettings->value(QStringLiteral("auditLogFilename")).toString();
    if (mcFileName.isEmpty()) {
        mcFileName = tnSystem::dataRootPath() + QStringLiteral("/audit.log");
        cSettings->setValue(QStringLiteral("auditLogFilename"), mcFileName);
    }
    // The critical message of a failed folder waits for the timer: it writes an audit event itself,
    // which must not wait for this constructor.
    prepareFile();
}

tcEventLog::~tcEventLog() = default;

void tcEventLog::prepareFile()
{
    const QFileInfo cInfo(mcFileName);
    if (cInfo.exists())
        return;
    tsPendingStart sStart;
    sStart.cPath = mcFileName;
    const QString cFolder = cInfo.absolutePath();
    QDir().mkpath(cFolder);
    if (!QDir(cFolder).exists()) {
        sStart.cFailedFolder = cFolder;
        mbWarnedUnwritable = true; // the critical message already tells the operator
    }
    mcPendingStarts.append(sStart);
    // A timer is started only on its own thread; the first user may be a worker thread.
    if (QThread::currentThread() == mpDeferred->thread())
        mpDeferred->start();
    else
        QMetaObject::invokeMethod(mpDeferred, QOverload<>::of(&QTimer::start), Qt::QueuedConnection);
}

void tcEventLog::processDeferred()
{
    const QVector<tsPendingStart> cStarts = mcPendingStarts;
    mcPendingStarts.clear();
    const int nNotices = mcNotices.size();
    for (const tsPendingStart &sStart : cStarts) {
        if (!sStart.cFailedFolder.isEmpty())
            mcNotices.append({QStringLiteral("Unable to create audit log directory %1").arg(sStart.cFailedFolder), true});
        log(AuditLogChanged, sStart.cPath);
    }
    if (mbWarnPending) {
        mbWarnPending = false;
        mcNotices.append(
            {QStringLiteral("Unable to write to the audit log file %1<br>Audit events are kept in the application log only.")
                 .arg(mcFileName.toHtmlEscaped()),
             false});
    }
    // The screen shows them; the audit file's own code opens no box.
    if (mcNotices.size() > nNotices)
        emit noticesPending();
}

QVector<tcEventLog::tsNotice> tcEventLog::takeNotices()
{
    QVector<tsNotice> cNotices;
    cNotices.swap(mcNotices);
    return cNotices;
}

void tcEventLog::setFileName(const QString &arPath)
{
    if (arPath != mcFileName)
        mbWarnedUnwritable = false;
    mcFileName = arPath;
    prepareFile();
}

QString tcEventLog::fileName() const
{
    return mcFileName;
}

void tcEventLog::setClock(tfClock afClock)
{
    QMutexLocker cLock(&gcClockMutex);
    gfClock = std::move(afClock);
}

QString tcEventLog::eventName(int anEvent)
{
    if (anEvent < 0 || anEvent >= gnEventCount)
        return QString();
    return QString::fromLatin1(gaEventNames[anEvent]);
}

void tcEventLog::log(int anEvent, const QString &arDetail)
{
    tcEventLog *pLog = instance();
    const QDateTime cNow = clockNow();
    // The multi-argument form: a "%1" inside the detail stays as written.
    const QString cLine = QStringLiteral("%1,%2,%3,%4 - %5")
                              .arg(QLocale::c().toString(cNow, tnSystem::dateTimeFormat()),
                                   pLog->mcOperator, QString::number(anEvent), eventName(anEvent), singleLine(arDetail));
    // A saved result or a report on the device must not outlive its audit line.
    const bool bSync = anEvent == MeasurementSaved || anEvent == ReportGenerated || anEvent == WorkingFileCreated;
    if (QThread::currentThread() != pLog->thread()) {
        QMetaObject::invokeMethod(pLog, [pLog, cLine, bSync]() { pLog->writeLine(cLine, bSync); }, Qt::QueuedConnection);
        return;
    }
    pLog->writeLine(cLine, bSync);
}

void tcEventLog::writeLine(const QString &arLine, bool abSync)
{
    QFile cFile(mcFileName);
    bool bWritten = false;
    if (!mcFileName.isEmpty() && cFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QByteArray cBytes = arLine.toUtf8() + '\n';
        bWritten = cFile.write(cBytes) == cBytes.size();
        bWritten = cFile.flush() && bWritten;
        if (abSync && bWritten)
            bWritten = ::fdatasync(cFile.handle()) == 0;
        cFile.close();
    }
    qInfo() << "AUDIT:" << arLine;
    if (bWritten)
        return;
    qWarning() << "tcEventLog::writeLine" << "Unable to write the audit file" << mcFileName << cFile.errorString();
    if (!mbWarnedUnwritable) {
        mbWarnedUnwritable = true;
        mbWarnPending = true;
        mpDeferred->start();
    }
}
