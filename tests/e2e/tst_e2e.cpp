// The main road end to end: the real main window, offscreen, against the instrument simulator with a tray of
// lenses, driven as an operator drives it. New report -> group with a lens type -> lens ID -> LENS STABLE ->
// Center Beam -> OK TO SAVE -> Save -> Create Report; the journal read back by an independent reader and
// compared with the simulator's truth of every lens.
#include "mainwindow/tcMainWindow.h"

#include "commission/tcCommissioning.h"
#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "reports/tcReportDesktop.h"
#include "screens/tcQelGroupInfo.h"
#include "screens/tcWidgetTestData.h"
#include "screens/tcWidgetWrQel.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcWorkRequest.h"
#include "sim/lib/tcSimInstrument.h"
#include "tcSimProcess.h"
#include "tnBoxAnswerer.h"
#include "vision/tcMilApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace
{
constexpr int kWaitMs = 120000; // conditions, never durations: generous for a sanitizer build under load

// Ten lenses that differ in every quantity the report carries; all rest near the tray's centre. The first five
// are of one layer, measured with the plain lens type; the last five have a second layer and are measured with
// the lens type that corrects every value and searches two nominal diameters.
constexpr int kPlainLenses = 5;

QJsonArray trayOfLenses()
{
    QJsonArray cLenses;
    for (int n = 0; n < 10; ++n) {
        const bool bTwoLayers = n >= kPlainLenses;
        cLenses.append(QJsonObject{{QStringLiteral("ct"), 0.08 + 0.011 * n},
                                   {QStringLiteral("psag"), 3.1 + 0.043 * n},
                                   {QStringLiteral("diameter"), 11.8 + 0.047 * n},
                                   {QStringLiteral("oor"), 0.01 + 0.004 * n},
                                   {QStringLiteral("angle"), -60.0 + 13.0 * n},
                                   {QStringLiteral("x"), 12.0 + 0.13 * (n % 3)},
                                   {QStringLiteral("y"), 12.0 - 0.11 * (n % 4)},
                                   {QStringLiteral("ct2"), bTwoLayers ? 0.03 + 0.007 * n : 0.0},
                                   {QStringLiteral("type"), bTwoLayers ? 1 : 0}});
    }
    return cLenses;
}

// Watches the GUI thread: a 10 ms tick that comes late by more than 50 ms means the thread was held that long.
class tcStallWatch : public QObject
{
public:
    explicit tcStallWatch(QObject *apParent) : QObject(apParent)
    {
        mcTick.setInterval(cnTickMs);
        connect(&mcTick, &QTimer::timeout, this, [this] {
            const qint64 nLate = mcSince.restart() - cnTickMs;
            mnLongest = std::max(mnLongest, nLate);
            if (nLate > 50)
                ++mnStalls;
        });
    }
    void setOn(bool abOn)
    {
        mcSince.start();
        if (abOn)
            mcTick.start();
        else
            mcTick.stop();
    }
    int mnStalls = 0;
    qint64 mnLongest = 0;

private:
    static constexpr int cnTickMs = 10;
    QTimer mcTick;
    QElapsedTimer mcSince;
};

// Where the time of one lens goes from Center Beam to OK TO SAVE: the stage's move (until the engine measures on
// the centre) and the gauge scans the settled PSag needs at the rate they arrived.
struct tsLensTiming
{
    qint64 mnTotalMs = 0;
    qint64 mnMoveMs = 0;
    double mnScanMs = 0.0; // the median interval between two gauge scans while measuring
    int mnScans = 0;       // scans a settled PSag needs
    double floorMs() const { return double(mnMoveMs) + mnScans * mnScanMs; }
};

class tcQuietDesktop : public tcReportDesktop
{
public:
    bool openDocument(const QString &) override { return true; }
    QString chooseFolder(const QString &, const QString &) override { return QString(); }
};
} // namespace

class tst_e2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void oneLensMeasuredSavedAndReopened();
    void tenLensesOfTwoTypes();

