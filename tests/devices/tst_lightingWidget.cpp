// The lighting settings page: loading, what a save writes (and what it leaves alone), the audit event.
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "core/tcStoredNotes.h"
#include "devices/tcLightingWidget.h"
#include "fakeLighting.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Drives the lighting page through its child controls, found by object name, against a temporary
// settings file and a temporary audit log. A test seeds keys with store() before it builds the
// page, since the page takes its values while it is constructed. It then changes controls, calls
// writeSettings() and checks the outcome through stored(), fileHash() or auditText(), which go to
// the files and not to the page. init() deletes the settings and empties the log before each test,
// so a key that a test does not seed is absent from the file.
class tst_lightingWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void loadShowsStoredValues_data();
    void loadShowsStoredValues();
    void untouchedPageWritesNothing();
    void illuminationChangeIsAudited();
    void ratingClampedAndWrittenBack();
    void expertOnlyEnabledAndConfigButton_data();
    void expertOnlyEnabledAndConfigButton();
    void absentPortKeptUnlessChanged();
    void switchingControllerMarksDirtyAndWritesItsGroup();
    void unknownControllerSelectsNothing();

private:
    void store(const QString &arKey, const QVariant &arValue);
    QVariant stored(const QString &arKey);
    QByteArray fileHash();
    QString auditText();

    QTemporaryDir mcDir;
};

void tst_lightingWidget::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // The path is set once, before a page or store() asks for settings, so that the tests work in
    // the temporary directory and leave the user's own settings alone.
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_lightingWidget::init()
{
    // The result is ignored because the file need not exist, for instance before the first test.
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    const QString cAudit = mcDir.filePath(QStringLiteral("audit.log"));
    QFile::remove(cAudit);
    QFile cFile(cAudit);
    QVERIFY(cFile.open(QIODevice::WriteOnly)); // an existing file gets no "audit log changed" line
    cFile.close();
    tcEventLog::instance()->setFileName(cAudit);
}

void tst_lightingWidget::store(const QString &arKey, const QVariant &arValue)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(arKey, arValue);
    // Writes the value out now instead of at a later pass of the event loop, so the file is
    // settled before a page is built or a hash is taken.
    pSettings->sync();
}

