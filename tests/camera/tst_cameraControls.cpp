// The camera's windows against the simulated camera: the attribute browser (tree, types, limits, reads,
// writes refused by the camera or outside expert mode, the report), the settings page (scan, audit events)
// and the record and playback window (camera modes, recording and playing a folder).
#include "camera/tcCamInterface.h"
#include "camera/tcCameraControls.h"
#include "camera/tcCameraSettings.h"
#include "camera/tcPlaybackControls.h"
#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcReportForm.h"
#include "core/tcSettings.h"
#include "platform/camera/tnImaqdx.h"
#include "tcSimThread.h"
#include "tnSimCamera.h"

#include <QDeadlineTimer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace
{
// The "::" separators are the levels of the browser's tree, so findPath can follow this name down
// to its item. The attribute holds the same exposure that setExposure and getExposure handle,
// which is why writes() can check it from both sides.
const QString cExposureAbs = QStringLiteral("CameraAttributes::AcquisitionTrigger::ExposureTimeAbs");

// Goes down one tree level for each "::" part and compares the part with the whole text of column
// 0. For cExposureAbs that is CameraAttributes at the top, AcquisitionTrigger below it, then
// ExposureTimeAbs. The first part without a match gives null, so a half-found path never returns
// its group item.
QTreeWidgetItem *findPath(QTreeWidget *apTree, const QString &arName)
{
    QTreeWidgetItem *pItem = nullptr;
    for (const QString &rPart : arName.split(QStringLiteral("::"))) {
        QTreeWidgetItem *pFound = nullptr;
        // pItem is null just for the first part, where the tree's top-level items are searched;
        // later parts look among the children of the item found before.
        const int nCount = pItem ? pItem->childCount() : apTree->topLevelItemCount();
        for (int i = 0; i < nCount && !pFound; ++i) {
            QTreeWidgetItem *pChild = pItem ? pItem->child(i) : apTree->topLevelItem(i);
            if (pChild->text(0) == rPart)
                pFound = pChild;
        }
        if (!pFound)
            return nullptr;
        pItem = pFound;
    }
    return pItem;
}

// Returns the message part of each log line that belongs to anEvent, in file order. A file that
// can't be opened gives the same empty list as a log without that event, so a caller expecting no
// events must first know that the log is being written.
QStringList auditLines(const QString &arPath, int anEvent)
{
    QFile cFile(arPath);
    QStringList cLines;
    if (!cFile.open(QIODevice::ReadOnly))
        return cLines;
    // The mark holds both the event's number and its name. The comma in front keeps a short number
    // from matching the end of a longer one: ",12," is not found in ",112,".
    const QString cMark = QStringLiteral(",%1,%2 - ").arg(anEvent).arg(tcEventLog::eventName(anEvent));
    for (const QString &rLine : QString::fromUtf8(cFile.readAll()).split(QLatin1Char('\n')))
        if (rLine.contains(cMark))
            cLines << rLine.mid(rLine.indexOf(cMark) + cMark.size());
    return cLines;
}
} // namespace

// The tests share one simulated camera and one attribute browser, since connecting and reading the
// attributes take time. A test may therefore find settings left by the one before it; init()
// resets expert mode and exposure, and a test that depends on another attribute sets it itself.
class tst_cameraControls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void attributeTree_data();
    void attributeTree();
    void writes_data();
    void writes();
    void commandNeedsExpert();
    void report();
    void settingsScan();
    void settingsAudit_data();
    void settingsAudit();
    void playbackModes();
    void cancelledFolderKeepsMode();
    void recordThenPlay();

private:
    tcCameraControls *openBrowser();
    QTemporaryDir mcDir;
    // Declared before mpCamera so that it is destroyed after it: members go in reverse order, and
    // the camera must not outlive the simulator it is connected to.
    tcSimThread mcSim;
    std::unique_ptr<tcCamInterface> mpCamera;
    // Becomes null by itself when the browser window is deleted, which makes openBrowser() ask for
    // a new one instead of returning a dangling pointer.
    QPointer<tcCameraControls> mpBrowser;
};

// Connects the camera to the simulator once for the whole run. If a check fails here, Qt Test
// skips the test functions, so they can rely on mpCamera being connected.
void tst_cameraControls::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mpCamera.reset(new tcCamInterface);
    QString cError;
    QVERIFY2(tnTest::connectSimCamera(mcSim, *mpCamera, mcDir.path(), cError), qPrintable(cError));
    // Keeps the audit events of the tests inside the temporary folder; settingsAudit() later moves
    // the log to a file for each of its rows.
    tcEventLog::instance()->setFileName(mcDir.filePath(QStringLiteral("audit.log")));
}

