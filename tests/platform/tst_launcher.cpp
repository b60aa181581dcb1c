// The program launcher: only absolute paths to existing executable files are started.
#include "platform/launcher.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks which program paths the launcher accepts and that arguments reach the started program
// untouched. initTestCase() creates an executable script and a plain file in a temporary folder,
// which the later tests share. The data tables name these files by the placeholders SCRIPT and
// PLAIN, and the test functions put in the real paths.
class tst_launcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refused_data();
    void refused();
    void resolve_data();
    void resolve();
    void startsWithArgumentsWithoutShell();

private:
    QTemporaryDir mcDir;
    QString mcScript;
    QString mcPlain;
};

void tst_launcher::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcScript = mcDir.filePath("tool");
    QFile cScript(mcScript);
    QVERIFY(cScript.open(QIODevice::WriteOnly));
    // Writes its arguments, one per line, next to itself.
    cScript.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n");
    // Closing writes out the buffered text, and Linux refuses to execute a file that is still open
    // for writing.
    cScript.close();
    QVERIFY(cScript.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    mcPlain = mcDir.filePath("plain.txt");
    QFile cPlain(mcPlain);
    // Opening for writing creates the file, which stays empty and gets no execute permission.
    QVERIFY(cPlain.open(QIODevice::WriteOnly));
}

void tst_launcher::refused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("why");
    QTest::newRow("relative") << "tool" << "not an absolute path";
    // The whole text is taken as one path and does not start with a slash, so it is never split
    // into command and arguments.
    QTest::newRow("shell text") << "sh -c 'touch x'" << "not an absolute path";
    QTest::newRow("missing") << "/nonexistent/GardasoftMaint" << "no such file";
    // An existing folder is refused with the same text as a missing file.
    QTest::newRow("folder") << "/tmp" << "no such file";
    QTest::newRow("not executable") << "PLAIN" << "not executable";
}

void tst_launcher::refused()
{
    QFETCH(QString, path);
    QFETCH(QString, why);
    if (path == "PLAIN")
        path = mcPlain;
    QString cError;
    QVERIFY(!tnLauncher::startDetached(path, {}, &cError));
    QCOMPARE(cError, why);
}

void tst_launcher::resolve_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("found");
    QTest::newRow("on PATH") << "sh" << true;
    QTest::newRow("not on PATH") << "rize4-no-such-program" << false;
    QTest::newRow("absolute executable") << "SCRIPT" << true;
    QTest::newRow("absolute not executable") << "PLAIN" << false;
    // A bare name is looked up on PATH, but a path with a folder part has to be absolute.
    QTest::newRow("relative path") << "./tool" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_launcher::resolve()
{
    QFETCH(QString, program);
    QFETCH(bool, found);
    if (program == "SCRIPT")
        program = mcScript;
    if (program == "PLAIN")
        program = mcPlain;
    const QString cResolved = tnLauncher::resolveExecutable(program);
    QCOMPARE(!cResolved.isEmpty(), found);
    if (found)
        QVERIFY(QFileInfo(cResolved).isAbsolute());
}

void tst_launcher::startsWithArgumentsWithoutShell()
{
    // Arguments reach the program unchanged: no shell expands or splits them.
    const QStringList cArguments{"a b", "$HOME", "; touch injected"};
    qint64 nPid = 0;
    QString cError;
    QVERIFY2(tnLauncher::startDetached(mcScript, cArguments, &cError, &nPid), qPrintable(cError));
    QVERIFY(nPid > 0);
    QFile cArgs(mcDir.filePath("args.txt"));
    // The program runs detached, so its output appears some time after the start has returned.
    QTRY_VERIFY_WITH_TIMEOUT(cArgs.exists() && cArgs.size() > 0, 10000);
    // The file may be seen while only some lines are written. The lambda reads it again on each
    // try until all three arguments are there.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QFile cFile(cArgs.fileName());
            cFile.open(QIODevice::ReadOnly);
            return QString::fromLocal8Bit(cFile.readAll());
        }(),
        QString("a b\n$HOME\n; touch injected\n"), 10000);
    QVERIFY(!QFile::exists(mcDir.filePath("injected")));
}

QTEST_GUILESS_MAIN(tst_launcher)
#include "tst_launcher.moc"