QVariant tst_lightingWidget::stored(const QString &arKey)
{
    // An independent reader of the file.
    QSettings cFile(mcDir.filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
    // An absent key gives an invalid QVariant, which converts to an empty string, 0 or false. A
    // test that must tell "not written" from "written empty" has to ask isValid().
    return cFile.value(arKey);
}

QByteArray tst_lightingWidget::fileHash()
{
    // Flushes pending changes first. Without this, a value the page had set but not yet written
    // out would not show in the hash.
    tcSettings::getSettings()->sync();
    QFile cFile(mcDir.filePath(QStringLiteral("qel.ini")));
    if (!cFile.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(cFile.readAll(), QCryptographicHash::Sha256);
}

QString tst_lightingWidget::auditText()
{
    // Event 1 of the first audit file may land here late; only the page's events count.
    QFile cFile(mcDir.filePath(QStringLiteral("audit.log")));
    if (!cFile.open(QIODevice::ReadOnly))
        return QString();
    // Dropping empty parts removes the piece after the final newline, so the number of lines
    // equals the number of log entries.
    const QStringList cLines = QString::fromUtf8(cFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // filter() keeps lines that contain ",15," anywhere; 15 is the field that the illumination
    // event carries between its commas. With no match the result is an empty string, which the
    // tests read as "no event".
    return cLines.filter(QStringLiteral(",15,")).join(QLatin1Char('\n'));
}

void tst_lightingWidget::loadShowsStoredValues_data()
{
    QTest::addColumn<QString>("controller");
    QTest::addColumn<bool>("gardasoft");
    QTest::addColumn<bool>("advIllum");
    QTest::addColumn<bool>("mcc");
    QTest::addColumn<bool>("misc");
    // The four flags are the expected visibility of the group boxes. The misc box goes with the
    // first two controllers and is hidden for MCCGpio.
    QTest::newRow("Gardasoft") << "Gardasoft" << true << false << false << true;
    QTest::newRow("AdvIllum") << "AdvIllum" << false << true << false << true;
    QTest::newRow("MCCGpio") << "MCCGpio" << false << false << true << false;
}

void tst_lightingWidget::loadShowsStoredValues()
{
    QFETCH(QString, controller);
    QFETCH(bool, gardasoft);
    QFETCH(bool, advIllum);
    QFETCH(bool, mcc);
    QFETCH(bool, misc);
    store(QStringLiteral("Lighting/Controller"), controller);
    store(QStringLiteral("Lighting/enabled"), true);
    store(QStringLiteral("Lighting/value"), 45.5);
    // The keys of several controllers are seeded on every row, so the visible boxes must follow
    // from Lighting/Controller and not from which groups happen to have values.
    store(QStringLiteral("LightingGardasoft/IP"), QStringLiteral("192.168.10.20"));
    store(QStringLiteral("LightingGardasoft/CurrentRating"), 200);
    store(QStringLiteral("LightingMCCGpio/port"), 5);
    // The board number belongs to the temperature recorder's group. The lighting page just
    // displays it, here as "(2)" in the label.
    store(QStringLiteral("csTempRec/unitNum"), 2);

    tcLightingWidget cPage(nullptr, true);
    // isVisible() is false for a child of a hidden window, so without show() the visibility checks
    // below could not see a box as visible.
    cPage.show();
    auto *pCtrl = cPage.findChild<QComboBox *>(QStringLiteral("comboBox_ctrl"));
    // The stored name is held as item data, so the comparison does not depend on the label the
    // user reads.
    QCOMPARE(pCtrl->currentData().toString(), controller);
    QCOMPARE(cPage.findChild<QGroupBox *>(QStringLiteral("groupBox_gardasoft"))->isVisible(), gardasoft);
    QCOMPARE(cPage.findChild<QGroupBox *>(QStringLiteral("groupBox_advIllumination"))->isVisible(), advIllum);
    QCOMPARE(cPage.findChild<QGroupBox *>(QStringLiteral("groupBox_Mcc"))->isVisible(), mcc);
    QCOMPARE(cPage.findChild<QGroupBox *>(QStringLiteral("groupBoxMisc"))->isVisible(), misc);
    QVERIFY(cPage.findChild<QGroupBox *>(QStringLiteral("groupBox_enable"))->isChecked());
    QCOMPARE(cPage.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxDefaultIllumination"))->value(), 45.5);
    if (controller == QLatin1String("Gardasoft")) {
        QCOMPARE(cPage.findChild<QLineEdit *>(QStringLiteral("lineEdit_gardasoftIPaddr"))->text(),
                 QStringLiteral("192.168.10.20"));
        QCOMPARE(cPage.findChild<QSpinBox *>(QStringLiteral("spinBox_gardasoftCurrentRating"))->value(), 200);
    }
    if (controller == QLatin1String("MCCGpio"))
        QCOMPARE(cPage.findChild<QSpinBox *>(QStringLiteral("spinBox_MccPort"))->value(), 5);
    QCOMPARE(cPage.findChild<QLabel *>(QStringLiteral("labelMccBoardId"))->text(),
             QStringLiteral("board Number (2) configured on Temperature Monitor Tab"));
    // Filling the controls changes their values, and those changes must not count as edits by the
    // user.
    QVERIFY(!cPage.mbDirty);
}

void tst_lightingWidget::untouchedPageWritesNothing()
{
    store(QStringLiteral("Lighting/Controller"), QStringLiteral("Gardasoft"));
    store(QStringLiteral("Lighting/value"), 40.0);
    const QByteArray cBefore = fileHash();
    {
        // The page lives in its own block so that its destructor has run before the second hash; a
        // write on closing would be caught as well.
        tcLightingWidget cPage(nullptr, true);
        QVERIFY(!cPage.mbDirty); // the dialog would not call writeSettings
    }
    QCOMPARE(fileHash(), cBefore);
    QVERIFY(auditText().isEmpty());
}

void tst_lightingWidget::illuminationChangeIsAudited()
{
    store(QStringLiteral("Lighting/value"), 40.0);
    // Built outside expert mode: the default illumination can be changed and saved there too.
    tcLightingWidget cPage(nullptr, false);
    // A value set from code emits the same change signal as typing, which is what marks the page
    // dirty.
    cPage.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxDefaultIllumination"))->setValue(45.5);
    QVERIFY(cPage.mbDirty);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("Lighting/value")).toDouble(), 45.5);
    const QStringList cLines = auditText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(cLines.size(), 1);
    // The old value comes from the file and the new one from the spin box. Both are printed
    // without padding, so 40.0 reads "40" and 45.5 stays "45.5".
    QVERIFY2(cLines.first().endsWith(QStringLiteral(",15,Illumination changed - Illumination setting Changed from 40 to 45.5")),
             qPrintable(cLines.first()));

    // The same value again: no event.
    cPage.writeSettings();
    // After the first save the file already holds 45.5, so old and new agree and the count stays
    // at 1.
    QCOMPARE(auditText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1);
}

void tst_lightingWidget::ratingClampedAndWrittenBack()
{
    store(QStringLiteral("Lighting/Controller"), QStringLiteral("Gardasoft"));
    store(QStringLiteral("LightingGardasoft/CurrentRating"), 500);
    tcLightingWidget cPage(nullptr, true);
    auto *pRating = cPage.findChild<QSpinBox *>(QStringLiteral("spinBox_gardasoftCurrentRating"));
    // The stored 500 is above the limit and comes out as 350 on loading.
    QCOMPARE(pRating->value(), 350);
    QVERIFY(pRating->isReadOnly());
    // Nothing was edited. A save writes what the page shows, so the limited 350 replaces the 500
    // in the file.
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("LightingGardasoft/CurrentRating")).toInt(), 350);
    // An empty address is stored empty, not as the mask's separators.
    QCOMPARE(stored(QStringLiteral("LightingGardasoft/IP")).toString(), QString());
}

