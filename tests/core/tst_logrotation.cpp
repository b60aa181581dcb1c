/*
 * Runs a log rotator across a simulated midnight and checks the new file, the purge of old ones
 * and the content on both sides. Each test shifts real time by a fixed offset, starts the rotator
 * and waits for the second logFileOpened signal. The clock has to be set before the first file is
 * opened, because the stamp in a file name comes from it. Both tests save the process-wide message
 * handler and restore it once the rotator is destroyed.
 */
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/tcLogRotator.h"
#include "core/tnSystem.h"

// Midnight rotation on the rotator's own thread, driven by a clock that runs four seconds before midnight.
class tst_LogRotation : public QObject
{
    Q_OBJECT

private:
    // Append mode creates a missing file. The result is false when the file cannot be opened or
    // the time cannot be set.
    static bool touch(const QString &arPath, const QDateTime &arModified)
    {
        QFile cFile(arPath);
        if (!cFile.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        cFile.write("old\n");
        cFile.flush(); // a later flush would set the modification time again
        return cFile.setFileTime(arModified, QFileDevice::FileModificationTime);
    }

    // Skips the base name and one separator, then parses 19 characters:
    // "rize4_2020-01-03-00-00-00.txt" with base "rize4" is read from index 6. An empty base still
    // skips one character, and a name that does not fit gives an invalid QDateTime.
    static QDateTime stampOf(const QString &arPath, const QString &arBase)
    {
        const QString cName = QFileInfo(arPath).fileName();
        const QString cStamp = cName.mid(arBase.size() + 1, 19);
        return QLocale::c().toDateTime(cStamp, QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    }

private slots:
    void rotatesAtMidnightAndRemovesOldFiles()
    {
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        const QString cLogDir = cDir.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(cLogDir));
        const QString cBase = QStringLiteral("rize4");

        const QDateTime cReal = QDateTime::currentDateTime();
        // At 15:00:00 the offset is 8 h 59 min 56 s, or 32396000 ms. The clock then runs on at
        // normal speed from 23:59:56.
        const qint64 nOffset = cReal.msecsTo(QDateTime(cReal.date(), QTime(23, 59, 56)));
        const auto fClock = [nOffset] { return QDateTime::currentDateTime().addMSecs(nOffset); };
        const QDateTime cClockNow = fClock();
        const QDateTime cMidnight(cClockNow.date().addDays(1), QTime(0, 0));

        // Ages are measured on the rotator's clock.
        const QString cOld8 = cLogDir + QStringLiteral("/rize4_2020-01-01-00-00-00.txt");
        // Both names carry stamps from 2020 and differ in modification time, so the outcome shows
        // that age is taken from the file time and not from the name.
        const QString cOld6 = cLogDir + QStringLiteral("/rize4_2020-01-03-00-00-00.txt");
        const QString cOtherBase = cLogDir + QStringLiteral("/other_2020-01-01-00-00-00.txt");
        // Begins with the base name too, so a match on the bare prefix "rize4" would delete it.
        const QString cLongerBase = cLogDir + QStringLiteral("/rize4x_2020-01-01-00-00-00.txt");
        const QString cOtherExt = cLogDir + QStringLiteral("/rize4_2020-01-01-00-00-00.log");
        QVERIFY(touch(cOld8, cClockNow.addDays(-8)));
        QVERIFY(touch(cOld6, cClockNow.addDays(-6)));
        QVERIFY(touch(cOtherBase, cClockNow.addDays(-8)));
        QVERIFY(touch(cLongerBase, cClockNow.addDays(-8)));
        QVERIFY(touch(cOtherExt, cClockNow.addDays(-8)));

        // Qt offers no getter for the handler: installing nullptr returns the current one, and the
        // next call puts it back.
        QtMessageHandler fPrevious = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(fPrevious);
        QStringList cOpened;
        {
            tcLogRotator cRotator(true);
            // With this as context, a signal emitted on the rotator's thread is queued to the
            // test's thread, so cOpened needs no lock but grows then only while events are
            // processed.
            connect(&cRotator, &tcLogRotator::logFileOpened, this,
                    [&cOpened](const QString &arName) { cOpened.append(arName); });
            cRotator.setClock(fClock);
            cRotator.setLogDir(cLogDir);
            cRotator.setBaseName(cBase);
            QCOMPARE(cOpened.size(), 1);
            const QString cFirst = cOpened.first();
            QCOMPARE(stampOf(cFirst, cBase).date(), cClockNow.date());
            QVERIFY2(stampOf(cFirst, cBase).time() >= QTime(23, 59, 56), qPrintable(cFirst));
            qInfo("before midnight");
            // Old files go only at a rotation.
            QVERIFY(QFileInfo::exists(cOld8));

            cRotator.start();
            QTRY_COMPARE_WITH_TIMEOUT(cOpened.size(), 2, 60000);
            const QString cSecond = cOpened.at(1);
            const QDateTime cStamp = stampOf(cSecond, cBase);
            QVERIFY2(cStamp >= cMidnight && cStamp < cMidnight.addSecs(60), qPrintable(cSecond));
            QCOMPARE(tnSystem::currentLogFileName(), cSecond);

            // The purge follows the opening on the rotator's thread.
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(cOld8), 60000);
            // Six days is too young for the purge. The next three files are as old as cOld8 but
            // differ in base name or extension.
            QVERIFY(QFileInfo::exists(cOld6));
            QVERIFY(QFileInfo::exists(cOtherBase));
            QVERIFY(QFileInfo::exists(cLongerBase));
            QVERIFY(QFileInfo::exists(cOtherExt));
            QVERIFY(QFileInfo::exists(cFirst));

            qInfo("after midnight");
            QFile cOld(cFirst);
            QVERIFY(cOld.open(QIODevice::ReadOnly));
            const QByteArray cOldText = cOld.readAll();
            QVERIFY(cOldText.contains("INFO: before midnight"));
            QVERIFY(!cOldText.contains("after midnight"));
            QFile cNew(cSecond);
            QVERIFY(cNew.open(QIODevice::ReadOnly));
            QVERIFY(cNew.readAll().contains("INFO: after midnight"));
            // Only one rotation: the timer is armed for the next midnight, a day away.
            QTest::qWait(200);
            QCOMPARE(cOpened.size(), 2);
        }
        // The destructor joined the rotator's thread.
        QVERIFY(tnSystem::currentLogFileName().isEmpty());
        qInstallMessageHandler(fPrevious);
    }