private:
    // The installation calibrated as run.sh has it done: the camera from the simulator's dot target and the
    // three camera/stage reference points from its laser spot.
    void commission();
    // The stage connected, home searched and at rest.
    void waitForStage();
    // Where the simulator's stage is.
    QPointF worldStage();
    // Records where the engine asks the window's stage to go.
    void followStageMoves(tcMainWindow &arWindow);
    // The window up and shown, a new report with one group of the simulated plain lens type.
    void startReport(tcMainWindow &arWindow, const QString &arReport, const QString &arGroup);
    void newReport(tcMainWindow &arWindow, const QString &arName);
    // Fills in the group form that is open: the name and the lens type.
    void newGroup(const QString &arName, const QString &arLensType = tcSimInstrument::lensTypeName(0));
    // The workbook as readers that do not calculate see it (openpyxl with the stored values).
    QJsonObject readWorkbook(const QString &arPath);
    // One lens from the tray through the operator's steps; its truth and where the Measure-to-OK time went.
    void measureAndSave(tcMainWindow &arWindow, const QString &arLensId, QJsonObject &arTruth, tsLensTiming &arTiming);
    QJsonArray readJournal(const QString &arPath);
    // The journal's measurement records, in the order saved, through the independent reader.
    QList<QJsonObject> savedMeasurements(const QString &arJournal);
    // Create Report: the workbook's path from the operator's notice, or empty.
    QString createReport(tcMainWindow &arWindow);
    QString journalPath(const QString &arName) const;
    void checkAgainstTruth(const QJsonObject &arMeasurement, const QJsonObject &arTruth, const QString &arWhat);

    QTemporaryDir mcDir;
    QString mcSimDir;
    tcSimProcess mcSim;
    QStringList mlErrors;   // error and warning boxes shown
    QStringList mlMessages; // every box shown
    tcStallWatch *mpStalls = nullptr;
    QPointF mcAskedStage; // the engine's last move request
};

void tst_e2e::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcSimDir = mcDir.filePath(QStringLiteral("sim"));
    QDir().mkpath(mcSimDir);
    const QString cTray = mcDir.filePath(QStringLiteral("tray.json"));
    {
        QFile cFile(cTray);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        cFile.write(QJsonDocument(trayOfLenses()).toJson());
    }
    QString cError;
    QVERIFY2(mcSim.start(mcSimDir, {QStringLiteral("--lenses"), cTray}, cError), qPrintable(cError));
    const QString cIni = mcSim.iniFile();
    {
        QSettings cSettings(cIni, QSettings::IniFormat);
        cSettings.setValue(QStringLiteral("Application/genPDFReport"), true);
        cSettings.setValue(QStringLiteral("auditLogFilename"), mcDir.filePath(QStringLiteral("audit.log")));
        // The stage is the simulator's CONEX pair, as its settings say: the window moves it.
        QCOMPARE(cSettings.value(QStringLiteral("xyCtlr/enabled")).toBool(), true);
        // Its moves at the pace of a brisk stage, so the road's time goes to measuring.
        cSettings.setValue(QStringLiteral("xyCtlr/speed"), 5.0);
    }
    tcSettings::setApplicationSettingsPath(cIni);
    tcMilApplication::installImaging();
    tcReportDesktop::install(std::unique_ptr<tcReportDesktop>(new tcQuietDesktop));
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mlMessages << arBox.text();
        if (arBox.icon() == QMessageBox::Critical || arBox.icon() == QMessageBox::Warning)
            mlErrors << arBox.text();
        if (QAbstractButton *pYes = arBox.button(QMessageBox::Yes))
            pYes->click();
        else
            arBox.done(QMessageBox::Ok);
    });
    mpStalls = new tcStallWatch(this);
    commission();
}

void tst_e2e::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stop();
}

void tst_e2e::init()
{
    mlErrors.clear();
    mlMessages.clear();
}

void tst_e2e::commission()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    QVERIFY(!tcCommissioning::isCalibrated());
    // The first connection searched home and took the stage to the home position.
    waitForStage();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QLineF(worldStage(), tcPlatformData::instance()->homePosition()).length() < 0.001);
    tcCommissioning cCommissioning(cWindow, mcSim.client(), [](const QString &arText) { qInfo().noquote() << "E2E:" << arText; });
    QString cError;
    QVERIFY2(cCommissioning.run(cError), qPrintable(cError));
    QVERIFY(tcCommissioning::isCalibrated());
}

void tst_e2e::waitForStage()
{
    QString cError;
    QVERIFY2(tcCommissioning::waitForStage(cError), qPrintable(cError));
}

