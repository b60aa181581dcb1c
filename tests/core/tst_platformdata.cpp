/*
 * Checks what the platform data object reports about user rights, due dates, instrument values,
 * lens types and memory, using fake user groups, a temporary settings file and an audit log.
 * init() deletes the settings and reinstalls the fake groups before each test function and row; a
 * typical test then writes settings, builds a tcPlatformData and compares answers, signals, audit
 * lines and recorded boxes. The audit log and the box list survive between tests, so counts are
 * taken relative to a starting value or after a clear. Slot order matters:
 * temperatureChannelsCreateNothing() needs a process without a device registry, and
 * shutdownOrder() ends the imaging library.
 */
#include <QAbstractButton>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "camera/tcDeviceRegistry.h"
#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tnStartup.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "tcFakeGroupDatabase.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcMilApplication.h"
#include "tnBoxAnswerer.h"

class tcPlatformDataTest : public QObject
{
    Q_OBJECT
private:
    // Holds the settings, the audit log and the lens files; QTemporaryDir removes the folder with
    // its content when the test object is destroyed.
    QTemporaryDir mcDir;

    QString iniPath() const { return mcDir.filePath(QStringLiteral("qel.ini")); }
    // Fetched anew for each use, so it follows the path set by init().
    tpSettings settings() const { return tcSettings::getSettings(); }

    // Every group exists on the machine, so no critical message is scheduled.
    static tsFakeGroups machine(const QStringList &arUserGroups)
    {
        // Describes a user whose primary group is "users" and who belongs to arUserGroups besides.
        // Tests change the returned copy before installing it.
        tsFakeGroups cFake;
        cFake.mcPrimary = QStringLiteral("users");
        cFake.mcMemberGroups = arUserGroups;
        // The empty name is listed because an unset operator group is looked up as "" and would
        // otherwise be reported missing. Both spellings of the administrators group are there
        // because one row of rights_data() configures the lower-case one.
        cFake.mcAllGroups = QStringList({QStringLiteral("users"), QStringLiteral("rize-ops"),
                                         QStringLiteral("Administrators"), QStringLiteral("administrators"),
                                         QString()});
        return cFake;
    }

