// Audit log whose first user is a worker thread: the object moves to the GUI thread with its deferred
// timer, and a new file still gets event 1 with its path after the worker's event.
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "tcMessageCapture.h"
#include "tnTestFiles.h"

#include <QApplication>
#include <QThread>
#include <QtTest>

namespace
{
QList<QByteArray> lines(const QString &arPath)
{
    QList<QByteArray> cLines = tnTestFiles::readAll(arPath).split('\n');
    if (!cLines.isEmpty() && cLines.last().isEmpty())
        cLines.removeLast();
    return cLines;
}
} // namespace

class tst_EventLogFirstUse : public QObject
{
    Q_OBJECT
private slots:
    void firstEventFromAWorkerThread();
};

void tst_EventLogFirstUse::firstEventFromAWorkerThread()
{
    const QString cAudit = tnTestFiles::tmpDir() + QStringLiteral("/first-use/audit.log");
    const QString cIni = tnTestFiles::writeFile(tnTestFiles::tmpDir() + QStringLiteral("/first-use.ini"),
                                                "auditLogFilename=" + cAudit.toUtf8() + "\n");
    QVERIFY(!cIni.isEmpty());
    tcSettings::setApplicationSettingsPath(cIni);
    tcMessageCapture cCapture;

    QThread *pThread =
        QThread::create([]() { tcEventLog::log(tcEventLog::UserNote, QStringLiteral("from a worker")); });
    pThread->start();
    QVERIFY(pThread->wait(60000));
    delete pThread;

    QTRY_COMPARE_WITH_TIMEOUT(lines(cAudit).size(), 2, 10000);
    const QList<QByteArray> cLines = lines(cAudit);
    QVERIFY2(cLines.at(0).endsWith(",12,User Note - from a worker"), cLines.at(0).constData());
    QVERIFY2(cLines.at(1).endsWith(",1,Audit Log Changed - " + cAudit.toUtf8()), cLines.at(1).constData());
    QCOMPARE(tcEventLog::instance()->thread(), QCoreApplication::instance()->thread());
    // Qt's complaints about children or timers on the wrong thread.
    const QStringList cMessages = cCapture.take();
    for (const QString &rLine : cMessages)
        QVERIFY2(!rLine.contains(QLatin1String("thread"), Qt::CaseInsensitive), qPrintable(rLine));
}

QTEST_MAIN(tst_EventLogFirstUse)
#include "tst_eventLogFirstUse.moc"