QPointF tst_e2e::worldStage()
{
    return tcCommissioning::simulatedStage(mcSim.client());
}

void tst_e2e::followStageMoves(tcMainWindow &arWindow)
{
    connect(arWindow.calcEngine(), &tcCalcEngine::moveToPosition, this, [this](const QPointF &arTarget) {
        mcAskedStage = arTarget;
        qInfo() << "E2E: stage asked to move to" << arTarget;
    });
}

void tst_e2e::startReport(tcMainWindow &arWindow, const QString &arReport, const QString &arGroup)
{
    arWindow.init();
    arWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&arWindow));
    followStageMoves(arWindow);
    waitForStage();
    newReport(arWindow, arReport);
    newGroup(arGroup);
}

void tst_e2e::newReport(tcMainWindow &arWindow, const QString &arName)
{
    tcWidgetWrQel *pScreen = arWindow.workRequestScreen();
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfNewReport = [arName](QString &arReport, QString &arFolder, QString &) {
        arReport = arName;
        arFolder = tcSettings::getSettings()->value(QStringLiteral("WorkReqDir")).toString();
        return true;
    };
    sDialogs.mfOpenReport = [this, arName](const QString &) { return journalPath(arName); };
    pScreen->setDialogs(sDialogs);
    pScreen->findChild<QPushButton *>(QStringLiteral("pushButtonNewWR"))->click();
}

QString tst_e2e::journalPath(const QString &arName) const
{
    return tcSettings::getSettings()->value(QStringLiteral("WorkReqDir")).toString() +
           QStringLiteral("/%1.qel4").arg(arName);
}

void tst_e2e::newGroup(const QString &arName, const QString &arLensType)
{
    tcQelGroupInfo *pForm = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT([&pForm] {
        for (QWidget *pWidget : QApplication::topLevelWidgets())
            if (pWidget->objectName() == QLatin1String("newGroupForm") && pWidget->isVisible())
                pForm = static_cast<tcQelGroupInfo *>(pWidget);
        return pForm != nullptr;
    }(), kWaitMs);
    pForm->findChild<QLineEdit *>(QStringLiteral("lineEditName"))->setText(arName);
    QComboBox *pTypes = pForm->findChild<QComboBox *>(QStringLiteral("comboBoxLensType"));
    pTypes->setCurrentText(arLensType);
    QCOMPARE(pTypes->currentText(), arLensType);
    pForm->slot_accepted();
}

void tst_e2e::measureAndSave(tcMainWindow &arWindow, const QString &arLensId, QJsonObject &arTruth, tsLensTiming &arTiming)
{
    tcQelController *pLens = arWindow.calcEngine()->lensController();
    tcQelResultsWidget *pPanel = arWindow.resultsPanel();
    QLineEdit *pId = pPanel->lensIdEdit();
    pId->setText(arLensId);
    QMetaObject::invokeMethod(pId, "editingFinished");
    QTRY_VERIFY_WITH_TIMEOUT(pLens->lensState() >= eLensStable, kWaitMs);
    arTruth = mcSim.control({{QStringLiteral("cmd"), QStringLiteral("truth")}}).value(QStringLiteral("truth")).toObject();
    QElapsedTimer cMeasure;
    mpStalls->setOn(true);
    mcAskedStage = QPointF(-1.0, -1.0);
    QPushButton *pCentre = pPanel->findChild<QPushButton *>(QStringLiteral("pushButtonCenterBeam"));
    QTRY_VERIFY_WITH_TIMEOUT(pCentre->isEnabled(), kWaitMs);
    // The clock runs from the click: the move ends where the engine starts measuring on the centre, and every
    // gauge scan (a record of a new sequence number) is timed.
    QObject cWatch;
    qint64 nMoved = -1;
    int nLastSequence = -1;
    QVector<qint64> vScans;
    connect(arWindow.calcEngine(), &tcCalcEngine::newState, &cWatch, [&](const QString &arState) {
        if (nMoved < 0 && arState == tcQelController::stateName(tcQelController::eMeasuringOpd))
            nMoved = cMeasure.elapsed();
    });
    connect(arWindow.calcEngine(), &tcCalcEngine::newMeasurement, &cWatch, [&](const tpMeasurement &apRecord) {
        if (apRecord && apRecord->mnSequence > nLastSequence) {
            nLastSequence = apRecord->mnSequence;
            vScans << cMeasure.elapsed();
        }
    });
    cMeasure.start();
    pCentre->click();
    QTRY_VERIFY_WITH_TIMEOUT(pLens->lensState() == eOkToSave, kWaitMs);
    arTiming.mnTotalMs = cMeasure.elapsed();
    mpStalls->setOn(false);
    arTiming.mnMoveMs = nMoved;
    QVector<qint64> vIntervals;
    for (int i = 1; i < vScans.size(); ++i)
        vIntervals << vScans.at(i) - vScans.at(i - 1);
    std::sort(vIntervals.begin(), vIntervals.end());
    arTiming.mnScanMs = vIntervals.isEmpty() ? 0.0 : double(vIntervals.at(vIntervals.size() / 2));
    arTiming.mnScans = std::max(1, tcSettings::getSettings()->value(QStringLiteral("NumPSagsSettle")).toInt());
    // The stage itself took the beam to the lens centre the engine asked for.
    const QPointF cStage = worldStage();
    QVERIFY2(QLineF(cStage, mcAskedStage).length() < 0.005,
             qPrintable(QStringLiteral("stage at %1,%2, asked for %3,%4")
                            .arg(cStage.x()).arg(cStage.y()).arg(mcAskedStage.x()).arg(mcAskedStage.y())));
    QPushButton *pSave = pPanel->findChild<QPushButton *>(QStringLiteral("pushButtonSave"));
    QTRY_VERIFY_WITH_TIMEOUT(pSave->isEnabled(), kWaitMs);
    pSave->click();
    QCOMPARE(pPanel->findChild<QLabel *>(QStringLiteral("labelSaveInfo"))->text(), QStringLiteral("SAVED"));
}

