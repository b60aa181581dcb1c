// The installation that rize4-sim --ini-dir writes, opened as the program opens it: no notice to dismiss, every
// device connected, the lens temperature shown and held against its range, every stored value shown as it is in
// the settings dialog; a fresh installation still gets the first-start notice.
#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "commission/tcCommissioning.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnStartup.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "engine/tcLiveInfo.h"
#include "mainwindow/tcMainWindow.h"
#include "mainwindow/tcSettingsDlg.h"
#include "tcSimProcess.h"
#include "tnBoxAnswerer.h"
#include "vision/tcMilApplication.h"

namespace
{
constexpr int cnWait = 120000; // conditions, never durations: generous for a sanitizer build under load
} // namespace

class tst_simInstallation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensWithoutNoticeAndConnectsEveryDevice();
    void freshInstallationGetsTheNotice();

private:
    QTemporaryDir mcDir;
    tcSimProcess mcSim;
    QStringList mcBoxes;
};

void tst_simInstallation::initTestCase()
{
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");
    QVERIFY(mcDir.isValid());
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        arBox.done(QMessageBox::Ok);
    });
    tcMilApplication::installImaging();
}

void tst_simInstallation::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stop();
}

void tst_simInstallation::opensWithoutNoticeAndConnectsEveryDevice()
{
    QString cError;
    QVERIFY2(mcSim.start(mcDir.filePath(QStringLiteral("sim")), {}, cError), qPrintable(cError));
    {
        QSettings cIni(mcSim.iniFile(), QSettings::IniFormat);
        QCOMPARE(cIni.value(QStringLiteral("configVersion")).toString(), tnSystem::versionString(false));
        // A section for every device; the ones the instrument lacks are switched off.
        for (const char *pGroup : {"zar", "xyCtlr", "TempCtrlWetCell", "Lighting", "csTempRec", "camera"})
            QVERIFY2(cIni.value(QStringLiteral("%1/enabled").arg(QLatin1String(pGroup))).toBool(), pGroup);
        for (const char *pGroup : {"TempCtrlCuvette", "TempCtrlVial"})
            QVERIFY2(cIni.contains(QStringLiteral("%1/enabled").arg(QLatin1String(pGroup)))
                         && !cIni.value(QStringLiteral("%1/enabled").arg(QLatin1String(pGroup))).toBool(),
                     pGroup);
    }
    tcSettings::setApplicationSettingsPath(mcSim.iniFile());

    // The program's own start: the user's groups, the due dates, the window.
    QVERIFY(tnStartup::checkAuthorized(*tcPlatformData::instance()));
    tnStartup::warnDueDates(*tcPlatformData::instance());
    QVERIFY(!tcCommissioning::isCalibrated()); // calibrating is run.sh's next step
    {
        tcMainWindow cWindow(false);
        cWindow.init();
        cWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
        for (tcIndicator *pIndicator : cWindow.statusBar()->findChildren<tcIndicator *>())
            if (pIndicator != cWindow.calibrationIndicator())
                QTRY_VERIFY2_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Connected,
                                          qPrintable(pIndicator->objectName() + QLatin1Char(' ')
                                                     + tcIndicator::statusName(pIndicator->status())),
                                          cnWait);
        // The lens-holder channel of the temperature monitor, in its range (the simulated room's 22 degrees).
        auto *pLensTemp = cWindow.liveInfo()->findChild<QLineEdit *>(QStringLiteral("lineEditCuvetteTemp"));
        QVERIFY(pLensTemp);
        QTRY_VERIFY_WITH_TIMEOUT(pLensTemp->text().endsWith(QStringLiteral("C")), cnWait);
        QCOMPARE(pLensTemp->toolTip(), QStringLiteral("Threshold Min = 18.000   Max = 26.000"));
        QSignalSpy cStatus(cWindow.liveInfo(), &tcLiveInfo::cuvetteTempStatus);
        QVERIFY(cStatus.wait(cnWait));
        QVERIFY(cStatus.last().at(1).toBool());
        // ... and out of it when the holder is far too warm (its controller brings it back in time).
        const int nBefore = cStatus.size();
        QVERIFY(mcSim.client().set(QStringLiteral("temp.lensHolder"), 60.0));
        const auto outOfRange = [&] {
            for (int i = nBefore; i < cStatus.size(); ++i)
                if (!cStatus.at(i).at(1).toBool())
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(outOfRange(), cnWait);
        // Every stored value shows in its field of the settings dialog as it is.
        tcSettingsDlg cDialog(true, &cWindow);
        auto *pNotice = cDialog.findChild<QLabel *>(QStringLiteral("labelStoredNotice"));
        QVERIFY(pNotice);
        QVERIFY2(!pNotice->isVisibleTo(&cDialog), qPrintable(pNotice->text()));
    }
    QVERIFY2(mcBoxes.isEmpty(), qPrintable(mcBoxes.join(QLatin1Char('\n'))));
}

void tst_simInstallation::freshInstallationGetsTheNotice()
{
    // The same folders without the simulator's settings: the first start is told to configure the system.
    const QString cIni = mcDir.filePath(QStringLiteral("fresh/qel.ini"));
    QVERIFY(QDir().mkpath(mcDir.filePath(QStringLiteral("fresh"))));
    tcSettings::setApplicationSettingsPath(cIni);
    mcBoxes.clear();
    {
        tcMainWindow cWindow(false);
        cWindow.init();
    }
    QVERIFY2(!mcBoxes.isEmpty() && mcBoxes.first().startsWith(QStringLiteral("This looks like a new installation.")),
             qPrintable(mcBoxes.join(QLatin1Char('\n'))));
}

QTEST_MAIN(tst_simInstallation)
#include "tst_simInstallation.moc"
