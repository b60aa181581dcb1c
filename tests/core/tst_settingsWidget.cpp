// Settings-page base (binding by the "settings_key" property, dirty signal, typed load and save)
// and the tabbed-page base (closing keeps the page).
#include "core/tcSettings.h"
#include "core/tcSettingsWidget.h"
#include "core/tcTabbedWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "tnTestFiles.h"

namespace
{
using tnTestFiles::tmpDir;
} // namespace

// The settings cases build the page on the stack and parent each child widget to it, so the
// children die with the page. They bind a child with setupSettingsWidget() first and then change,
// load or save it. The last case works on tcTabbedWidget alone and needs no settings.
class tst_SettingsWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void oneDirtySignalPerChange_data();
    void oneDirtySignalPerChange();
    void unknownWidgetGetsKeyButNoDirty();
    void spinBoxesLoadAndSaveUnderTheBoundKey();
    void comboLoad_data();
    void comboLoad();
    void comboSaveRoundTrip();
    void childWithoutKeyIsSkipped();
    void closedTabbedPageStaysAlive();

private:
    // Replaced by init() before each test, so a key saved by one case is not found by the next.
    tpSettings mpSettings;
};

void tst_SettingsWidget::init()
{
    // QtTest calls init() before every test function and again for every data row. The static
    // counter therefore gives each of them a file of its own, page_1.ini, page_2.ini and so on,
    // within one run.
    static int nCase = 0;
    mpSettings = tcSettings::getSettings(tmpDir() + QStringLiteral("/page_%1.ini").arg(++nCase));
}

void tst_SettingsWidget::oneDirtySignalPerChange_data()
{
    QTest::addColumn<QString>("kind");
    // Both the number of times the widget is changed and the number of signals expected: four
    // typed letters in the line edit must give four signals.
    QTest::addColumn<int>("changes");
    QTest::newRow("spin box") << "spin" << 3;
    QTest::newRow("double spin box") << "double" << 2;
    QTest::newRow("check box") << "check" << 2;
    QTest::newRow("line edit") << "edit" << 4;
    QTest::newRow("combo box") << "combo" << 2;
}

void tst_SettingsWidget::oneDirtySignalPerChange()
{
    QFETCH(QString, kind);
    QFETCH(int, changes);

    tcSettingsWidget cPage(7);
    QCOMPARE(cPage.id(), 7);
    QCOMPARE(cPage.debugName(), QStringLiteral("tcDebugSource"));
    QSignalSpy cDirty(&cPage, &tcSettingsWidget::dirty);
    QWidget *pChild = nullptr;
    // The lambdas copy the raw pointer p, which stays valid after the branch ends because cPage
    // owns the widget.
    std::function<void()> fChange;
    if (kind == QLatin1String("spin")) {
        auto *p = new QSpinBox(&cPage);
        fChange = [p]() { p->stepUp(); };
        pChild = p;
    } else if (kind == QLatin1String("double")) {
        auto *p = new QDoubleSpinBox(&cPage);
        // A spin box stays silent when its value is set to what it already holds. A step of 0.5
        // survives the default two decimals, so 0, 0.5, 1.0 are two real changes.
        fChange = [p]() { p->setValue(p->value() + 0.5); };
        pChild = p;
    } else if (kind == QLatin1String("check")) {
        auto *p = new QCheckBox(&cPage);
        // Each click toggles the box, on and then off, so both directions have to raise the
        // signal.
        fChange = [p]() { QTest::mouseClick(p, Qt::LeftButton, {}, p->rect().center()); };
        pChild = p;
    } else if (kind == QLatin1String("edit")) {
        auto *p = new QLineEdit(&cPage);
        fChange = [p]() { QTest::keyClicks(p, QStringLiteral("a")); };
        pChild = p;
    } else {
        auto *p = new QComboBox(&cPage);
        p->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Filling the empty box selected index 0, so two changes give 1 and 2. The modulo would
        // wrap a third one to 0, which is still a change.
        fChange = [p]() { p->setCurrentIndex((p->currentIndex() + 1) % p->count()); };
        pChild = p;
    }
    // Binding comes after the combo box is filled, because adding the first item moves its index
    // from -1 to 0 and could count as a change of its own.
    cPage.setupSettingsWidget(pChild, "someKey");
    QCOMPARE(pChild->property("settings_key").toString(), QStringLiteral("someKey"));
    cPage.show();
    for (int n = 0; n < changes; ++n)
        fChange();
    // An exact count matters: a spin box announces one change both as a number and as text, and a
    // page listening to both would signal twice.
    QCOMPARE(cDirty.count(), changes);
    // value(0) gives an invalid variant if the signal had no argument, which reads as false and
    // fails the comparison instead of going out of range.
    for (const QList<QVariant> &rArgs : cDirty)
        QCOMPARE(rArgs.value(0).toBool(), true);
}