namespace
{
// The JSON a Python reader of the tests prints, or a null document when it fails.
QJsonDocument runReader(const char *apScript, const QStringList &arArguments)
{
    QProcess cReader;
    cReader.start(QStringLiteral(RIZE4_PYTHON), QStringList{QStringLiteral(RIZE4_TESTS_DIR "/reports/") + QLatin1String(apScript)} + arArguments);
    if (!cReader.waitForFinished(kWaitMs) || cReader.exitCode() != 0) {
        qWarning().noquote() << cReader.readAllStandardError() << cReader.readAllStandardOutput();
        return QJsonDocument();
    }
    return QJsonDocument::fromJson(cReader.readAllStandardOutput());
}
} // namespace

QJsonArray tst_e2e::readJournal(const QString &arPath)
{
    return runReader("journal_codec.py", {QStringLiteral("dump"), arPath}).array();
}

QJsonObject tst_e2e::readWorkbook(const QString &arPath)
{
    return runReader("workbook_dump.py", {QStringLiteral("--data-only"), arPath}).object();
}

void tst_e2e::checkAgainstTruth(const QJsonObject &arMeasurement, const QJsonObject &arTruth, const QString &arWhat)
{
    const QJsonObject cM = arMeasurement.value(QStringLiteral("measurement")).toObject();
    const double nCt = cM.value(QStringLiteral("lensCT")).toDouble();
    const double nPSag = cM.value(QStringLiteral("psag")).toDouble();
    const double nBce = cM.value(QStringLiteral("bce")).toDouble();
    const QJsonArray cDiameters = cM.value(QStringLiteral("lensDiameters")).toArray();
    const QJsonArray cTrueDiameters = arTruth.value(QStringLiteral("diameters_mm")).toArray();
    qInfo().noquote() << arWhat << "CT" << nCt << "truth" << arTruth.value(QStringLiteral("ct_mm")).toDouble() << "PSag"
                      << nPSag << "truth" << arTruth.value(QStringLiteral("psag_mm")).toDouble() << "BCE" << nBce
                      << "truth" << arTruth.value(QStringLiteral("bce_mm")).toDouble() << "diameters" << cDiameters
                      << "truth" << cTrueDiameters;
    QVERIFY2(qAbs(nCt - arTruth.value(QStringLiteral("ct_mm")).toDouble()) <= 0.001, qPrintable(arWhat + " CT"));
    QVERIFY2(qAbs(nPSag - arTruth.value(QStringLiteral("psag_mm")).toDouble()) <= 0.001, qPrintable(arWhat + " PSag"));
    QVERIFY2(qAbs(nCt + nPSag - arTruth.value(QStringLiteral("asag_mm")).toDouble()) <= 0.001, qPrintable(arWhat + " ASag"));
    QVERIFY2(qAbs(nBce - arTruth.value(QStringLiteral("bce_mm")).toDouble()) <= 0.05, qPrintable(arWhat + " BCE"));
    QCOMPARE(cDiameters.size(), cTrueDiameters.size());
    for (int i = 0; i < cDiameters.size(); ++i)
        QVERIFY2(qAbs(cDiameters.at(i).toDouble() - cTrueDiameters.at(i).toDouble()) <= 0.005,
                 qPrintable(arWhat + " diameter"));
}

