// The operator's illumination panel against a controller that records its writes.
#include "core/tcSettings.h"
#include "devices/tcIlluminationCtls.h"
#include "fakeLighting.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// The tests work the panel through its child widgets, found by object name, and watch either its
// brightness signal or the writes tcFakeLighting records. Renaming a widget makes findChild return
// null here. Brightness travels in tenths of a percent: 455 is shown as 45.5.
class tst_illuminationCtls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showingSendsNothing_data();
    void showingSendsNothing();
    void typedBrightness_data();
    void typedBrightness();
    void requestsReachControllerQueued();
    void defaultButton_data();
    void defaultButton();
    void sliderSendsTenths();
    void onOffOnlyShowsEnable();
    void title_data();
    void title();
    void enableFollowsController();
    void stepsCallController();
    void replacedControllerIsDropped();

private:
    QTemporaryDir mcDir;
};

void tst_illuminationCtls::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

// Runs before each data row too, so the "no key" row of defaultButton finds no stored
// Lighting/value.
void tst_illuminationCtls::init()
{
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_illuminationCtls::showingSendsNothing_data()
{
    // The text keeps the tenth while the slider takes the nearest whole percent: 455 gives 45.5
    // and 46, 454 gives 45.4 and 45. The unread value -1 is shown as -0.1, with the slider at 0.
    QTest::addColumn<int>("brightness");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("slider");
    QTest::newRow("455") << 455 << "45.5" << 46;
    QTest::newRow("454") << 454 << "45.4" << 45;
    QTest::newRow("400") << 400 << "40" << 40;
    QTest::newRow("unread") << -1 << "-0.1" << 0;
    QTest::newRow("full") << 1000 << "100" << 100;
}

void tst_illuminationCtls::showingSendsNothing()
{
    QFETCH(int, brightness);
    QFETCH(QString, text);
    QFETCH(int, slider);
    tcIlluminationCtls cPanel;
    // Showing a reading moves the slider, and a slider move normally sends its value. If that were
    // not held back, showing 455 would send 460 and change the light merely by displaying it.
    QSignalSpy cSpy(&cPanel, &tcIlluminationCtls::sig_lightingCtrlBrightness_set);
    cPanel.showBrightness(brightness);
    QCOMPARE(cPanel.findChild<QLineEdit *>(QStringLiteral("lineEdit_brightness"))->text(), text);
    QCOMPARE(cPanel.findChild<QSlider *>(QStringLiteral("verticalSlider_brightness"))->value(), slider);
    QVERIFY(cPanel.findChild<QLabel *>(QStringLiteral("labelSliderVal"))->text().isEmpty());
    QCOMPARE(cSpy.count(), 0);
}

void tst_illuminationCtls::typedBrightness_data()
{
    // Digits past the tenth are cut, not rounded: 45.55 makes 455.5 tenths and 455 is sent. The
    // range is judged on the typed number, so 100.01 is refused although cutting it would give
    // 1000. Qt parses "inf" as a number, so it has to be refused as well.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("sent"); // -1: nothing sent
    QTest::newRow("45.55") << "45.55" << 455;
    QTest::newRow("40") << "40" << 400;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("hundred") << "100" << 1000;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("above 100") << "150" << -1;
    QTest::newRow("just above") << "100.01" << -1;
    QTest::newRow("negative") << "-5" << -1;
    QTest::newRow("not finite") << "inf" << -1;
}

void tst_illuminationCtls::typedBrightness()
{
    QFETCH(QString, typed);
    QFETCH(int, sent);
    tcIlluminationCtls cPanel;
    QSignalSpy cSpy(&cPanel, &tcIlluminationCtls::sig_lightingCtrlBrightness_set);
    auto *pEdit = cPanel.findChild<QLineEdit *>(QStringLiteral("lineEdit_brightness"));
    pEdit->setText(typed);
    // setText does not emit editingFinished, so the test emits it, which also delivers texts a
    // validator might have held back.
    emit pEdit->editingFinished();
    if (sent < 0) {
        QCOMPARE(cSpy.count(), 0);
    } else {
        QCOMPARE(cSpy.count(), 1);
        QCOMPARE(cSpy.at(0).at(0).toInt(), sent);
    }
}

void tst_illuminationCtls::requestsReachControllerQueued()
{
    tcFakeLighting cLighting;
    cLighting.setEnabled(true);
    tcIlluminationCtls cPanel;
    cPanel.setLightingIface(&cLighting);
    auto *pEdit = cPanel.findChild<QLineEdit *>(QStringLiteral("lineEdit_brightness"));
    pEdit->setText(QStringLiteral("45.55"));
    emit pEdit->editingFinished();
    // The request is delivered by the event loop, which has not run since the signal; a direct
    // call would already show here.
    QVERIFY(cLighting.mcWrites.isEmpty()); // queued: not yet
    QTRY_COMPARE(cLighting.mcWrites, QList<int>() << 455);
    pEdit->setText(QStringLiteral("250"));
    emit pEdit->editingFinished();
    // Gives a wrongly sent request the chance to arrive; without it the comparison would pass even
    // if 250 had been queued.
    QCoreApplication::processEvents();
    QCOMPARE(cLighting.mcWrites, QList<int>() << 455);
}

void tst_illuminationCtls::defaultButton_data()
{
    // The stored value is in percent and the signal in tenths: 45.5 sends 455, and a missing key
    // stands for 40 percent. 400.0 lies outside 0 to 100, so nothing is sent rather than a clamped
    // value.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("sent");
    QTest::newRow("no key") << QVariant() << 400;
    QTest::newRow("45.5") << QVariant(45.5) << 455;
    QTest::newRow("out of range") << QVariant(400.0) << -1;
}

void tst_illuminationCtls::defaultButton()
{
    QFETCH(QVariant, value);
    QFETCH(int, sent);
    if (value.isValid())
        tcSettings::getSettings()->setValue(QStringLiteral("Lighting/value"), value);
    tcIlluminationCtls cPanel;
    QSignalSpy cSpy(&cPanel, &tcIlluminationCtls::sig_lightingCtrlBrightness_set);
    // Emitted directly because click() does nothing on a disabled button, and this panel has no
    // controller.
    emit cPanel.findChild<QPushButton *>(QStringLiteral("pushButtonDefaultIllumination"))->clicked(false);
    if (sent < 0) {
        QCOMPARE(cSpy.count(), 0);
    } else {
        QCOMPARE(cSpy.count(), 1);
        QCOMPARE(cSpy.at(0).at(0).toInt(), sent);
    }
}

void tst_illuminationCtls::sliderSendsTenths()
{
    tcIlluminationCtls cPanel;
    QSignalSpy cSpy(&cPanel, &tcIlluminationCtls::sig_lightingCtrlBrightness_set);
    // Unlike showBrightness, a plain change of the slider counts as a request: 37 percent is sent
    // once, as 370.
    cPanel.findChild<QSlider *>(QStringLiteral("verticalSlider_brightness"))->setValue(37);
    QCOMPARE(cSpy.count(), 1);
    QCOMPARE(cSpy.at(0).at(0).toInt(), 370);
    QCOMPARE(cPanel.findChild<QLabel *>(QStringLiteral("labelSliderVal"))->text(), QStringLiteral("37"));
}

void tst_illuminationCtls::onOffOnlyShowsEnable()
{
    tcFakeLighting cLighting(false);
    cLighting.setEnabled(true);
    tcIlluminationCtls cPanel;
    cPanel.setLightingIface(&cLighting);
    // isVisible is true only when the parents are shown too, so without this the enable button
    // would count as hidden.
    cPanel.show();
    auto *pGroup = cPanel.findChild<QGroupBox *>(QStringLiteral("groupBox_brightness"));
    for (QWidget *pChild : pGroup->findChildren<QWidget *>()) {
        const bool bEnable = pChild->objectName() == QLatin1String("pushButtonEnableIllumination");
        QCOMPARE(pChild->isVisible(), bEnable);
    }
}

void tst_illuminationCtls::title_data()
{
    QTest::addColumn<bool>("controller");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("expert");
    QTest::addColumn<QString>("title");
    // The rows rank the reasons: a missing or disabled controller hides a lost connection, which
    // in turn hides the expert mode hint. The group's enabled state follows expert mode alone,
    // even where the title says "Disabled".
    QTest::addColumn<bool>("groupEnabled"); // expert mode given last
    QTest::newRow("no controller") << false << false << true << true << "Disabled" << true;
    QTest::newRow("controller disabled") << true << false << true << true << "Disabled" << true;
    QTest::newRow("disconnected") << true << true << false << true << "Disconnected" << true;
    QTest::newRow("operator") << true << true << true << false << "Expert Mode setting" << false;
    QTest::newRow("expert") << true << true << true << true << "Brightness" << true;
}

void tst_illuminationCtls::title()
{
    QFETCH(bool, controller);
    QFETCH(bool, enabled);
    QFETCH(bool, connected);
    QFETCH(bool, expert);
    QFETCH(QString, title);
    QFETCH(bool, groupEnabled);
    tcFakeLighting cLighting;
    cLighting.setEnabled(enabled);
    tcIlluminationCtls cPanel;
    auto *pGroup = cPanel.findChild<QGroupBox *>(QStringLiteral("groupBox_brightness"));
    QVERIFY(!pGroup->isEnabled());
    cPanel.setLightingIface(controller ? &cLighting : nullptr);
    cPanel.setLightingControllerConnected(connected);
    // Kept as the last of the three calls, since the groupEnabled column holds for this order.
    cPanel.setExpertMode(expert);
    QCOMPARE(pGroup->title(), title);
    QCOMPARE(pGroup->isEnabled(), groupEnabled);
}

void tst_illuminationCtls::enableFollowsController()
{
    tcFakeLighting cLighting;
    cLighting.setEnabled(true);
    // A nonzero brightness makes the output count as on when the panel takes the controller over.
    cLighting.setBrightness(400);
    tcIlluminationCtls cPanel;
    cPanel.setLightingIface(&cLighting);
    auto *pEnable = cPanel.findChild<QPushButton *>(QStringLiteral("pushButtonEnableIllumination"));
    cPanel.show();
    QVERIFY(pEnable->isChecked()); // the output is on

    // No event loop runs before the check, so the button has to follow within this call.
    cLighting.enableOutput(false); // switched by someone else
    QVERIFY(!pEnable->isChecked());
    QVERIFY(!cLighting.isOutputOn());
    cLighting.enableOutput(true);
    QVERIFY(pEnable->isChecked());

    // The button drives the controller.
    cPanel.setLightingControllerConnected(true);
    cPanel.setExpertMode(true);
    // click() works only on an enabled button, hence the connection and expert mode set just
    // before.
    pEnable->click();
    QVERIFY(!cLighting.isOutputOn());
    QVERIFY(!pEnable->isChecked());
}

void tst_illuminationCtls::stepsCallController()
{
    tcFakeLighting cLighting;
    cLighting.setEnabled(true);
    cLighting.setBrightness(400);
    tcIlluminationCtls cPanel;
    cPanel.setLightingIface(&cLighting);
    cPanel.setLightingControllerConnected(true);
    cPanel.setExpertMode(true);
    cPanel.findChild<QToolButton *>(QStringLiteral("toolButton_brightnessUp"))->click();
    cPanel.findChild<QToolButton *>(QStringLiteral("toolButton_brightnessDn"))->click();
    // The fake records a write without changing its brightness, so both steps start from 400.
    QCOMPARE(cLighting.mcWrites, QList<int>() << 401 << 399); // direct calls, one step each way
}

void tst_illuminationCtls::replacedControllerIsDropped()
{
    tcIlluminationCtls cPanel;
    // Held by pointer so that it can be destroyed while the panel still lives.
    auto pOld = std::make_unique<tcFakeLighting>();
    pOld->setEnabled(true);
    cPanel.setLightingIface(pOld.get());
    tcFakeLighting cNew;
    cNew.setEnabled(true);
    cPanel.setLightingIface(&cNew);
    QSignalSpy cSpy(&cPanel, &tcIlluminationCtls::sig_lightingCtrlBrightness_set);
    cPanel.findChild<QSlider *>(QStringLiteral("verticalSlider_brightness"))->setValue(20);
    QTRY_COMPARE(cNew.mcWrites, QList<int>() << 200);
    // A connection left to the old controller would be older than the new one and so deliver
    // first; by the time cNew has its 200, a stray write would be here.
    QVERIFY(pOld->mcWrites.isEmpty());
    pOld.reset();
    cPanel.show(); // a destroyed controller is not touched
    // cNew is declared after the panel and is therefore destroyed before it, so it is taken out
    // first. The click then has no controller to reach; the test passes if nothing crashes.
    cPanel.setLightingIface(nullptr);
    cPanel.findChild<QToolButton *>(QStringLiteral("toolButton_brightnessUp"))->click();
}

QTEST_MAIN(tst_illuminationCtls)
#include "tst_illuminationCtls.moc"