void tst_SettingsWidget::unknownWidgetGetsKeyButNoDirty()
{
    tcSettingsWidget cPage(0);
    auto *pSlider = new QSlider(&cPage);
    QSignalSpy cDirty(&cPage, &tcSettingsWidget::dirty);
    // The expectation has to be registered before the call. QtTest compares the whole text,
    // including the doubled function name and the two blanks before the class name, and fails the
    // test if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "tcSettingsWidget::setupSettingsWidget tcSettingsWidget::setupSettingsWidget "
                                       ":Don't know how to deal with  QSlider");
    cPage.setupSettingsWidget(pSlider, "slider");
    QCOMPARE(pSlider->property("settings_key").toString(), QStringLiteral("slider"));
    // The slider starts at 0 in its default range of 0 to 99, so this really moves it to 10.
    // Without a real change, the zero count below would prove nothing.
    pSlider->setValue(pSlider->value() + 10);
    QCOMPARE(cDirty.count(), 0);
}

void tst_SettingsWidget::spinBoxesLoadAndSaveUnderTheBoundKey()
{
    tcSettingsWidget cPage(0);
    auto *pSpin = new QSpinBox(&cPage);
    // The default range of 0 to 99 would turn the -17 stored further down into 0.
    pSpin->setRange(-1000, 1000);
    auto *pDouble = new QDoubleSpinBox(&cPage);
    pDouble->setDecimals(3);
    cPage.setupSettingsWidget(pSpin, "count");
    cPage.setupSettingsWidget(pDouble, "gainTrim");

    // The page uses the bound key relative to the open group, so the caller decides the place:
    // "count" becomes "zar/count".
    mpSettings->beginGroup(QStringLiteral("zar"));
    cPage.loadSettings(pSpin, mpSettings, 42); // missing: the default
    cPage.loadSettings(pDouble, mpSettings, 1.25);
    QCOMPARE(pSpin->value(), 42);
    QCOMPARE(pDouble->value(), 1.25);

    pSpin->setValue(-17);
    pDouble->setValue(3.5);
    cPage.saveSettings(pSpin, mpSettings);
    cPage.saveSettings(pDouble, mpSettings);
    mpSettings->endGroup();
    // QSettings may keep writes in memory. sync() puts them into the file before the second object
    // opens it by name.
    mpSettings->sync();

    QSettings cReader(mpSettings->fileName(), QSettings::IniFormat);
    QCOMPARE(cReader.value(QStringLiteral("zar/count")).toInt(), -17);
    QCOMPARE(cReader.value(QStringLiteral("zar/gainTrim")).toDouble(), 3.5);

    // The property is the binding: another key reads another value.
    mpSettings->setValue(QStringLiteral("zar/other"), 99);
    pSpin->setProperty("settings_key", QStringLiteral("other"));
    mpSettings->beginGroup(QStringLiteral("zar"));
    // "zar/count" still holds -17 and the default is 0, so 99 can only come from the key set a
    // moment ago.
    cPage.loadSettings(pSpin, mpSettings, 0);
    mpSettings->endGroup();
    QCOMPARE(pSpin->value(), 99);
}

void tst_SettingsWidget::comboLoad_data()
{
    QTest::addColumn<bool>("withData");
    // An invalid variant means that the key is not written at all, so the load falls back to its
    // default.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expectedIndex");

    QTest::newRow("data 20") << true << QVariant(20) << 1;
    QTest::newRow("data 20 stored as text") << true << QVariant(QStringLiteral("20")) << 1;
    // A stored value that matches no item clears the selection to -1. The box neither keeps index
    // 0 nor takes the default.
    QTest::newRow("data 25") << true << QVariant(25) << -1;
    QTest::newRow("text") << false << QVariant(QStringLiteral("Gardasoft")) << 1;
    QTest::newRow("unknown text") << false << QVariant(QStringLiteral("Nobody")) << -1;
    // Texts are matched with regard to case.
    QTest::newRow("text differing in case") << false << QVariant(QStringLiteral("gardasoft")) << -1;
    // For items without data, a stored text that looks like a number is still matched with the
    // visible text, here the third item.
    QTest::newRow("number text without data") << false << QVariant(QStringLiteral("9600")) << 2;
    QTest::newRow("missing, default 30") << true << QVariant() << 2;
}

