// Report files survive a power loss before the audit line that names them: each file's data reaches the device
// before it is renamed into place, the folder's new entry after the rename, and only then is the line written.
// The program's own fdatasync, fsync, rename and linkat stand in front of the C library's and note what they
// were called for, in order.
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <unistd.h>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "reportfixtures.h"
#include "reports/tcReportDesktop.h"
#include "reports/tcReportWriter.h"
#include "tnBoxAnswerer.h"

using namespace reportfixtures;

namespace
{
bool gbRecording = false;
QStringList gcCalls; // "data <path>", "sync <path>", "rename <from> -> <to>"

QString pathOf(int anFd)
{
    char aLink[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(anFd)).constData(), aLink,
                                 sizeof aLink - 1);
    return n > 0 ? QFile::decodeName(QByteArray(aLink, int(n))) : QString();
}

template <typename T>
T real(const char *apName)
{
    return reinterpret_cast<T>(::dlsym(RTLD_NEXT, apName));
}

class tcQuietDesktop : public tcReportDesktop
{
public:
    bool openDocument(const QString &) override { return true; }
    QString chooseFolder(const QString &, const QString &) override { return QString(); }
};
} // namespace

extern "C" int fdatasync(int anFd)
{
    static const auto fReal = real<int (*)(int)>("fdatasync");
    if (gbRecording)
        gcCalls << "data " + pathOf(anFd);
    return fReal ? fReal(anFd) : -1;
}

extern "C" int fsync(int anFd)
{
    static const auto fReal = real<int (*)(int)>("fsync");
    if (gbRecording)
        gcCalls << "sync " + pathOf(anFd);
    return fReal ? fReal(anFd) : -1;
}

extern "C" int rename(const char *apFrom, const char *apTo)
{
    static const auto fReal = real<int (*)(const char *, const char *)>("rename");
    if (gbRecording)
        gcCalls << "rename " + QFile::decodeName(apFrom) + " -> " + QFile::decodeName(apTo);
    return fReal ? fReal(apFrom, apTo) : -1;
}

// A temporary file without a name (O_TMPFILE) gets its name this way; it is then named after its descriptor.
extern "C" int linkat(int anFromDir, const char *apFrom, int anToDir, const char *apTo, int anFlags)
{
    static const auto fReal = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    if (gbRecording) {
        QString cFrom = QFile::decodeName(apFrom);
        if (cFrom.startsWith("/proc/self/fd/"))
            cFrom = pathOf(cFrom.mid(14).toInt());
        gcCalls << "rename " + cFrom + " -> " + QFile::decodeName(apTo);
    }
    return fReal ? fReal(anFromDir, apFrom, anToDir, apTo, anFlags) : -1;
}

class tst_ExportDurability : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void filesOnTheDeviceBeforeTheirAuditLines_data();
    void filesOnTheDeviceBeforeTheirAuditLines();

private:
    QTemporaryDir mcDir;
};

void tst_ExportDurability::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
    tcPlatformData::instance();
    tcReportDesktop::install(std::unique_ptr<tcReportDesktop>(new tcQuietDesktop));
}

void tst_ExportDurability::filesOnTheDeviceBeforeTheirAuditLines_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("legacy, over earlier files") << "Legacy";
    QTest::newRow("current") << "Current";
}

void tst_ExportDurability::filesOnTheDeviceBeforeTheirAuditLines()
{
    QFETCH(QString, format);
    const QString cDir = QFileInfo(mcDir.path()).canonicalFilePath() + "/" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(cDir));
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue("WorkReqDir", cDir);
    pSettings->setValue("Application/reportFormat", format);
    pSettings->sync();
    const QString cAudit = mcDir.path() + "/audit.log";
    tcEventLog::instance()->setFileName(cAudit);
    tcEventLog::log(tcEventLog::UserNote, "the trail exists");
    std::unique_ptr<tcWorkRequest> pRoot(new tcWorkRequest(cDir, "WR"));
    pRoot->setName("WR");
    addMeasurement(*pRoot, addLens(*pRoot, addGroup(*pRoot, "G"), "1"), 1);
    tcReportWriter cWriter;
    QString cFiles[2];
    for (int nRun = 0; nRun < 2; ++nRun) {
        gcCalls.clear();
        gbRecording = true;
        cFiles[0] = cWriter.writeExcel(pRoot.get());
        cFiles[1] = cWriter.writePdf(pRoot.get(), cFiles[0]);
        gbRecording = false;
    }
    QVERIFY(!cFiles[0].isEmpty() && !cFiles[1].isEmpty());
    const QString cAuditPath = QFileInfo(cAudit).canonicalFilePath();
    // Every file renamed into the report folder (the new files and, in the legacy layout, the earlier ones
    // moved aside): its data synced before, the folder after, then an audit line.
    int nRenames = 0;
    for (int i = 0; i < gcCalls.size(); ++i) {
        if (!gcCalls.at(i).startsWith("rename "))
            continue;
        const QStringList lNames = gcCalls.at(i).mid(7).split(" -> ");
        // Temporary files (hidden) are no report files.
        if (QFileInfo(lNames.at(1)).absolutePath() != cDir || QFileInfo(lNames.at(1)).fileName().startsWith('.'))
            continue;
        ++nRenames;
        const QString cCall = gcCalls.at(i);
        QVERIFY2(gcCalls.mid(0, i).contains("data " + lNames.at(0)), qPrintable(cCall + "\n" + gcCalls.join('\n')));
        const int nFolder = gcCalls.indexOf("sync " + cDir, i);
        const int nLine = gcCalls.indexOf("data " + cAuditPath, i);
        QVERIFY2(nFolder > i, qPrintable(cCall + "\n" + gcCalls.join('\n')));
        QVERIFY2(nLine > nFolder, qPrintable(cCall + "\n" + gcCalls.join('\n')));
    }
    QCOMPARE(nRenames, format == QLatin1String("Legacy") ? 4 : 2);
}

QTEST_MAIN(tst_ExportDurability)
#include "tst_exportDurability.moc"