void tst_cameraControls::cleanupTestCase()
{
    // The order matters: the browser works on the camera, and the camera talks to the simulator,
    // so each goes before what it depends on. If no test opened the browser the pointer is null
    // and the delete does nothing.
    delete mpBrowser;
    mpCamera.reset();
    mcSim.stopInstrument();
}

// Runs before each test function and also before each data row. It undoes the expert mode and
// exposure that writes() changes, and 500 is the starting value that the tables of attributeTree()
// and writes() count on.
void tst_cameraControls::init()
{
    tcPlatformData::instance()->setExpertMode(true);
    mpCamera->setExposure(500);
}

// Returns the open browser, or opens one and waits up to 20 seconds for it. The result is null if
// no window has appeared by then.
tcCameraControls *tst_cameraControls::openBrowser()
{
    if (!mpBrowser) {
        mpCamera->showControls(nullptr);
        // It opens once the camera's attributes are read on the camera's own thread.
        QDeadlineTimer cDeadline(20000);
        // The window has to be created on this thread, so the wait must keep handling events; a
        // plain sleep would hold up the very thing it waits for.
        while (!mpBrowser && !cDeadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // showControls() is not asked for a pointer here, so the window is picked out of the
            // application's top-level widgets by its type.
            for (QWidget *pWidget : QApplication::topLevelWidgets())
                if (auto *pBrowser = qobject_cast<tcCameraControls *>(pWidget))
                    mpBrowser = pBrowser;
        }
    }
    return mpBrowser;
}

// Each row gives an attribute, the type text, the text in the tree's value column, the editor page
// that must come up, and the minimum, maximum and increment. An empty limits list means that the
// limits box must be hidden.
void tst_cameraControls::attributeTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("limits");
    // The value 500 comes from init(). Limits are compared as text, so the same maximum reads
    // "1e+06" for the floating point attribute and "1000000" for the 64 bit integer in the next
    // row.
    QTest::newRow("float") << QStringLiteral("CameraAttributes::AcquisitionControl::ExposureTime")
                           << QStringLiteral("Floating point value") << QStringLiteral("500") << QStringLiteral("pageEdit")
                           << QStringList{QStringLiteral("10"), QStringLiteral("1e+06"), QStringLiteral("0")};
    QTest::newRow("int64") << cExposureAbs << QStringLiteral("64 bit integer") << QStringLiteral("500")
                           << QStringLiteral("pageEdit")
                           << QStringList{QStringLiteral("10"), QStringLiteral("1000000"), QStringLiteral("1")};
    QTest::newRow("enumeration") << QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto")
                                 << QStringLiteral("Enumeration") << QStringLiteral("Off") << QStringLiteral("pageEnum")
                                 << QStringList();
    QTest::newRow("boolean") << QStringLiteral("CameraAttributes::ImageFormatControl::ReverseX") << QStringLiteral("Boolean")
                             << QStringLiteral("F") << QStringLiteral("pageBool") << QStringList();
    QTest::newRow("string") << QStringLiteral("CameraAttributes::DeviceInformation::DeviceModelName")
                            << QStringLiteral("String") << QStringLiteral("KV-2448M") << QStringLiteral("pageEdit")
                            << QStringList();
    // A command has no value, so its text in the tree stays empty and it gets a page of its own.
    QTest::newRow("command") << QStringLiteral("CameraAttributes::UserSetControl::UserSetLoad") << QStringLiteral("Command")
                             << QString() << QStringLiteral("pageCmd") << QStringList();
    // An attribute that can't be read still appears with its type and edit page, but with an empty
    // value and limits of 0.
    QTest::newRow("unreadable") << QStringLiteral("CameraAttributes::ChunkDataControl::ChunkTimestamp")
                                << QStringLiteral("64 bit integer") << QString() << QStringLiteral("pageEdit")
                                << QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
}