    // Without a thread of its own the rotator arms its timer from the event loop of its creator.
    void startWithoutOwnThread()
    {
        QTemporaryDir cDir;
        QVERIFY(cDir.isValid());
        QtMessageHandler fPrevious = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(fPrevious);
        {
            tcLogRotator cRotator(false);
            QStringList cOpened;
            connect(&cRotator, &tcLogRotator::logFileOpened, this,
                    [&cOpened](const QString &arName) { cOpened.append(arName); });
            const QDateTime cReal = QDateTime::currentDateTime();
            const qint64 nOffset = cReal.msecsTo(QDateTime(cReal.date(), QTime(23, 59, 57)));
            cRotator.setClock([nOffset] { return QDateTime::currentDateTime().addMSecs(nOffset); });
            cRotator.setLogDir(cDir.path());
            cRotator.timerTick(); // a current file may be left from the test before
            cRotator.start();
            // The first entry comes from the setup before start(), the second from the timer. The
            // macro processes events while it waits, without which the timer could not fire on
            // this thread.
            QTRY_COMPARE_WITH_TIMEOUT(cOpened.size(), 2, 60000);
            QCOMPARE(stampOf(cOpened.at(1), QString()).time().hour(), 0);
        }
        qInstallMessageHandler(fPrevious);
    }
};

QTEST_GUILESS_MAIN(tst_LogRotation)
#include "tst_logrotation.moc"