namespace
{
// The contract's view of a lens: the simulator's truth without its bookkeeping.
QJsonObject contractTruth(const QJsonObject &arTruth)
{
    QJsonObject cOut;
    for (const char *pKey : {"ct_mm", "psag_mm", "asag_mm", "bce_mm", "diameters_mm", "oor_mm", "centre_mm"})
        cOut.insert(QLatin1String(pKey), arTruth.value(QLatin1String(pKey)));
    return cOut;
}

QString textOf(const QString &arPath)
{
    QFile cFile(arPath);
    return cFile.open(QIODevice::ReadOnly) ? QString::fromUtf8(cFile.readAll()) : QString();
}
} // namespace

QString tst_e2e::createReport(tcMainWindow &arWindow)
{
    const int nBefore = mlMessages.size();
    arWindow.workRequestScreen()->findChild<QPushButton *>(QStringLiteral("pushButtonReport"))->click();
    static const QRegularExpression cWritten(QStringLiteral("Report written to:<br>(.*)$"));
    for (int i = nBefore; i < mlMessages.size(); ++i) {
        const QRegularExpressionMatch cMatch = cWritten.match(mlMessages.at(i));
        if (cMatch.hasMatch())
            return cMatch.captured(1); // the folders of this test need no HTML escapes
    }
    return QString();
}

QList<QJsonObject> tst_e2e::savedMeasurements(const QString &arJournal)
{
    QList<QJsonObject> lOut;
    const QJsonArray cRecords = readJournal(arJournal);
    for (const QJsonValue &rRecord : cRecords)
        if (rRecord.toObject().value(QStringLiteral("type")).toInt() == 4)
            lOut << rRecord.toObject();
    return lOut;
}

void tst_e2e::oneLensMeasuredSavedAndReopened()
{
    QJsonObject cTruth;
    {
        tcMainWindow cWindow(false);
        startReport(cWindow, QStringLiteral("E2E1"), QStringLiteral("G1"));
        if (QTest::currentTestFailed())
            return;
        tsLensTiming sTiming;
        measureAndSave(cWindow, QStringLiteral("L-001"), cTruth, sTiming);
        if (QTest::currentTestFailed())
            return;
        qInfo() << "E2E: Measure to OK TO SAVE" << sTiming.mnTotalMs << "ms";
        const QString cWorkbook = createReport(cWindow);
        QVERIFY2(QFileInfo(cWorkbook).isFile(), qPrintable(mlMessages.join('\n')));
        QVERIFY(!cWindow.workRequestScreen()->workRequest()); // Create Report closes the report

        // Opened again: the same group, lens and measurement.
        cWindow.workRequestScreen()->findChild<QPushButton *>(QStringLiteral("pushButtonOpenWR"))->click();
        tcWorkRequest *pReport = cWindow.workRequestScreen()->workRequest();
        QVERIFY(pReport);
        QCOMPARE(pReport->groups().size(), 1);
        tcReportGroup *pGroup = pReport->groups().first();
        QCOMPARE(pGroup->name(), QStringLiteral("G1"));
        QVERIFY(pGroup->findLensByName(QStringLiteral("L-001")));
        QCOMPARE(pGroup->findLensByName(QStringLiteral("L-001"))->childCount(), 1);
        cWindow.workRequestScreen()->slot_closeWorkRequest();
    }
    const QList<QJsonObject> lSaved = savedMeasurements(journalPath(QStringLiteral("E2E1")));
    QCOMPARE(lSaved.size(), 1);
    checkAgainstTruth(lSaved.first(), cTruth, QStringLiteral("lens 1"));
    const QString cAudit = textOf(mcDir.filePath(QStringLiteral("audit.log")));
    for (const char *pEvent : {",23,Working file created - ", ",21,Measurement Saved - Measurement saved G1.L-001.", ",22,Report Generated - "})
        QVERIFY2(cAudit.contains(QLatin1String(pEvent)), pEvent);
    QVERIFY2(mlErrors.isEmpty(), qPrintable(mlErrors.join('\n')));
}