void tst_lightingWidget::expertOnlyEnabledAndConfigButton_data()
{
    QTest::addColumn<bool>("expert");
    QTest::newRow("expert") << true;
    QTest::newRow("operator") << false;
}

void tst_lightingWidget::expertOnlyEnabledAndConfigButton()
{
    QFETCH(bool, expert);
    // Starts from false, so that a true found at the end can only come from the save.
    store(QStringLiteral("Lighting/enabled"), false);
    tcFakeLighting cLighting(true, true);
    tcLightingWidget cPage(&cLighting, expert);
    cPage.show();
    auto *pEnable = cPage.findChild<QGroupBox *>(QStringLiteral("groupBox_enable"));
    QCOMPARE(pEnable->isEnabled(), expert);
    auto *pConfig = cPage.findChild<QToolButton *>(QStringLiteral("toolButtonConfig"));
    // The vendor program's action is not even attached outside expert mode.
    QCOMPARE(pConfig->isVisible(), expert);
    QCOMPARE(pConfig->defaultAction() == cLighting.deviceAction(), expert);

    // A disabled group box refuses the user but not setChecked(). The operator row therefore tests
    // writeSettings() itself: the box is checked, yet the stored value must stay false.
    pEnable->setChecked(true);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("Lighting/enabled")).toBool(), expert);
}