// Finds the row's attribute in the tree, waits for its value, then selects it and checks what the
// panel shows for its type.
void tst_cameraControls::attributeTree()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QString, page);
    QFETCH(QStringList, limits);
    // The enumeration row expects "Off", so the attribute is put in that state whatever ran
    // before.
    mpCamera->SetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto"), 0u);
    tcCameraControls *pBrowser = openBrowser();
    QVERIFY(pBrowser);
    QVERIFY(pBrowser->windowTitle().endsWith(QStringLiteral("Camera Settings...")));
    auto *pTree = pBrowser->findChild<QTreeWidget *>(QStringLiteral("treeWidgetAttrs"));
    QTreeWidgetItem *pItem = findPath(pTree, name);
    QVERIFY2(pItem, qPrintable(name));
    QVERIFY(pItem->data(0, Qt::UserRole).toInt() >= 0);
    // Group items carry -1 and attributes a number from 0 up. The -1 has to be stored on purpose,
    // because a role without data would read as 0 and look like an attribute.
    QCOMPARE(pItem->parent()->data(0, Qt::UserRole).toInt(), -1);
    // Values and limits are read on the camera's own thread: they show once it has answered.
    pTree->expandAll();
    QTRY_COMPARE(pItem->text(1), value);
    pTree->setCurrentItem(pItem);
    // Type and page must be right as soon as the item is selected, so they are compared at once;
    // the limits below come from the camera and are waited for.
    QCOMPARE(pBrowser->findChild<QLabel *>(QStringLiteral("labelAttrType"))->text(), type);
    QCOMPARE(pBrowser->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget()->objectName(), page);
    auto *pLimits = pBrowser->findChild<QGroupBox *>(QStringLiteral("groupBoxLimits"));
    // isHidden() tells whether the box itself was hidden, whereas isVisible() would also depend on
    // its parents being on screen.
    QCOMPARE(!pLimits->isHidden(), !limits.isEmpty());
    if (!limits.isEmpty()) {
        QTRY_COMPARE(pBrowser->findChild<QLabel *>(QStringLiteral("labelMin"))->text(), limits.at(0));
        QTRY_COMPARE(pBrowser->findChild<QLabel *>(QStringLiteral("labelMax"))->text(), limits.at(1));
        QTRY_COMPARE(pBrowser->findChild<QLabel *>(QStringLiteral("labelInc"))->text(), limits.at(2));
    }
    // There is nothing to get or set on a command; commandNeedsExpert() runs one through the
    // execute button.
    if (type == QLatin1String("Command")) {
        QVERIFY(!pBrowser->findChild<QPushButton *>(QStringLiteral("pushButtonGet"))->isEnabled());
        QVERIFY(!pBrowser->findChild<QPushButton *>(QStringLiteral("pushButtonSet"))->isEnabled());
    }
}

// Each row gives the mode, the typed text, the message expected in the result line and the
// exposure the camera must hold afterwards. The two refused rows end at 500, the value init() has
// set.
void tst_cameraControls::writes_data()
{
    QTest::addColumn<bool>("expert");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<qint64>("exposure");
    QTest::newRow("in range") << true << QStringLiteral("800") << QStringLiteral("SET %1: OK").arg(cExposureAbs) << qint64(800);
    // 5 lies below the minimum of 10 that attributeTree() expects for this attribute. The error
    // text is taken from errorText() rather than written out, so the row follows the wording used
    // by the camera class.
    QTest::newRow("below the minimum")
        << true << QStringLiteral("5")
        << QStringLiteral("SET %1:%2").arg(cExposureAbs, tcCamInterface().errorText(tnImaqdx::eInvalidParameter)) << qint64(500);
    QTest::newRow("not expert") << false << QStringLiteral("800")
                                << QStringLiteral("Writing camera attributes needs expert mode") << qint64(500);
}

void tst_cameraControls::writes()
{
    QFETCH(bool, expert);
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(qint64, exposure);
    tcCameraControls *pBrowser = openBrowser();
    QVERIFY(pBrowser);
    auto *pTree = pBrowser->findChild<QTreeWidget *>(QStringLiteral("treeWidgetAttrs"));
    // Selecting the item that is already current sends no change signal. Clearing the selection
    // first makes each row start a new read, even though the row before left the same attribute
    // selected.
    pTree->setCurrentItem(nullptr);
    pTree->setCurrentItem(findPath(pTree, cExposureAbs));
    auto *pResult = pBrowser->findChild<QLineEdit *>(QStringLiteral("lineEditRes"));
    // Waits for the read that the selection starts; if it were still under way, its GET message
    // could land on top of the result of the write.
    QTRY_COMPARE(pResult->text(), QStringLiteral("GET %1: OK").arg(cExposureAbs));
    tcPlatformData::instance()->setExpertMode(expert);
    pBrowser->findChild<QLineEdit *>(QStringLiteral("lineEditValue"))->setText(text);
    pBrowser->findChild<QPushButton *>(QStringLiteral("pushButtonSet"))->click();
    QTRY_COMPARE(pResult->text(), result);
    // For an accepted write this waits until the camera reports the new value, here with 20
    // seconds instead of the macro's usual 5.
    QTRY_COMPARE_WITH_TIMEOUT(mpCamera->getExposure(), exposure, 20000);
    // The tree shows the camera's value after the write.
    QTRY_COMPARE(findPath(pTree, cExposureAbs)->text(1), QString::number(exposure));
}

