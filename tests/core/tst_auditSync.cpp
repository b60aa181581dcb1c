// Audit lines of saved results and reports reach the device before the call returns, like the journal
// record they vouch for; other lines need not. The program's own fdatasync stands in front of the C
// library's and counts the flushes of the audit file.
#include <QtTest>

#include <dlfcn.h>
#include <unistd.h>

#include "core/tcEventLog.h"
#include "tnTestFiles.h"

namespace
{
QString gcAuditPath;
int gnAuditSyncs = 0;

QString pathOf(int anFd)
{
    char aLink[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(anFd)).constData(), aLink,
                                 sizeof aLink - 1);
    return n > 0 ? QFile::decodeName(QByteArray(aLink, int(n))) : QString();
}
} // namespace

extern "C" int fdatasync(int anFd)
{
    using tfSync = int (*)(int);
    static const tfSync fReal = reinterpret_cast<tfSync>(::dlsym(RTLD_NEXT, "fdatasync"));
    if (!gcAuditPath.isEmpty() && pathOf(anFd) == gcAuditPath)
        ++gnAuditSyncs;
    return fReal ? fReal(anFd) : -1;
}

class tst_AuditSync : public QObject
{
    Q_OBJECT
private slots:
    void syncedEvents_data();
    void syncedEvents();
};

void tst_AuditSync::syncedEvents_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<bool>("synced");
    QTest::newRow("measurement saved") << int(tcEventLog::MeasurementSaved) << true;
    QTest::newRow("report generated") << int(tcEventLog::ReportGenerated) << true;
    QTest::newRow("working file created") << int(tcEventLog::WorkingFileCreated) << true;
    QTest::newRow("user note") << int(tcEventLog::UserNote) << false;
    QTest::newRow("operator changed") << int(tcEventLog::OperatorChanged) << false;
}

void tst_AuditSync::syncedEvents()
{
    QFETCH(int, event);
    QFETCH(bool, synced);
    const QString cPath = QFileInfo(tnTestFiles::tmpDir() + "/audit.log").absoluteFilePath();
    tcEventLog::instance()->setFileName(cPath);
    tcEventLog::log(tcEventLog::UserNote, QStringLiteral("the file exists"));
    gcAuditPath = cPath;
    gnAuditSyncs = 0;
    tcEventLog::log(event, QStringLiteral("detail"));
    gcAuditPath.clear();
    QCOMPARE(gnAuditSyncs, synced ? 1 : 0);
    QVERIFY(QString::fromUtf8(tnTestFiles::readAll(cPath)).contains(QStringLiteral(",%1,").arg(event)));
}

QTEST_GUILESS_MAIN(tst_AuditSync)
#include "tst_auditSync.moc"
