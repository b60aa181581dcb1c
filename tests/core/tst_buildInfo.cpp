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
    const QString lcText = tnSystem::buildInformation();
    QVERIFY(lcText.endsWith('\n'));
    const QStringList lcLines = lcText.trimmed().split('\n');
    const QStringList lcKeys = {"Working Copy Root Path", "Repository", "Revision", "Last Changed Author",
                                "Last Changed Rev", "Last Changed Date", "Build Date", "Compiler", "Build Type"};
    QCOMPARE(lcLines.size(), lcKeys.size());
    for (int i = 0; i < lcKeys.size(); ++i)
        QVERIFY2(lcLines.at(i).startsWith(lcKeys.at(i) + ": "), qPrintable(lcLines.at(i)));

    // Built from this repository: the root is a folder that holds tests/, the revision a commit id.
    const QString lcRoot = lcLines.at(0).mid(lcKeys.at(0).size() + 2);
    QVERIFY(QFileInfo(lcRoot + "/tests/core/tst_buildInfo.cpp").exists());
    const QString lcRevision = lcLines.at(2).mid(lcKeys.at(2).size() + 2);
    QVERIFY2(QRegularExpression("^[0-9a-f]{40}$").match(lcRevision).hasMatch() || lcRevision == "unknown",
             qPrintable(lcRevision));
    QCOMPARE(lcLines.at(4).mid(lcKeys.at(4).size() + 2), lcRevision);
    // A remote given with credentials never carries them into the binary.
    QVERIFY(!QRegularExpression("://[^/]*@").match(lcLines.at(1)).hasMatch());
}

QTEST_GUILESS_MAIN(tst_buildInfo)
#include "tst_buildInfo.moc"
