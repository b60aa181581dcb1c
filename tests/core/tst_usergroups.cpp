/*
 * Checks tcUserGroups in two ways: against the machine's real accounts, with the output of id and
 * getent as the reference, and against a tcFakeGroupDatabase whose names and errors the test
 * picks. Before a test function or data row runs, init takes away the fake and the settings file,
 * so a test that needs either sets it up before it builds its tcUserGroups. Warnings that a lookup
 * will log are registered ahead of the call, because QtTest matches them as they arrive. Against
 * the real system, groups are compared as sets; against the fake, their order counts too.
 */
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include "core/tcSettings.h"
#include "core/tcUserGroups.h"
#include "tcFakeGroupDatabase.h"

namespace
{
// Runs one of the system's own tools; they read the same name service by another path.
QStringList toolWords(const QString &arProgram, const QStringList &arArgs)
{
    // A program that cannot be started, one that runs past 30 s and one with a nonzero exit code
    // all end in the same empty list, since waitForFinished also returns false when the start
    // failed.
    QProcess cProcess;
    cProcess.start(arProgram, arArgs);
    if (!cProcess.waitForFinished(30000) || cProcess.exitCode() != 0)
        return QStringList();
    // The output ends in a line break, which would add an empty word: "staff lab" and a newline
    // must give two words, not three.
    return QString::fromLocal8Bit(cProcess.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                        Qt::SkipEmptyParts);
}
} // namespace

class tcUserGroupsTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Done here and not at the end of a test, because a failed QVERIFY leaves the test at once
        // and would skip a cleanup written there.
        tcFakeGroupDatabase::uninstall();
        QVERIFY(mcDir.isValid());
        // The "absent" row of serverSetting needs a file without authServer, whatever an earlier
        // test or row stored.
        QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
        tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    }
    void cleanupTestCase() { tcFakeGroupDatabase::uninstall(); }

    // The account and its groups agree with id(1), whatever the environment claims.
    void systemAccountAndGroups()
    {
        // Set before the lookup, so that a name taken from these variables would differ from what
        // id prints and fail the comparison. They stay set for the rest of the process.
        qputenv("USERNAME", "Administrator");
        qputenv("USER", "someoneelse");
        qputenv("LOGNAME", "someoneelse");
        tcUserGroups cGroups;
        const QStringList cName = toolWords(QStringLiteral("/usr/bin/id"), {QStringLiteral("-un")});
        QCOMPARE(cName.size(), 1);
        QCOMPARE(cGroups.currentUserName(), cName.first());

        // With a name given, id looks the account up in the group database; without one it would
        // print the groups of the running process, which can differ after a group change since
        // login.
        const QStringList cExpected = toolWords(QStringLiteral("/usr/bin/id"), {QStringLiteral("-Gn"), cName.first()});
        QVERIFY(!cExpected.isEmpty());
        const QStringList cActual = cGroups.groupsForUser(cGroups.currentUserName());
        QCOMPARE(QSet<QString>(cActual.begin(), cActual.end()), QSet<QString>(cExpected.begin(), cExpected.end()));
        // The primary group comes first, alone among the global groups.
        const QStringList cPrimary = toolWords(QStringLiteral("/usr/bin/id"), {QStringLiteral("-gn"), cName.first()});
        // cPrimary holds one name, so this also demands that the global groups are exactly one.
        QCOMPARE(cGroups.globalGroupsForUser(cGroups.server(), cGroups.currentUserName()), cPrimary);
        QCOMPARE(cActual.first(), cPrimary.first());
    }

    void systemAllGroups()
    {
        QProcess cProcess;
        cProcess.start(QStringLiteral("/usr/bin/getent"), {QStringLiteral("group")});
        QVERIFY(cProcess.waitForFinished(30000));
        QSet<QString> cExpected;
        // A line such as "lab:x:1001:op1" gives "lab". The output's last line break leaves an
        // empty piece, which is skipped.
        for (const QString &cLine : QString::fromLocal8Bit(cProcess.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (!cLine.isEmpty())
                cExpected.insert(cLine.section(QLatin1Char(':'), 0, 0));
        QVERIFY(!cExpected.isEmpty());
        tcUserGroups cGroups;
        const QStringList cAll = cGroups.allGroups();
        QCOMPARE(QSet<QString>(cAll.begin(), cAll.end()), cExpected);
        QCOMPARE(cAll.size(), cExpected.size()); // no duplicates
    }

    void systemUnknownUser()
    {
        tcUserGroups cGroups;
        // A registered message that never arrives fails the test, so both lookups behind
        // groupsForUser must log their own warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::globalGroupsForUser A system error")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::localGroupsForUser A system error")));
        QVERIFY(cGroups.groupsForUser(QStringLiteral("no-such-user-rize4")).isEmpty());
        // A name that could reach another entry through a separator is no account.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::globalGroupsForUser")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::localGroupsForUser")));
        QVERIFY(cGroups.groupsForUser(QStringLiteral("root:x")).isEmpty());
    }

    void serverSetting_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("server");
        QTest::newRow("absent") << QVariant() << QStringLiteral("\\\\.");
        // A QVariant around a null string is still valid, so this row stores an empty authServer,
        // while the invalid QVariant of the row above leaves the key out.
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("named") << QVariant(QStringLiteral("LABDC")) << QStringLiteral("LABDC");
    }
    void serverSetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(QString, server);
        if (setting.isValid())
            tcSettings::getSettings()->setValue(QStringLiteral("authServer"), setting);
        tcUserGroups cGroups;
        QCOMPARE(cGroups.server(), server);
    }

    // Nested membership as a directory service resolves it: the fake answers like sssd would.
    void fakeNestedAndOrder()
    {
        // The test sets no user name, so operator1 below comes from the fake itself. The primary
        // group is expected first, then the member groups in the order given here.
        tsFakeGroups cFake;
        cFake.mcPrimary = QStringLiteral("staff");
        cFake.mcMemberGroups = QStringList({QStringLiteral("lab"), QStringLiteral("rize-ops")});
        tcFakeGroupDatabase::install(cFake);
        tcUserGroups cGroups;
        QCOMPARE(cGroups.currentUserName(), QStringLiteral("operator1"));
        QCOMPARE(cGroups.groupsForUser(QStringLiteral("operator1")),
                 QStringList({QStringLiteral("staff"), QStringLiteral("lab"), QStringLiteral("rize-ops")}));
    }

    // A failing lookup hands back nothing, even when the backend left names behind.
    void fakeLookupFailure()
    {
        tsFakeGroups cFake;
        cFake.mcMemberGroups = QStringList({QStringLiteral("rize-ops")});
        // The group name stays in place beside the error, so a lookup that ignored the error would
        // return rize-ops and fail the test.
        cFake.mnUserError = EIO;
        cFake.mcAllGroups = QStringList({QStringLiteral("a"), QStringLiteral("b")});
        cFake.mnAllError = EIO;
        tcFakeGroupDatabase::install(cFake);
        tcUserGroups cGroups;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::globalGroupsForUser")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::localGroupsForUser")));
        QVERIFY(cGroups.groupsForUser(QStringLiteral("operator1")).isEmpty());
        // The enumeration hands back what it gathered before the failure.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::allGroups Error:")));
        QCOMPARE(cGroups.allGroups(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    }

private:
    // Holds the settings file of all the tests; the folder is deleted with the test object.
    QTemporaryDir mcDir;
};

QTEST_GUILESS_MAIN(tcUserGroupsTest)
#include "tst_usergroups.moc"