// Uses the gain as a witness: it is set to 6, must still be 6 after the refused command, and must
// be back at 0 once the command has run in expert mode.
void tst_cameraControls::commandNeedsExpert()
{
    const QString cName = QStringLiteral("CameraAttributes::UserSetControl::UserSetLoad");
    tcCameraControls *pBrowser = openBrowser();
    auto *pTree = pBrowser->findChild<QTreeWidget *>(QStringLiteral("treeWidgetAttrs"));
    auto *pResult = pBrowser->findChild<QLineEdit *>(QStringLiteral("lineEditRes"));
    pTree->setCurrentItem(findPath(pTree, cName));
    // The command restores the camera's defaults: a changed gain shows whether it ran.
    QCOMPARE(mpCamera->SetFeature(QStringLiteral("CameraAttributes::AnalogControl::Gain"), 6.0), 0);
    tcPlatformData::instance()->setExpertMode(false);
    pBrowser->findChild<QPushButton *>(QStringLiteral("pushButtonExe"))->click();
    // Compared without waiting: the refusal has to be there when click() returns, while the
    // accepted command further down is waited for.
    QCOMPARE(pResult->text(), QStringLiteral("Writing camera attributes needs expert mode"));
    // Starts at 0.0, which differs from the expected 6.0, so the comparison can't pass on the
    // starting value.
    QVariant cGain(0.0);
    mpCamera->GetFeature(QStringLiteral("CameraAttributes::AnalogControl::Gain"), cGain);
    QCOMPARE(cGain.toDouble(), 6.0);
    tcPlatformData::instance()->setExpertMode(true);
    pBrowser->findChild<QPushButton *>(QStringLiteral("pushButtonExe"))->click();
    QTRY_COMPARE(pResult->text(), QStringLiteral("SET %1: OK").arg(cName));
    mpCamera->GetFeature(QStringLiteral("CameraAttributes::AnalogControl::Gain"), cGain);
    QCOMPARE(cGain.toDouble(), 0.0);
}

// Builds the report from the browser's button, checks its text for a readable, a failing and a
// left-out attribute, then saves it and reads the file back.
void tst_cameraControls::report()
{
    mpCamera->SetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto"), 0u);
    tcCameraControls *pBrowser = openBrowser();
    pBrowser->findChild<QPushButton *>(QStringLiteral("pushButtonReport"))->click();
    // The report is not expected right after the click; lastReport() stays null until the form
    // exists.
    QTRY_VERIFY(pBrowser->lastReport());
    auto *pReport = qobject_cast<tcReportForm *>(pBrowser->lastReport());
    QVERIFY(pReport);
    QVERIFY(pReport->windowTitle().endsWith(QStringLiteral("Camera attribute Report")));
    const QString cText = pReport->textEdit()->toPlainText();
    QVERIFY(cText.contains(QStringLiteral("\nAttributes:\n-----------\n")));
    // The line breaks at both ends make this match a whole line, so neither a longer name nor
    // extra text after the value would pass.
    QVERIFY(cText.contains(QStringLiteral("\nCameraAttributes::AcquisitionControl::ExposureAuto: Off\n")));
    QVERIFY(cText.contains(QStringLiteral("\nCameraAttributes::ImageFormatControl::ReverseX: F\n")));
    // An attribute whose read fails is still listed, with the error in place of its value. Just
    // the start of the error is compared, so the rest of its text may change.
    QVERIFY(cText.contains(QStringLiteral("\nCameraAttributes::AnalogControl::BlackLevel: Error ")));
    // Unlike the tree, which shows this attribute with an empty value, the report leaves it out.
    QVERIFY(!cText.contains(QStringLiteral("ChunkTimestamp")));

    // Saved through a temporary file (the viewer's failed write is shown in a box, see the viewer's own test).
    const QString cPath = mcDir.filePath(QStringLiteral("attributes.txt"));
    QVERIFY(pReport->saveTo(cPath));
    QFile cFile(cPath);
    QVERIFY(cFile.open(QIODevice::ReadOnly));
    // Trimmed on both sides, so blank space or line breaks at the ends of the saved file make no
    // difference.
    QCOMPARE(QString::fromUtf8(cFile.readAll()).trimmed(), cText.trimmed());
    pReport->close();
}

