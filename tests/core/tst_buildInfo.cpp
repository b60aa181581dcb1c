// The build information text of the debug report.
#include "core/tnBuildInfo.h"

#include <QRegularExpression>
#include <QtTest>

class tst_buildInfo : public QObject
{
    Q_OBJECT
private slots:
    void oneItemPerLine();
};

void tst_buildInfo::oneItemPerLine()
{
    const QString cText = tnSystem::buildInformation();
    QVERIFY(cText.endsWith('\n'));
    const QStringList cLines = cText.trimmed().split('\n');
    const QStringList cKeys = {"Working Copy Root Path", "Repository", "Revision", "Last Changed Author",
                                "Last Changed Rev", "Last Changed Date", "Build Date", "Compiler", "Build Type"};
    QCOMPARE(cLines.size(), cKeys.size());
    for (int i = 0; i < cKeys.size(); ++i)
        QVERIFY2(cLines.at(i).startsWith(cKeys.at(i) + ": "), qPrintable(cLines.at(i)));

    // Built from this repository: the root is a folder that holds tests/, the revision a commit id.
    const QString cRoot = cLines.at(0).mid(cKeys.at(0).size() + 2);
    QVERIFY(QFileInfo(cRoot + "/tests/core/tst_buildInfo.cpp").exists());
    const QString cRevision = cLines.at(2).mid(cKeys.at(2).size() + 2);
    QVERIFY2(QRegularExpression("^[0-9a-f]{40}$").match(cRevision).hasMatch() || cRevision == "unknown",
             qPrintable(cRevision));
    QCOMPARE(cLines.at(4).mid(cKeys.at(4).size() + 2), cRevision);
    // Nobody's name is built in.
    QCOMPARE(cLines.at(3), QStringLiteral("Last Changed Author: not recorded"));
    // A remote given with credentials never carries them into the binary.
    QVERIFY(!QRegularExpression("://[^/]*@").match(cLines.at(1)).hasMatch());
    // Built when this program's file was linked, not when the build was configured.
    const QDateTime cLinked = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().toUTC();
    QCOMPARE(cLines.at(6), QStringLiteral("Build Date: %1 UTC").arg(cLinked.toString("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(tnSystem::buildTime().toSecsSinceEpoch(), cLinked.toSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(tst_buildInfo)
#include "tst_buildInfo.moc"