    // Returns the path even if the file could not be written; the checks on the loaded lens types
    // would then fail.
    QString writeLensFile(const QString &arName, const QByteArray &arText)
    {
        const QString cPath = mcDir.filePath(arName);
        QFile cFile(cPath);
        if (cFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            cFile.write(arText);
        return cPath;
    }

    QString auditPath() const { return mcDir.filePath(QStringLiteral("audit.log")); }

    // Audit lines of one event number.
    QStringList auditLines(int anEvent) const
    {
        // A log that cannot be opened counts as one without lines.
        QFile cFile(auditPath());
        QStringList cLines;
        if (!cFile.open(QIODevice::ReadOnly))
            return cLines;
        // For the critical event the mark reads ",24,Critical Error - ". Number and name must both
        // match, which keeps a similar number elsewhere in a line from counting.
        const QString cMark = QStringLiteral(",%1,%2 - ").arg(anEvent).arg(tcEventLog::eventName(anEvent));
        // What follows the mark is the message. From "...,24,Critical Error - Stage lost" the list
        // receives "Stage lost". The empty piece after the last newline holds no mark and is
        // skipped.
        for (const QString &cLine : QString::fromLocal8Bit(cFile.readAll()).split(QLatin1Char('\n')))
            if (cLine.contains(cMark))
                cLines << cLine.mid(cLine.indexOf(cMark) + cMark.size());
        return cLines;
    }

    // Filled by the collector installed in initTestCase(). It is not emptied between tests, so a
    // test that counts boxes clears it first.
    QStringList mcBoxes;

private slots:
    void initTestCase()
    {
        QVERIFY(mcDir.isValid());
        // Done once, ahead of the tests; shutdownOrder() is the counterpart at the end of the run.
        tcMilApplication::installImaging();
        tcSettings::setApplicationSettingsPath(iniPath());
        tcEventLog::instance()->setFileName(auditPath());
        // A box nobody answers would hang the run: every box is recorded and closed.
        tnTest::collectMessageBoxes(mcBoxes);
    }
    // Some tests install other groups and userFromSystem() removes the fake database altogether,
    // so it is installed again each time.
    void init()
    {
        QFile::remove(iniPath());
        tcSettings::setApplicationSettingsPath(iniPath());
        tcFakeGroupDatabase::install(machine(QStringList()));
    }
    void cleanupTestCase()
    {
        tcFakeGroupDatabase::uninstall();
        // The collector writes into mcBoxes, a member of this object, so it is removed before the
        // object goes.
        tnTest::setMessageBoxAnswerer(tnTest::tfMessageBoxAnswerer());
    }

    // Groups missing on this machine are reported once, by start-up, as a critical message: the platform data
    // only tells.
    void missingGroupsMessage()
    {
        // The user belongs to Administrators while the machine's list lacks that group. This
        // separates the two questions: which groups exist, and which rights the user has.
        settings()->setValue(QStringLiteral("Application/applicationGroup"), QStringLiteral("rize-ops"));
        tsFakeGroups cFake = machine(QStringList({QStringLiteral("Administrators")}));
        cFake.mcAllGroups = QStringList({QStringLiteral("users"), QStringLiteral("lab")});
        tcFakeGroupDatabase::install(cFake);
        mcBoxes.clear();
        // The log already holds lines of earlier tests, so the count before is needed to see that
        // exactly one is added.
        const int nCritical = auditLines(tcEventLog::CriticalError).size();
        // One line per missing group, operator first, each closed by its own <br>.
        const QString cText = QStringLiteral("RIZe4 Operator group \"rize-ops\" is not configured on this machine<br>"
                                             "RIZe4 Expert user group \"Administrators\" is not configured on this machine<br>");
        // Has to be set before the object is built, because the warning is logged from there.
        // QtTest fails the test if the announced message does not come.
        QTest::ignoreMessage(QtWarningMsg, cText.toUtf8().constData());
        tcPlatformData cData;
        QCOMPARE(cData.groupsNotice(), cText);
        // Runs the event loop for a moment, so that a box scheduled by the constructor would have
        // the chance to appear.
        QTest::qWait(100);
        QVERIFY(mcBoxes.isEmpty());
        // Start-up shows the notice and still returns true: a missing group is reported but does
        // not lock the user out.
        QVERIFY(tnStartup::checkAuthorized(cData));
        QCOMPARE(mcBoxes, QStringList{cText});
        QCOMPARE(auditLines(tcEventLog::CriticalError).size(), nCritical + 1);
        QCOMPARE(auditLines(tcEventLog::CriticalError).last(), cText);
        // The rights follow the user's groups regardless.
        QVERIFY(cData.isAuthorized());
        QVERIFY(cData.isExpertAllowed());

        // With both groups present nothing is shown.
        tcFakeGroupDatabase::install(machine(QStringList()));
        // The settings still name "rize-ops" and the default machine has that group, so neither of
        // the two is missing.
        tcPlatformData cQuiet;
        QVERIFY(cQuiet.groupsNotice().isEmpty());
        QTest::qWait(100);
        // The list was not cleared, so the 1 is the box from the first half.
        QCOMPARE(mcBoxes.size(), 1);
    }

    // A fresh installation names no operator group: the message shows empty quotes, and only the expert
    // group lets the user in.
    void freshInstallationMessage()
    {
        // init() has removed the settings, so the operator group is empty. The empty name is left
        // out of the machine's groups here, unlike in machine(), to provoke the message.
        tsFakeGroups cFake = machine(QStringList({QStringLiteral("Administrators")}));
        cFake.mcAllGroups = QStringList({QStringLiteral("users"), QStringLiteral("Administrators")});
        tcFakeGroupDatabase::install(cFake);
        mcBoxes.clear();
        const QString cText = QStringLiteral("RIZe4 Operator group \"\" is not configured on this machine<br>");
        QTest::ignoreMessage(QtWarningMsg, cText.toUtf8().constData());
        tcPlatformData cData;
        QTest::qWait(100);
        QVERIFY(mcBoxes.isEmpty());
        QVERIFY(tnStartup::checkAuthorized(cData));
        QCOMPARE(mcBoxes, QStringList{cText});
        // The right to use the program comes from membership in Administrators, the expert group
        // used when none is configured.
        QVERIFY(cData.isAuthorized());
        QVERIFY(cData.isExpertAllowed());
    }

    // The version change is audited once per change; a missing file is version "unknown".
    void lensFileVersionAudited()
    {
        // The doubled backslash writes coeff\size=4, the count for the four coefficient lists that
        // follow.
        const QString cPath = writeLensFile(QStringLiteral("versioned.ini"),
                                            "[General]\nFile Version=3\n[A]\ncoeff\\size=4\nCT Coeffs=0, 1\n"
                                            "Diameter Coeffs=0, 1\nSag Coeffs=0, 1\nPSag OOR Coeffs=0, 1\n");
        settings()->setValue(QStringLiteral("lensesFile"), cPath);
        // Taken before loading, so lines from other tests do not matter.
        const int nBefore = auditLines(tcEventLog::LensFileUpdate).size();
        tcPlatformData cData;
        cData.loadLensTypes();
        QStringList cLines = auditLines(tcEventLog::LensFileUpdate);
        QCOMPARE(cLines.size(), nBefore + 1);
        // The two spaces are intended: no version was stored yet, so the old one is an empty text.
        QCOMPARE(cLines.last(), QStringLiteral("Lens File version changed from  to 3"));
        QCOMPARE(settings()->value(QStringLiteral("lensesFileVersion")).toString(), QStringLiteral("3"));

        // Repeated loads with the same version add nothing, neither from the same object nor from
        // a new one. The last version is remembered in the settings, not in the object.
        cData.loadLensTypes();
        tcPlatformData cAgain;
        cAgain.loadLensTypes(cPath);
        QCOMPARE(auditLines(tcEventLog::LensFileUpdate).size(), nBefore + 1);

        const QString cMissing = mcDir.filePath(QStringLiteral("missing.ini"));
        cData.loadLensTypes(cMissing);
        cLines = auditLines(tcEventLog::LensFileUpdate);
        QCOMPARE(cLines.size(), nBefore + 2);
        QCOMPARE(cLines.last(), QStringLiteral("Lens File version changed from 3 to unknown"));
        // "unknown" is stored like a real version, so a file that stays missing is audited once
        // and not at each load.
        cData.loadLensTypes(cMissing);
        QCOMPARE(auditLines(tcEventLog::LensFileUpdate).size(), nBefore + 2);
    }

    // Each row sets the two configured group names, the user's groups and a lookup error, and
    // gives the two rights expected.
    void rights_data()
    {
        QTest::addColumn<QVariant>("operatorGroup");
        QTest::addColumn<QVariant>("expertGroup");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("member");
        QTest::addColumn<int>("lookupError");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<bool>("expertAllowed");
        // An invalid QVariant stands for "setting absent": rights() then leaves the key out, which
        // differs from writing an empty text.
        const QVariant cNone;
        const QVariant cOps(QStringLiteral("rize-ops"));
        QTest::newRow("operator group") << cOps << cNone << "users" << QStringList{"rize-ops"} << 0 << true << false;
        // The primary group counts as membership, even if the list of further groups is empty.
        QTest::newRow("operator as primary group") << cOps << cNone << "rize-ops" << QStringList() << 0 << true << false;
        // With no expert group configured, Administrators is used. An expert is authorized even
        // without being in an operator group.
        QTest::newRow("expert default Administrators") << cNone << cNone << "users" << QStringList{"Administrators"} << 0
                                                       << true << true;
        QTest::newRow("expert group configured") << cOps << QVariant("rize-ops") << "users" << QStringList{"rize-ops"} << 0
                                                 << true << true;
        QTest::newRow("neither") << cOps << cNone << "users" << QStringList{"staff", "lab"} << 0 << false << false;
        // Group names are compared with regard to case, so "administrators" does not match the
        // user's "Administrators".
        QTest::newRow("expert name in lower case") << cNone << QVariant("administrators") << "users"
                                                   << QStringList{"Administrators"} << 0 << false << false;
        QTest::newRow("operator name case differs") << QVariant("Rize-Ops") << cNone << "users"
                                                    << QStringList{"rize-ops"} << 0 << false << false;
        QTest::newRow("fresh installation, operator only") << cNone << cNone << "users" << QStringList{"rize-ops"} << 0
                                                           << false << false;
        // The empty operator group of a fresh installation never matches.
        QTest::newRow("fresh installation, empty group name") << cNone << cNone << "" << QStringList{""} << 0 << false
                                                              << false;
        // Both names would match, yet a failed lookup gives neither right: an error must not let
        // someone in.
        QTest::newRow("lookup failure") << cOps << cNone << "rize-ops" << QStringList{"Administrators"} << EIO << false
                                        << false;
    }
    void rights()
    {
        QFETCH(QVariant, operatorGroup);
        QFETCH(QVariant, expertGroup);
        QFETCH(QString, primary);
        QFETCH(QStringList, member);
        QFETCH(int, lookupError);
        QFETCH(bool, authorized);
        QFETCH(bool, expertAllowed);
        // Written only if the row gives a value, so the defaults for absent keys are tested too.
        if (operatorGroup.isValid())
            settings()->setValue(QStringLiteral("Application/applicationGroup"), operatorGroup);
        if (expertGroup.isValid())
            settings()->setValue(QStringLiteral("Application/expertGroup"), expertGroup);
        tsFakeGroups cFake = machine(member);
        cFake.mcPrimary = primary;
        cFake.mnUserError = lookupError;
        tcFakeGroupDatabase::install(cFake);
        // The two lookups, global and local, each log a warning. The patterns fix just the start
        // of the text, as the rest is not part of this test.
        if (lookupError) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::globalGroupsForUser")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tcUserGroups::localGroupsForUser")));
        }
        // Settings, fake groups and announced warnings must all be in place before this line.
        tcPlatformData cData;
        QCOMPARE(cData.isAuthorized(), authorized);
        QCOMPARE(cData.isExpertAllowed(), expertAllowed);
        QCOMPARE(cData.userName(), QStringLiteral("operator1"));
        // Being allowed to use expert mode does not switch it on.
        QVERIFY(!cData.isExpertMode());
    }

    // The user is the account of the process, whatever the environment says.
    void userFromSystem()
    {
        // Uses the real account database for this test; the next init() installs the fake one
        // again.
        tcFakeGroupDatabase::uninstall();
        // Misleading values: had the name been taken from the environment, it would come out as
        // Administrator. They stay set for the rest of the process.
        qputenv("USERNAME", "Administrator");
        qputenv("USERDNSDOMAIN", "EXAMPLE.COM");
        qputenv("USER", "Administrator");
        QProcess cId;
        // id -un prints the name of the effective user and serves as the independent source for
        // the comparison.
        cId.start(QStringLiteral("/usr/bin/id"), {QStringLiteral("-un")});
        QVERIFY(cId.waitForFinished(30000));
        const QString cName = QString::fromLocal8Bit(cId.readAllStandardOutput()).trimmed();
        QVERIFY(!cName.isEmpty());
        // Makes sure the real name differs from the planted one, as the test would prove nothing
        // otherwise.
        QVERIFY(cName != QStringLiteral("Administrator"));
        tcPlatformData cData;
        QCOMPARE(cData.userName(), cName);
        QVERIFY(!cData.isExpertAllowed()); // no group named Administrators here
    }

    void expertMode_data()
    {
        QTest::addColumn<QStringList>("member");
        QTest::addColumn<bool>("request");
        QTest::addColumn<bool>("result");
        QTest::newRow("refused outside the expert group") << QStringList{"rize-ops"} << true << false;
        QTest::newRow("granted to the expert group") << QStringList{"Administrators"} << true << true;
        QTest::newRow("switched off") << QStringList{"Administrators"} << false << false;
    }
    // The result depends on request and membership together: a request without the right leaves
    // the mode off.
    void expertMode()
    {
        QFETCH(QStringList, member);
        QFETCH(bool, request);
        QFETCH(bool, result);
        settings()->setValue(QStringLiteral("Application/applicationGroup"), QStringLiteral("rize-ops"));
        tcFakeGroupDatabase::install(machine(member));
        tcPlatformData cData;
        // Records the signal's argument, which must be the mode in force and not the mode asked
        // for. In the refused row true is requested twice and both signals carry false.
        QSignalSpy cSpy(&cData, &tcPlatformData::expertModeSet);
        cData.setExpertMode(request);
        QCOMPARE(cData.isExpertMode(), result);
        // The signal comes every time, also when nothing changed.
        cData.setExpertMode(request);
        QCOMPARE(cSpy.count(), 2);
        QCOMPARE(cSpy.at(0).at(0).toBool(), result);
        QCOMPARE(cSpy.at(1).at(0).toBool(), result);
    }

    // Days left are the interval minus the age of the date. A check is valid while at least one
    // day is left, and it warns once the days left are no more than the warning days.
    void dueDates_data()
    {
        QTest::addColumn<bool>("diameter");
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<QVariant>("interval");
        QTest::addColumn<QVariant>("warnDays");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("warn");
        QTest::addColumn<int>("days");
        const QDate cToday = QDate::currentDate();
        // The two helpers store the date in different forms, as a QDateTime and as ISO text, and
        // both must be readable.
        auto fDaysAgo = [cToday](int n) { return QVariant(QDateTime(cToday.addDays(-n), QTime(12, 0))); };
        auto fIso = [cToday](int n) { return QVariant(QDateTime(cToday.addDays(-n), QTime(8, 30)).toString(Qt::ISODate)); };
        const QVariant cNone;
        // Both checks follow the same rules, so each row is made twice, with a prefix that keeps
        // the row names distinct.
        for (const bool bDiameter : {false, true}) {
            const char *pWhich = bDiameter ? "diameter verification: " : "calibration: ";
            // 365 - 365 = 0 days left: the due day itself already counts as expired.
            QTest::newRow(QByteArray(pWhich).append("due today, 365").constData())
                << bDiameter << fDaysAgo(365) << QVariant(365) << QVariant(30) << false << true << 0;
            QTest::newRow(QByteArray(pWhich).append("one day left, 366").constData())
                << bDiameter << fDaysAgo(365) << QVariant(366) << QVariant(30) << true << true << 1;
            // 365 - 325 = 40 days, more than the 30 warning days, so there is no warning yet.
            QTest::newRow(QByteArray(pWhich).append("40 days ahead").constData())
                << bDiameter << fIso(325) << QVariant(365) << QVariant(30) << true << false << 40;
            // 365 - 335 = 30, equal to the warning days; the limit itself belongs to the warning
            // window.
            QTest::newRow(QByteArray(pWhich).append("warning window edge").constData())
                << bDiameter << fIso(335) << QVariant(365) << QVariant(30) << true << true << 30;
            // 365 - 400 = -35: overdue days are reported as a negative number, not cut off at 0.
            QTest::newRow(QByteArray(pWhich).append("overdue").constData())
                << bDiameter << fDaysAgo(400) << QVariant(365) << QVariant(30) << false << true << -35;
            // With nothing stored the check counts as expired with 0 days left, so an instrument
            // never set up is not taken as valid.
            QTest::newRow(QByteArray(pWhich).append("settings absent").constData())
                << bDiameter << cNone << cNone << cNone << false << true << 0;
            QTest::newRow(QByteArray(pWhich).append("date unreadable").constData())
                << bDiameter << QVariant("yesterday") << QVariant(365) << QVariant(30) << false << true << 0;
        }
    }
    void dueDates()
    {
        QFETCH(bool, diameter);
        QFETCH(QVariant, date);
        QFETCH(QVariant, interval);
        QFETCH(QVariant, warnDays);
        QFETCH(bool, valid);
        QFETCH(bool, warn);
        QFETCH(int, days);
        {
            // The block lets go of this settings pointer, whose group is still open, before the
            // platform data is built.
            tpSettings cSettings = settings();
            cSettings->beginGroup(QStringLiteral("instrument"));
            // The other check's keys hold values that would give another answer.
            cSettings->setValue(diameter ? QStringLiteral("calDate") : QStringLiteral("diamVerifyDate"),
                                QDateTime::currentDateTime());
            // Together with today's date this would give 999 days left, so reading the wrong key
            // shows at once.
            cSettings->setValue(diameter ? QStringLiteral("calIntervalDays") : QStringLiteral("diamVerifyIntervalDays"), 999);
            if (date.isValid())
                cSettings->setValue(diameter ? QStringLiteral("diamVerifyDate") : QStringLiteral("calDate"), date);
            if (interval.isValid())
                cSettings->setValue(diameter ? QStringLiteral("diamVerifyIntervalDays") : QStringLiteral("calIntervalDays"),
                                    interval);
            if (warnDays.isValid())
                cSettings->setValue(diameter ? QStringLiteral("diamVerifyWarnDays") : QStringLiteral("calDueWarnDays"),
                                    warnDays);
        }
        tcPlatformData cData;
        // Starts as the opposite of the expected value, and the days start at -1000, which no row
        // expects. A method that left its outputs untouched would fail.
        bool bWarn = !warn;
        int nDays = -1000;
        const bool bValid = diameter ? cData.diamVerifyValid(bWarn, &nDays) : cData.calibrationValid(bWarn, &nDays);
        QCOMPARE(nDays, days);
        QCOMPARE(bValid, valid);
        QCOMPARE(bWarn, warn);
        // The days are optional.
        bWarn = !warn;
        // Called without the pointer for the days; the validity and the warning must come out the
        // same.
        QCOMPARE(diameter ? cData.diamVerifyValid(bWarn) : cData.calibrationValid(bWarn), valid);
        QCOMPARE(bWarn, warn);
        // There is no such comparison for the diameter check. The calibration date is invalid if
        // it was absent or could not be read.
        if (!diameter)
            QCOMPARE(cData.calibrationDate().isValid(), date.isValid() && date != QVariant("yesterday"));
    }

    void instrumentValues()
    {
        tcPlatformData cData;
        // The object is built before the settings are written and still returns the new values
        // below, so they are read at each call and not kept from the constructor.
        QCOMPARE(cData.mainTemperatureChannel(), -1); // unset: no sensor's channel
        QCOMPARE(cData.instrumentId(), QString());
        settings()->setValue(QStringLiteral("csTempRec/ShowOnMain"), 3);
        settings()->setValue(QStringLiteral("instrument/instrumentId"), QStringLiteral("QEL-0042"));
        // The stored number is one higher than the channel returned: 3 gives 2.
        QCOMPARE(cData.mainTemperatureChannel(), 2);
        QCOMPARE(cData.instrumentId(), QStringLiteral("QEL-0042"));
        QCOMPARE(cData.homePosition(), QPointF(12.0, 12.0));

        // A later reading replaces the earlier one of its channel, so three calls leave two
        // entries, with 35.75 for channel 8.
        cData.setTemperature(8, 35.5);
        cData.setTemperature(2, 21.25);
        cData.setTemperature(8, 35.75);
        const QMap<int, double> cTemps = cData.temperatures();
        QCOMPARE(cTemps.size(), 2);
        QCOMPARE(cTemps.value(8), 35.75);
        QCOMPARE(cTemps.value(2), 21.25);
    }

    // Asking for channel names creates neither the registry nor its devices.
    void temperatureChannelsCreateNothing()
    {
        tcPlatformData cData;
        // Holds only if nothing earlier in this process created the registry. existingInstance()
        // just looks, whereas instance() creates it.
        QVERIFY(!tcDeviceRegistry::existingInstance());
        QVERIFY(cData.temperatureChannelNames().isEmpty());
        QVERIFY(!tcDeviceRegistry::existingInstance());
        // Once the registry exists, its temperature monitor names the eight channels.
        QVERIFY(tcDeviceRegistry::instance()->tempMonitor() != nullptr);
        QCOMPARE(cData.temperatureChannelNames().size(), 8);
        // The list counts from 0 and the names from 1, so index 5 is "CH: 6".
        QCOMPARE(cData.temperatureChannelNames().at(5), QStringLiteral("CH: 6"));
        QVERIFY(tcDeviceRegistry::instance()->tempCtrl2() == nullptr);
    }

    void physicalMemory()
    {
        QFile cInfo(QStringLiteral("/proc/meminfo"));
        QVERIFY(cInfo.open(QIODevice::ReadOnly));
        // simplified() reduces the padding to single spaces, so the number is always field 1 when
        // split at spaces.
        const QString cLine = QString::fromLatin1(cInfo.readLine()).simplified(); // MemTotal: N kB
        QVERIFY(cLine.startsWith(QStringLiteral("MemTotal:")));
        // The kernel's kB means 1024 bytes: 16000000 kB are 16384000000 bytes.
        const double rExpected = cLine.section(QLatin1Char(' '), 1, 1).toDouble() * 1024.0;
        const double rActual = static_cast<double>(tcPlatformData::totalPhysicalMemory());
        // One percent of tolerance, as the two figures need not come from the same source or be
        // rounded alike.
        QVERIFY2(std::abs(rActual - rExpected) <= rExpected * 0.01, qPrintable(QString::number(rActual)));
    }

    // Loads two types, then a file that does not exist, and watches signals, version and stored
    // settings in both cases.
    void lensTypesLoad()
    {
        const QString cPath = writeLensFile(QStringLiteral("lenses.ini"),
                                            "[General]\nFile Version=3\n\n[B]\ncoeff\\size=4\nCT Coeffs=0, 1\n"
                                            "Diameter Coeffs=0, 1\nSag Coeffs=0, 1\nPSag OOR Coeffs=0, 1\n"
                                            "[A]\ncoeff\\size=4\nCT Coeffs=0, 1\n"
                                            "Diameter Coeffs=0, 1\nSag Coeffs=0, 1\nPSag OOR Coeffs=0, 1\n");
        settings()->setValue(QStringLiteral("lensesFile"), cPath);
        tcPlatformData cData;
        // Spies are connected before the load, since signals sent earlier would be missed.
        QSignalSpy cChanged(&cData, &tcPlatformData::lensTypesChanged);
        QSignalSpy cErrors(&cData, &tcPlatformData::error);
        cData.loadLensTypes();
        QCOMPARE(cChanged.count(), 1);
        QCOMPARE(cErrors.count(), 0);
        QCOMPARE(cData.lensTypes().size(), 2);
        QCOMPARE(cData.lensTypesVersion(), QStringLiteral("3"));
        QVERIFY(cData.findLensType(QStringLiteral("A")));
        QCOMPARE(cData.findLensType(QStringLiteral("A"))->name(), QStringLiteral("A"));
        // Names are matched with regard to case, and the [General] section holds the file's root
        // keys, so it is no lens type.
        QVERIFY(!cData.findLensType(QStringLiteral("a")));
        QVERIFY(!cData.findLensType(QStringLiteral("General")));
        QCOMPARE(settings()->value(QStringLiteral("lensesFileVersion")).toString(), QStringLiteral("3"));

        // A held lens type outlives a reload.
        const tpLensType cHeld = cData.findLensType(QStringLiteral("B"));
        // A failed load does not keep the old list: the types are gone, the version becomes
        // "unknown", and lensTypesChanged is still sent so that screens drop what they show.
        cData.loadLensTypes(mcDir.filePath(QStringLiteral("gone.ini")));
        QCOMPARE(cErrors.count(), 1);
        QCOMPARE(cErrors.at(0).at(0).toString(),
                 QStringLiteral("Unable to open lens file [%1]").arg(mcDir.filePath(QStringLiteral("gone.ini"))));
        QVERIFY(cData.lensTypes().isEmpty());
        QCOMPARE(cData.lensTypesVersion(), QStringLiteral("unknown"));
        QCOMPARE(settings()->value(QStringLiteral("lensesFileVersion")).toString(), QStringLiteral("unknown"));
        // The held pointer shares ownership, so the type stays usable after the list has let go of
        // it.
        QCOMPARE(cHeld->name(), QStringLiteral("B"));
        QCOMPARE(cChanged.count(), 2);
    }

    // A refused lens type is not offered for a group; the others of the file are, and the screens hear once
    // which types were refused.
    void refusedLensTypeNotOffered()
    {
        // A complete and valid body used for all three types, so diameterMM alone decides which
        // one is refused.
        const QByteArray cPairs = "coeff\\size=4\nCT Coeffs=0, 1\nDiameter Coeffs=0, 1\nSag Coeffs=0, 1\nPSag OOR Coeffs=0, 1\n";
        // A has an infinite diameter, C a negative one; B with 14 lies between them, which shows
        // that loading goes on after a refusal.
        const QString cPath = writeLensFile(QStringLiteral("refused.ini"),
                                            "[A]\n" + cPairs + "diameterMM=inf\n[B]\n" + cPairs + "diameterMM=14\n[C]\n" +
                                                cPairs + "diameterMM=-12\n");
        tcPlatformData cData;
        QSignalSpy cErrors(&cData, &tcPlatformData::error);
        // Each refused type logs its own reason; these texts must match exactly and be announced
        // before the load.
        QTest::ignoreMessage(QtWarningMsg, "Lens type A: \"diameterMM\" = \"inf\" is no finite number; the lens type is refused");
        QTest::ignoreMessage(QtWarningMsg, "Lens type C: \"diameterMM\" = \"-12\" is not positive; the lens type is refused");
        cData.loadLensTypes(cPath);
        QCOMPARE(cData.lensTypes().size(), 1);
        QCOMPARE(cData.lensTypes().first()->name(), QStringLiteral("B"));
        QVERIFY(!cData.findLensType(QStringLiteral("A")));
        // The two refusals are joined into one signal, so the user gets a single message naming A
        // and C.
        QCOMPARE(cErrors.count(), 1);
        QCOMPARE(cErrors.at(0).at(0).toString(), QStringLiteral("Lens types refused, not offered for a group (see the log): A, C"));
    }

    // A file without sections for lens types yields an empty list but still has its version. "12a"
    // shows that the version is treated as text, and the file uses Windows line ends.
    void lensTypesOnlyRootKeys()
    {
        tcPlatformData cData;
        cData.loadLensTypes(writeLensFile(QStringLiteral("root.ini"), "[General]\r\nFile Version=12a\r\n"));
        QVERIFY(cData.lensTypes().isEmpty());
        QCOMPARE(cData.lensTypesVersion(), QStringLiteral("12a"));
    }

    // Without a configured file the user is told where to set one, and lensTypesChanged is sent
    // all the same.
    void lensTypesNotConfigured()
    {
        tcPlatformData cData;
        QSignalSpy cErrors(&cData, &tcPlatformData::error);
        QSignalSpy cChanged(&cData, &tcPlatformData::lensTypesChanged);
        cData.loadLensTypes();
        QCOMPARE(cErrors.count(), 1);
        QCOMPARE(cErrors.at(0).at(0).toString(),
                 QStringLiteral("No lens types file specified, please go to settings and configure"));
        QCOMPARE(cChanged.count(), 1);
        QCOMPARE(cData.lensTypesVersion(), QStringLiteral("unknown"));
        // A folder is no lens file.
        cData.loadLensTypes(mcDir.path());
        // The folder exists and still counts as an error, so checking that the path exists would
        // not be enough.
        QCOMPARE(cErrors.count(), 2);
        QVERIFY(cData.lensTypes().isEmpty());
    }

    // Shutdown releases the calibration, then the image-processing library; the registry is untouched.
    void shutdownOrder()
    {
        // Uses the shared instance, unlike the other tests with their local objects, because
        // shutdown() is static and acts on that one.
        tcPlatformData *pData = tcPlatformData::instance();
        QCOMPARE(tcPlatformData::instance(), pData);
        // A QPointer turns null by itself when its object is destroyed, which makes the release
        // visible after shutdown().
        QPointer<tcCameraCalibrationIface> cCalibration = pData->cameraCalibration();
        QVERIFY(cCalibration);
        QCOMPARE(cCalibration->parent(), pData);
        // The announced message proves that the imaging library was shut down as part of the call.
        QTest::ignoreMessage(QtDebugMsg, "tcMilApplication::shutdown");
        tcPlatformData::shutdown();
        QVERIFY(!cCalibration);
        // The platform data object itself outlives the shutdown and answers with null instead of a
        // stale pointer.
        QVERIFY(!pData->cameraCalibration());
        // A second call must do no harm, as the calibration is already gone by then.
        tcPlatformData::shutdown();
    }
};

QTEST_MAIN(tcPlatformDataTest)
#include "tst_platformdata.moc"