void tst_e2e::tenLensesOfTwoTypes()
{
    const int nLenses = 10;
    const QStringList lGroups{QStringLiteral("G10"), QStringLiteral("G10B")};
    QJsonArray cTruths;
    QVector<qint64> vMeasureMs;
    QVector<tsLensTiming> vTimings;
    QString cWorkbook;
    {
        tcMainWindow cWindow(false);
        startReport(cWindow, QStringLiteral("E2E10"), lGroups.first());
        if (QTest::currentTestFailed())
            return;
        tcQelController *pLens = cWindow.calcEngine()->lensController();
        mpStalls->mnStalls = 0;
        mpStalls->mnLongest = 0;
        for (int n = 0; n < nLenses; ++n) {
            // The next lens of the tray: the one of the first case is measured again as the first here.
            if (n > 0) {
                const QJsonObject cAnswer = mcSim.control({{QStringLiteral("cmd"), QStringLiteral("nextLens")}, {QStringLiteral("gapMs"), 300}});
                QVERIFY2(cAnswer.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(cAnswer).toJson()));
            }
            // The lenses of two layers go into a group of their own lens type.
            if (n == kPlainLenses) {
                cWindow.workRequestScreen()->findChild<QPushButton *>(QStringLiteral("pushButtonNewGroup"))->click();
                newGroup(lGroups.last(), tcSimInstrument::lensTypeName(1));
                if (QTest::currentTestFailed())
                    return;
            }
            // The lens in place is the one the detection sees: its diameters (one per nominal diameter of its
            // type) tell the lenses apart, and the outlines that judge its stability are all its own (after a
            // new group the window starts short, and the last lens's outline may still be in it).
            const QJsonArray cDiameters = mcSim.control({{QStringLiteral("cmd"), QStringLiteral("truth")}})
                                              .value(QStringLiteral("truth")).toObject()
                                              .value(QStringLiteral("diameters_mm")).toArray();
            QCOMPARE(cDiameters.size(), n < kPlainLenses ? 1 : 2);
            const double nOutline = trayOfLenses().at(n).toObject().value(QStringLiteral("diameter")).toDouble();
            const auto ownWindow = [pLens, nOutline] {
                const QList<tcEllipse> lWindow = pLens->ellipseWindow();
                return lWindow.size() >= 3 && std::all_of(lWindow.begin(), lWindow.end(), [nOutline](const tcEllipse &e) {
                           return qAbs(e.getAveDiameter() - nOutline) < 0.01;
                       });
            };
            QTRY_VERIFY_WITH_TIMEOUT(pLens->lastData().mvLensDiameters.size() == cDiameters.size() &&
                                         qAbs(pLens->lastData().mvLensDiameters.first() - cDiameters.first().toDouble()) < 0.01 &&
                                         ownWindow() && pLens->lensState() >= eLensStable,
                                     kWaitMs);
            QJsonObject cTruth;
            tsLensTiming sTiming;
            measureAndSave(cWindow, QStringLiteral("L-%1").arg(n + 1, 3, 10, QLatin1Char('0')), cTruth, sTiming);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(cTruth.value(QStringLiteral("index")).toInt(), n);
            cTruths.append(contractTruth(cTruth));
            vMeasureMs << sTiming.mnTotalMs;
            vTimings << sTiming;
            qInfo().noquote() << QStringLiteral("E2E lens %1: Center Beam -> OK TO SAVE %2 ms; stage move %3 ms + "
                                                "averaged scans %4 x %5 ms = %6 ms; over by %7 ms")
                                     .arg(n + 1).arg(sTiming.mnTotalMs).arg(sTiming.mnMoveMs).arg(sTiming.mnScans)
                                     .arg(sTiming.mnScanMs, 0, 'f', 1).arg(sTiming.floorMs(), 0, 'f', 0)
                                     .arg(double(sTiming.mnTotalMs) - sTiming.floorMs(), 0, 'f', 0);
        }
        const QString cShot = mcDir.filePath(QStringLiteral("screenshot.png"));
        QVERIFY(cWindow.grab().save(cShot));
        cWorkbook = createReport(cWindow);
        QVERIFY2(QFileInfo(cWorkbook).isFile(), qPrintable(mlMessages.join('\n')));
    }
    std::sort(vMeasureMs.begin(), vMeasureMs.end());
    // The median lens and the slowest against the time the move and the scans take.
    std::sort(vTimings.begin(), vTimings.end(), [](const tsLensTiming &a, const tsLensTiming &b) {
        return double(a.mnTotalMs) - a.floorMs() < double(b.mnTotalMs) - b.floorMs();
    });
    const tsLensTiming &rMedian = vTimings.at(nLenses / 2);
    qInfo().noquote() << QStringLiteral("E2E figures: Center Beam -> OK TO SAVE over stage move + averaged scans: "
                                        "median lens %1 ms for %2 ms (%3 ms, goal at most +100 ms); slowest lens "
                                        "%4 ms (goal at most 1000 ms)")
                             .arg(rMedian.mnTotalMs).arg(rMedian.floorMs(), 0, 'f', 0)
                             .arg(QString::asprintf("%+.0f", double(rMedian.mnTotalMs) - rMedian.floorMs()))
                             .arg(vMeasureMs.last());
    qInfo().noquote() << QStringLiteral("E2E figures: Measure to OK TO SAVE median %1 ms (min %2, max %3) over %4 lenses; "
                                        "GUI-thread stalls above 50 ms while measuring: %5, longest hold %6 ms")
                             .arg(vMeasureMs.at(nLenses / 2)).arg(vMeasureMs.first()).arg(vMeasureMs.last()).arg(nLenses)
                             .arg(mpStalls->mnStalls).arg(mpStalls->mnLongest);

    const QString cJournal = journalPath(QStringLiteral("E2E10"));
    const QList<QJsonObject> lSaved = savedMeasurements(cJournal);
    QCOMPARE(lSaved.size(), nLenses);
    for (int n = 0; n < nLenses; ++n)
        checkAgainstTruth(lSaved.at(n), cTruths.at(n).toObject(), QStringLiteral("lens %1").arg(n + 1));
    const QString cAudit = textOf(mcDir.filePath(QStringLiteral("audit.log")));
    for (const QString &rGroup : lGroups)
        QCOMPARE(cAudit.count(QStringLiteral(",21,Measurement Saved - Measurement saved %1.L-").arg(rGroup)), nLenses / 2);
    // Every line about a saved record, a report file or a journal names its report (this one or the first case's).
    const QString cReport = tcWorkRequest::auditSuffix(QStringLiteral("E2E10"), QFileInfo(cJournal).absoluteFilePath());
    const QString cFirstReport =
        tcWorkRequest::auditSuffix(QStringLiteral("E2E1"), QFileInfo(journalPath(QStringLiteral("E2E1"))).absoluteFilePath());
    for (const QString &rLine : cAudit.split(QLatin1Char('\n')))
        if (rLine.contains(QRegularExpression(QStringLiteral("^[^,]*,[^,]*,(21|22|23|27),"))))
            QVERIFY2(rLine.endsWith(cReport) || rLine.endsWith(cFirstReport), qPrintable(rLine));
    QCOMPARE(cAudit.count(QRegularExpression(QStringLiteral(",21,Measurement Saved - [^\n]*") +
                                             QRegularExpression::escape(cReport) + QStringLiteral("\n"))),
             nLenses);
    const QFileInfo cWorkbookFile(cWorkbook);
    for (const QString &rFile : {cWorkbook, cWorkbookFile.absolutePath() + QLatin1Char('/') + cWorkbookFile.completeBaseName() +
                                                QStringLiteral(".pdf")})
        QVERIFY2(cAudit.contains(QStringLiteral(",22,Report Generated - ") + rFile + cReport + QLatin1Char('\n')), qPrintable(rFile));
    QVERIFY2(mlErrors.isEmpty(), qPrintable(mlErrors.join('\n')));

    // The workbook's raw rows as readers that do not calculate show them: the journal's BCE (a formula in the
    // legacy layout) and the saline index each measurement used.
    const QJsonArray cSheets = readWorkbook(cWorkbook).value(QStringLiteral("sheets")).toArray();
    QJsonObject cRaw;
    for (const QJsonValue &rSheet : cSheets)
        if (QStringList{QStringLiteral("RawData"), QStringLiteral("Raw Details")}.contains(
                rSheet.toObject().value(QStringLiteral("name")).toString()))
            cRaw = rSheet.toObject().value(QStringLiteral("cells")).toObject();
    QVERIFY2(!cRaw.isEmpty(), qPrintable(QJsonDocument(cSheets).toJson().left(2000)));
    // Columns by their headers (the temperature channels come before the saline index); the rows follow.
    QMap<QString, QString> cColumn;
    int nHeaderRow = 0;
    static const QRegularExpression cReference(QStringLiteral("^([A-Z]+)([0-9]+)$"));
    for (auto it = cRaw.begin(); it != cRaw.end(); ++it)
        if (it.value().toObject().value(QStringLiteral("v")).toString() == QLatin1String("Saline Grp Indx"))
            nHeaderRow = cReference.match(it.key()).captured(2).toInt();
    QVERIFY(nHeaderRow > 0);
    for (auto it = cRaw.begin(); it != cRaw.end(); ++it) {
        const QRegularExpressionMatch cMatch = cReference.match(it.key());
        if (cMatch.captured(2).toInt() == nHeaderRow)
            cColumn.insert(it.value().toObject().value(QStringLiteral("v")).toString(), cMatch.captured(1));
    }
    for (int n = 0; n < nLenses; ++n) {
        const auto cell = [&](const char *apHeader) {
            const QString cRef = (cColumn.value(QLatin1String(apHeader), QStringLiteral("A"))) + QString::number(nHeaderRow + 1 + n);
            return cRaw.value(cRef).toObject().value(QStringLiteral("v"));
        };
        const QJsonObject cM = lSaved.at(n).value(QStringLiteral("measurement")).toObject();
        QVERIFY(cell("A").toString().contains(QStringLiteral("L-%1").arg(n + 1, 3, 10, QLatin1Char('0'))));
        QVERIFY2(qAbs(cell("BCE (mm)").toDouble(-1.0) - cM.value(QStringLiteral("bce")).toDouble()) < 1e-9,
                 qPrintable(QStringLiteral("lens %1 workbook BCE %2 journal %3")
                                .arg(n + 1)
                                .arg(cell("BCE (mm)").toVariant().toString())
                                .arg(cM.value(QStringLiteral("bce")).toDouble())));
        QVERIFY(cM.value(QStringLiteral("salineRI")).toDouble() > 1.0);
        QCOMPARE(cell("Saline Grp Indx").toDouble(), cM.value(QStringLiteral("salineRI")).toDouble());
    }

    const QString cOut = qEnvironmentVariable("RIZE4_E2E_OUT");
    if (cOut.isEmpty())
        return;
    QVERIFY(QDir().mkpath(cOut));
    const auto copy = [&cOut](const QString &arFrom, const QString &arName) {
        QFile::remove(cOut + QLatin1Char('/') + arName);
        return QFile::copy(arFrom, cOut + QLatin1Char('/') + arName);
    };
    QVERIFY(copy(cJournal, QStringLiteral("journal.qel4")));
    QVERIFY(copy(mcDir.filePath(QStringLiteral("audit.log")), QStringLiteral("audit.log")));
    QVERIFY(copy(mcDir.filePath(QStringLiteral("screenshot.png")), QStringLiteral("screenshot.png")));
    QVERIFY(copy(cWorkbook, QStringLiteral("report.xlsx")));
    const QFileInfo cWorkbookInfo(cWorkbook);
    QVERIFY(copy(cWorkbookInfo.absolutePath() + QLatin1Char('/') + cWorkbookInfo.completeBaseName() + QStringLiteral(".pdf"),
                 QStringLiteral("report.pdf")));
    QSaveFile cTruthFile(cOut + QStringLiteral("/truth.json"));
    QVERIFY(cTruthFile.open(QIODevice::WriteOnly));
    cTruthFile.write(QJsonDocument(cTruths).toJson());
    QVERIFY(cTruthFile.commit());
}

QTEST_MAIN(tst_e2e)
#include "tst_e2e.moc"