// The page looks for cameras by itself when it is created. Entry 0 of the list is then a summary
// and the cameras follow, so two cameras give three entries.
void tst_cameraControls::settingsScan()
{
    tcCameraSettings cPage(mpCamera.get(), 1);
    auto *pCombo = cPage.findChild<QComboBox *>(QStringLiteral("comboBoxCameraList"));
    auto *pSerial = cPage.findChild<QLineEdit *>(QStringLiteral("lineEditCamSN"));
    QTRY_COMPARE(pCombo->itemText(0), QStringLiteral("2 Cameras found..."));
    QCOMPARE(pCombo->count(), 3);
    // Attached after the scan has finished, so the signals it counts come from the selections made
    // below.
    QSignalSpy cDirty(&cPage, &tcSettingsWidget::dirty);
    pCombo->setCurrentIndex(0);
    // The summary entry stands for no camera and leaves the serial number empty. Choosing a real
    // entry copies the serial number kept in the entry's item data.
    QCOMPARE(pSerial->text(), QString());
    pCombo->setCurrentIndex(1);
    QCOMPARE(pSerial->text().size(), 16);
    QCOMPARE(pSerial->text(), pCombo->itemData(1).toString());
    QVERIFY(!cDirty.isEmpty());
}

// Each row gives the left edge and exposure typed into the page, then the audit messages expected
// for each. Values equal to those loaded, 200 and 500, must give no message.
void tst_cameraControls::settingsAudit_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("exposure");
    QTest::addColumn<QStringList>("roiEvents");
    QTest::addColumn<QStringList>("exposureEvents");
    // Unset, the page shows the camera's own left edge, 200.
    QTest::newRow("nothing changed") << 200 << 500 << QStringList() << QStringList();
    QTest::newRow("exposure") << 200 << 800 << QStringList()
                              << QStringList{QStringLiteral("Exposure setting Changed from 500 to 800")};
    // The region reads as width x height + left + top, so moving the left edge from 200 to 0
    // changes "+200+0" to "+0+0" and nothing else.
    QTest::newRow("roi") << 0 << 500
                         << QStringList{QStringLiteral("ROI setting Changed from 2048x2048+200+0 to 2048x2048+0+0")}
                         << QStringList();
}