void tst_SettingsWidget::comboLoad()
{
    QFETCH(bool, withData);
    QFETCH(QVariant, stored);
    QFETCH(int, expectedIndex);

    tcSettingsWidget cPage(0);
    auto *pCombo = new QComboBox(&cPage);
    if (withData) {
        pCombo->addItem(QStringLiteral("ten"), 10);
        pCombo->addItem(QStringLiteral("twenty"), 20);
        pCombo->addItem(QStringLiteral("thirty"), 30);
    } else {
        pCombo->addItems({QStringLiteral("AdvIllum"), QStringLiteral("Gardasoft"), QStringLiteral("9600")});
    }
    cPage.setupSettingsWidget(pCombo, "choice");
    if (stored.isValid())
        mpSettings->setValue(QStringLiteral("choice"), stored);
    // The default 30 is passed in every row but decides only the missing one, where it selects
    // "thirty" at index 2. In the row "data 25" the stored value wins, so the result is -1 and not
    // 2.
    cPage.loadSettings(pCombo, mpSettings, 30);
    QCOMPARE(pCombo->currentIndex(), expectedIndex);
}

void tst_SettingsWidget::comboSaveRoundTrip()
{
    tcSettingsWidget cPage(0);
    auto *pData = new QComboBox(&cPage);
    pData->addItem(QStringLiteral("ten"), 10);
    pData->addItem(QStringLiteral("twenty"), 20);
    auto *pText = new QComboBox(&cPage);
    pText->addItems({QStringLiteral("4800"), QStringLiteral("9600")});
    cPage.setupSettingsWidget(pData, "withData");
    cPage.setupSettingsWidget(pText, "baud");
    pData->setCurrentIndex(1);
    pText->setCurrentIndex(1);
    cPage.saveSettings(pData, mpSettings);
    cPage.saveSettings(pText, mpSettings);
    mpSettings->sync();
    QSettings cReader(mpSettings->fileName(), QSettings::IniFormat);
    // An item with data is saved by that data, so the file holds 20 and not "twenty". An item
    // without data is saved by its text.
    QCOMPARE(cReader.value(QStringLiteral("withData")).toString(), QStringLiteral("20"));
    QCOMPARE(cReader.value(QStringLiteral("baud")).toString(), QStringLiteral("9600"));

    // Both boxes leave index 1 first, so that finding it again below can only be the work of the
    // load.
    pData->setCurrentIndex(0);
    pText->setCurrentIndex(0);
    cPage.loadSettings(pData, mpSettings, 0);
    cPage.loadSettings(pText, mpSettings, QString());
    QCOMPARE(pData->currentIndex(), 1);
    QCOMPARE(pText->currentIndex(), 1);
}

void tst_SettingsWidget::childWithoutKeyIsSkipped()
{
    tcSettingsWidget cPage(0);
    auto *pSpin = new QSpinBox(&cPage);
    // A value unlike the default 9 passed to the load below, so that a load which went ahead
    // without a key would show.
    pSpin->setValue(5);
    QTest::ignoreMessage(QtWarningMsg, "tcSettingsWidget::saveSettings tcSettingsWidget::saveSettings : QSpinBox "
                                       "does not have a settings_key property");
    cPage.saveSettings(pSpin, mpSettings);
    QVERIFY(mpSettings->allKeys().isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "tcSettingsWidget::loadSettings tcSettingsWidget::loadSettings : QSpinBox "
                                       "does not have a settings_key property");
    cPage.loadSettings(pSpin, mpSettings, 9);
    QCOMPARE(pSpin->value(), 5);
}

void tst_SettingsWidget::closedTabbedPageStaysAlive()
{
    // A page docked in a tab and the same page floating as a window.
    QTabWidget cTabs;
    // QPointer becomes null when the page is destroyed, so the later check can detect a deletion
    // without touching freed memory.
    QPointer<tcTabbedWidget> pPage = new tcTabbedWidget;
    cTabs.addTab(pPage, QStringLiteral("Work request"));
    cTabs.show();
    QSignalSpy cClosed(pPage.data(), &tcTabbedWidget::closed);
    // close() returns false when the widget refuses its close event. The page announces the
    // request through closed(), with itself as the argument, and leaves the rest to the receiver.
    QVERIFY(!pPage->close());
    QCOMPARE(cClosed.count(), 1);
    QCOMPARE(cClosed.first().first().value<QWidget *>(), static_cast<QWidget *>(pPage.data()));

    // This takes the page out of the tabs and makes it a hidden top-level window, so it needs
    // show() again and the test now has to delete it.
    pPage->setParent(nullptr);
    pPage->setAttribute(Qt::WA_DeleteOnClose); // even so, a refused close deletes nothing
    pPage->show();
    QVERIFY(QTest::qWaitForWindowExposed(pPage));
    QVERIFY(!pPage->close());
    // Delete-on-close works through a deferred deletion that waits for the event loop. Forcing
    // those events here makes a wrongly scheduled deletion happen before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pPage);
    QVERIFY(pPage->isVisible());
    QCOMPARE(cClosed.count(), 2);
    delete pPage.data();
}

QTEST_MAIN(tst_SettingsWidget)
#include "tst_settingsWidget.moc"