void tst_lightingWidget::absentPortKeptUnlessChanged()
{
    store(QStringLiteral("Lighting/Controller"), QStringLiteral("AdvIllum"));
    store(QStringLiteral("LightingAdvIllum/port"), QStringLiteral("ttyNOTHERE7"));
    {
        tcLightingWidget cPage(nullptr, true);
        auto *pPort = cPage.findChild<QComboBox *>(QStringLiteral("comboBox_advIllumPort"));
        // Not listed on this machine, still the current choice.
        QCOMPARE(pPort->currentData().toString(), QStringLiteral("ttyNOTHERE7"));
        QCOMPARE(pPort->currentText(), QStringLiteral("ttyNOTHERE7 (not listed)"));
        QCOMPARE(pPort->itemText(0), QStringLiteral("Select a COM port"));
        // Changes an unrelated field, so the save happens for another reason than the port. The
        // port must come back as the bare name, without the "(not listed)" of its label.
        cPage.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxDefaultIllumination"))->setValue(50.0);
        cPage.writeSettings();
    }
    QCOMPARE(stored(QStringLiteral("LightingAdvIllum/port")).toString(), QStringLiteral("ttyNOTHERE7"));

    // Choosing "Select a COM port" on purpose clears it.
    tcLightingWidget cPage(nullptr, true);
    auto *pPort = cPage.findChild<QComboBox *>(QStringLiteral("comboBox_advIllumPort"));
    pPort->addItem(QStringLiteral("ttyX:test"), QStringLiteral("ttyX"));
    pPort->setCurrentIndex(1);
    // Moving from entry 1 to entry 0 is a real change of index and emits a signal; setting the
    // index it already has would emit none. Entry 0 stands for no port, so an empty string is
    // stored.
    pPort->setCurrentIndex(0);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("LightingAdvIllum/port")).toString(), QString());
}

void tst_lightingWidget::switchingControllerMarksDirtyAndWritesItsGroup()
{
    store(QStringLiteral("Lighting/Controller"), QStringLiteral("Gardasoft"));
    store(QStringLiteral("LightingGardasoft/IP"), QStringLiteral("10.0.0.5"));
    tcLightingWidget cPage(nullptr, true);
    auto *pCtrl = cPage.findChild<QComboBox *>(QStringLiteral("comboBox_ctrl"));
    // Looked up by item data, so the order of the list may change without touching the test.
    pCtrl->setCurrentIndex(pCtrl->findData(QStringLiteral("MCCGpio")));
    QVERIFY(cPage.mbDirty);
    cPage.findChild<QSpinBox *>(QStringLiteral("spinBox_MccPort"))->setValue(3);
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("Lighting/Controller")).toString(), QStringLiteral("MCCGpio"));
    QCOMPARE(stored(QStringLiteral("LightingMCCGpio/port")).toInt(), 3);
    // The group of the controller that was left keeps its address, so switching back later finds
    // it again.
    QCOMPARE(stored(QStringLiteral("LightingGardasoft/IP")).toString(), QStringLiteral("10.0.0.5"));
}

void tst_lightingWidget::unknownControllerSelectsNothing()
{
    store(QStringLiteral("Lighting/Controller"), QStringLiteral("gardasoft")); // case matters
    tcLightingWidget cPage(nullptr, true);
    auto *pCtrl = cPage.findChild<QComboBox *>(QStringLiteral("comboBox_ctrl"));
    // The lookup is exact, so "gardasoft" does not match "Gardasoft" and the list is left with no
    // current entry, index -1.
    QCOMPARE(pCtrl->currentIndex(), -1);
    QVERIFY(!cPage.mbDirty);
    // Said on the list; writing keeps the stored name rather than replacing it with nothing.
    QVERIFY(cPage.storedNotes()->text(pCtrl).contains(QStringLiteral("\"gardasoft\"")));
    // The note is kept per control and repeated as its tooltip; both have to appear and disappear
    // together.
    QCOMPARE(pCtrl->toolTip(), cPage.storedNotes()->text(pCtrl));
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("Lighting/Controller")).toString(), QStringLiteral("gardasoft"));
    QVERIFY(!stored(QStringLiteral("Lighting/ControllerInitFile")).isValid()); // no group of its own written
    // A choice made: the note goes, the choice is written.
    pCtrl->setCurrentIndex(pCtrl->findData(QStringLiteral("Gardasoft")));
    QVERIFY(cPage.storedNotes()->texts().isEmpty());
    QVERIFY(pCtrl->toolTip().isEmpty());
    cPage.writeSettings();
    QCOMPARE(stored(QStringLiteral("Lighting/Controller")).toString(), QStringLiteral("Gardasoft"));
}

// The page is a widget, so the generated main() has to create a QApplication. The .moc include
// after it is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_lightingWidget)
#include "tst_lightingWidget.moc"