// Loads the page from a settings file, edits two fields, saves, and compares both the audit log
// and the stored keys with the row.
void tst_cameraControls::settingsAudit()
{
    QFETCH(int, x);
    QFETCH(int, exposure);
    QFETCH(QStringList, roiEvents);
    QFETCH(QStringList, exposureEvents);
    const QString cIni = mcDir.filePath(QStringLiteral("page.ini"));
    // The rows share one file name. Without the removal a left edge saved by an earlier row would
    // still be in the file, and the page would not start at the camera's own 200.
    QFile::remove(cIni);
    tpSettings pSettings = tcSettings::getSettings(cIni);
    // This is the old value in the message "Changed from 500 to 800"; the rows that keep 500
    // expect no exposure event.
    pSettings->setValue(QStringLiteral("camera/exposureValue"), 500);
    // One log per row, so events of an earlier row are not counted. The row "nothing changed"
    // writes to audit-nothing-changed.log.
    const QString cAudit = mcDir.filePath(QStringLiteral("audit-%1.log").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    tcEventLog::instance()->setFileName(cAudit);
    // Changing the log file is itself logged. Once that line can be read, the new file is in use,
    // and an empty event list further down really means that nothing was logged.
    QTRY_COMPARE(auditLines(cAudit, tcEventLog::AuditLogChanged).size(), 1);

    tcCameraSettings cPage(mpCamera.get(), 1);
    cPage.loadSettings(pSettings);
    QCOMPARE(cPage.findChild<QSpinBox *>(QStringLiteral("spinBoxRoiX"))->value(), 200);
    cPage.findChild<QSpinBox *>(QStringLiteral("spinBoxRoiX"))->setValue(x);
    cPage.findChild<QSpinBox *>(QStringLiteral("spinBoxExposureUs"))->setValue(exposure);
    cPage.saveSettings(pSettings);
    QCOMPARE(auditLines(cAudit, tcEventLog::CameraROIChanged), roiEvents);
    QCOMPARE(auditLines(cAudit, tcEventLog::CameraExposureChanged), exposureEvents);
    // The left edge is stored just when the region was changed. Otherwise the key stays unset and
    // the page goes on following the camera's own value.
    QCOMPARE(pSettings->contains(QStringLiteral("camera/x")), !roiEvents.isEmpty());
    QCOMPARE(pSettings->value(QStringLiteral("camera/exposureValue")).toInt(), exposure);
    QCOMPARE(pSettings->value(QStringLiteral("camera/enabled")).toBool(), true);
    // Waits for the page's scan before the page goes.
    QTRY_VERIFY(cPage.findChild<QComboBox *>(QStringLiteral("comboBoxCameraList"))->itemText(0).endsWith(QLatin1String("found...")));
}

// Checks which controls are enabled with and without a camera, the loop box, and the gauge
// buttons, which send a signal instead of changing the mode themselves.
void tst_cameraControls::playbackModes()
{
    tcPlaybackControls cWindow;
    auto *pGroup = cWindow.findChild<QGroupBox *>(QStringLiteral("groupBoxCamPlayback"));
    QVERIFY(!pGroup->isEnabled());
    cWindow.setCamInterface(mpCamera.get());
    QVERIFY(pGroup->isEnabled());
    QVERIFY(cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamNormal"))->isChecked());
    QVERIFY(cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamRecord"))->isEnabled());

    auto *pLoop = cWindow.findChild<QCheckBox *>(QStringLiteral("checkBoxCamLoop"));
    auto *pAgain = cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamAgain"));
    // Playing again makes sense just while looping is off, so the button must be disabled with the
    // loop box ticked and come back when it is cleared. The camera's loop() has to follow each
    // click.
    QVERIFY(pAgain->isEnabled());
    pLoop->click();
    QVERIFY(!pAgain->isEnabled());
    QVERIFY(mpCamera->loop());
    pLoop->click();
    QVERIFY(pAgain->isEnabled());
    QVERIFY(!mpCamera->loop());

    // The gauge buttons only ask the main window; a cancelled file dialog asks for normal.
    cWindow.setZARGroupChecked(true);
    QList<int> cModes;
    connect(&cWindow, &tcPlaybackControls::sig_setZARRecPlaybackMode, this,
            [&cModes](tnSystem::teZARMode aeMode, const QString &) { cModes << int(aeMode); });
    // Replaces the file dialog, which would otherwise wait for a user. An empty name stands for a
    // cancelled dialog.
    cWindow.setOpenFileChooser([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonZARPlayback"))->click();
    cWindow.setOpenFileChooser([](QWidget *, const QString &, const QString &, const QString &) { return QStringLiteral("/tmp/a.zar"); });
    cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonZARPlayback"))->click();
    // The cancelled dialog asked for mode 0 and the chosen file for mode 2, in the order of the
    // two clicks.
    QCOMPARE(cModes, (QList<int>{0, 2}));
    // Plays the part of the main window, which answers the request by telling the window the new
    // mode. The scale field is enabled in mode 2 and disabled in mode 0.
    cWindow.setZARMode(2, QStringLiteral("/tmp/a.zar"));
    QVERIFY(cWindow.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxXS"))->isEnabled());
    cWindow.setZARMode(0, QString());
    QVERIFY(!cWindow.findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxXS"))->isEnabled());
}

// Goes through the folder dialog being cancelled in live mode and in playback, and through a
// request to record that the camera turns down. Each time the camera's mode and the checked button
// must still agree.
void tst_cameraControls::cancelledFolderKeepsMode()
{
    tcPlaybackControls cWindow;
    cWindow.setCamInterface(mpCamera.get());
    cWindow.setFolderChooser([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    auto *pNormal = cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamNormal"));
    auto *pPlayback = cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamPlayback"));
    auto *pRecord = cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamRecord"));
    pRecord->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::eLive);
    // The click itself went to the record button, so the window has to put the check mark back on
    // the mode that is still running.
    QVERIFY(pNormal->isChecked());

    // In playback a cancelled dialog leaves playback running, and the window says so.
    QTemporaryDir cFolder;
    // One small grey picture is enough to give playback a folder with something to play.
    QImage cImage(64, 48, QImage::Format_Grayscale8);
    cImage.fill(100);
    QVERIFY(cImage.save(cFolder.filePath(QStringLiteral("img_1.png"))));
    cWindow.setFolderChooser([&cFolder](QWidget *, const QString &, const QString &, const QString &) { return cFolder.path(); });
    pPlayback->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::ePlayback);
    cWindow.setFolderChooser([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    pRecord->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::ePlayback);
    QVERIFY(pPlayback->isChecked());
    // Record chosen during playback: the camera refuses it, and the window shows playback.
    cWindow.setFolderChooser([&cFolder](QWidget *, const QString &, const QString &, const QString &) { return cFolder.path(); });
    pRecord->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::ePlayback);
    QVERIFY(pPlayback->isChecked());
    pNormal->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::eLive);
    // Stops the shared camera before cFolder deletes the picture's folder at the end of this
    // function, and leaves it stopped for the next test.
    mpCamera->stopAcquire();
}

// Records live frames into a folder through the window, then plays the same folder back. The
// folder chooser gives the same path both times.
void tst_cameraControls::recordThenPlay()
{
    QTemporaryDir cFolder;
    tcPlaybackControls cWindow;
    cWindow.setCamInterface(mpCamera.get());
    cWindow.setFolderChooser([&cFolder](QWidget *, const QString &, const QString &, const QString &) { return cFolder.path(); });
    QVERIFY(mpCamera->startAcquire());
    cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamRecord"))->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::eRecord);
    QVERIFY(cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamRecord"))->isChecked());
    QCOMPARE(cWindow.findChild<QLabel *>(QStringLiteral("labelImageDir"))->text(), cFolder.path());
    // The chosen folder is also kept in the application's settings, not just shown in the window.
    QCOMPARE(tcSettings::getSettings()->groupValue(QStringLiteral("camera"), QStringLiteral("imageDir")).toString(), cFolder.path());
    QDir cRecordDir(cFolder.path());
    // Counts the files rather than the frames, since a picture may reach the disk later than its
    // frame arrives. It ends at three files or after ten frames, whichever comes first.
    for (int i = 0; i < 10 && cRecordDir.entryList({QStringLiteral("img_*.png")}, QDir::Files).size() < 3; ++i)
        QVERIFY(!tnTest::nextFrame(*mpCamera, 0).isNull());
    cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamNormal"))->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::eLive);
    mpCamera->stopAcquire();
    // Listed again after recording has ended, as more pictures may have been written since the
    // loop. If there are too few, the failure message names those found.
    const QStringList cRecorded = cRecordDir.entryList({QStringLiteral("img_*.png")}, QDir::Files);
    QVERIFY2(cRecorded.size() >= 3, qPrintable(cRecorded.join(QLatin1Char(' '))));

    // Played back: the frames are the recorded ones, and the window counts them.
    cWindow.findChild<QSpinBox *>(QStringLiteral("spinBoxCamInterval"))->setValue(100);
    // The interval typed into the window must reach the camera before playback starts.
    QCOMPARE(mpCamera->sleepMs(), 100);
    cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamPlayback"))->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::ePlayback);
    QVERIFY(cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamPlayback"))->isChecked());
    const QImage cFrame = tnTest::nextFrame(*mpCamera, 0);
    QVERIFY(!cFrame.isNull());
    // Played frames must have the size of the camera's current region, just like live ones.
    QCOMPARE(cFrame.size(), mpCamera->getROI().size());
    QTRY_VERIFY(cWindow.findChild<QLabel *>(QStringLiteral("labelFrameNum"))->text().startsWith(QStringLiteral("Frame ")));
    cWindow.findChild<QPushButton *>(QStringLiteral("pushButtonCamNormal"))->click();
    QCOMPARE(mpCamera->mode(), tcCamInterface::eLive);
    // The frame counter belongs to playback and must be cleared on the return to live mode.
    QVERIFY(cWindow.findChild<QLabel *>(QStringLiteral("labelFrameNum"))->text().isEmpty());
    mpCamera->stopAcquire();
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_cameraControls)
#include "tst_cameraControls.moc"
