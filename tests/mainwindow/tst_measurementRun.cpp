// A lens run as the main window starts, follows and ends it: the lens-type check, the run description
// and its six log lines, cancel, completion after a cancel, and the engine's abort. The engine is the
// real one; the work-request screen is a small fake that answers the run's questions.
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMeasurementRun.h"
#include "screens/tcWidgetWR.h"
#include "tcMessageCapture.h"
#include "tnBoxAnswerer.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Stands in for the work-request screen with fixed answers, so a test can compare the log lines
// and engine fields with known texts. Only the lens type varies. The two lists record the
// arguments of setInputsDisabled() and resetInputs() in call order, so a test checks both the
// values and how often they came.
class tcFakeScreen : public tcWidgetWR
{
public:
    explicit tcFakeScreen(tcCalcEngine *apEngine) : tcWidgetWR("tcFakeScreen", nullptr, apEngine) {}
    tpLensType lensType() const override { return mpType; }
    QString groupName() const override { return QStringLiteral("Lot 7"); }
    QString lensTypeName() const override { return QStringLiteral("L-0042"); }
    QString measurementText() const override { return QStringLiteral("3"); }
    QString operatorName() const override { return QStringLiteral("jo"); }
    QString workRequestName() const override { return QStringLiteral("WR-9"); }
    void enableInput(bool) override {}
    void setInputsDisabled(bool abDisabled) override { mlDisabled << abDisabled; }
    void resetInputs(bool abClearLensId) override { mlReset << abClearLensId; }
    bool checkStartInfo(QString &) override { return true; }
    void slot_newWorkRequest() override {}
    void slot_openWorkRequest() override {}
    void slot_closeWorkRequest() override {}

    // Null until a test assigns it, which is the "no lens selected" case of
    // startWithoutLensTypeChangesNothing().
    tpLensType mpType;
    QList<bool> mlDisabled;
    QList<bool> mlReset;
};
} // namespace

class tst_measurementRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startWithoutLensTypeChangesNothing();
    void startDescribesTheRun();
    void cancelThenCompletion();
    void abortEndsCanceled();
    void wrongPeakCountLoggedOncePerBurst();

private:
    QTemporaryDir mcDir;
    // Owns the engine, the screen, the progress bar, the label and the run through Qt's parent
    // links. The raw pointers below are valid only between init() and cleanup().
    std::unique_ptr<QWidget> mpWindow;
    tcCalcEngine *mpEngine = nullptr;
    tcFakeScreen *mpScreen = nullptr;
    QProgressBar *mpProgress = nullptr;
    QLabel *mpState = nullptr;
    tcMeasurementRun *mpRun = nullptr;
    QStringList mcBoxes;
};

void tst_measurementRun::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // Set before init() builds the first engine, so that the application settings lie in the
    // temporary folder and not in those of the user.
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_measurementRun::init()
{
    mpWindow = std::make_unique<QWidget>();
    mpEngine = new tcCalcEngine(mpWindow.get());
    mpScreen = new tcFakeScreen(mpEngine);
    // The fake passes no parent to its base class, so it is handed to the window here; otherwise
    // cleanup() would not delete it.
    mpScreen->setParent(mpWindow.get());
    mpProgress = new QProgressBar(mpWindow.get());
    mpState = new QLabel(QStringLiteral("before"), mpWindow.get());
    mpRun = new tcMeasurementRun(mpEngine, mpWindow.get());
    // The last three views are null in all the tests here, so the run has to work without them.
    mpRun->setViews(mpScreen, mpProgress, mpState, nullptr, nullptr, nullptr);
    mpRun->setStagePosition([] { return QPointF(12.5, 11.5); });
    mcBoxes.clear();
    // Closes each message box at once and keeps its text. Without it a modal box would wait for a
    // click and hang the test.
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        arBox.close();
    });
}

void tst_measurementRun::cleanup()
{
    // Removed first, because the answerer captures this object and should not outlast the test
    // that set it.
    tnTest::setMessageBoxAnswerer({});
    mpWindow.reset();
}

void tst_measurementRun::startWithoutLensTypeChangesNothing()
{
    QSignalSpy cErrors(mpRun, &tcMeasurementRun::errorMessage);
    QSignalSpy cGauge(mpRun, &tcMeasurementRun::startGauge);
    // A successful start puts this back to 0, as startDescribesTheRun() checks. Finding 2.0
    // afterwards shows that the refused start stopped before it touched the engine.
    mpEngine->setPlaybackXS(2.0);
    mpRun->slot_startMeasurement();
    QCOMPARE(cErrors.count(), 1);
    QCOMPARE(cErrors.first().first().toString(), QStringLiteral("Cannot start measurement without lens selected..."));
    QVERIFY(!mpRun->isMeasuring());
    QCOMPARE(mpState->text(), QStringLiteral("before"));
    QCOMPARE(mpEngine->groupName(), QString());
    QCOMPARE(mpEngine->playbackXS(), 2.0);
    QCOMPARE(cGauge.count(), 0);
    QVERIFY(mpScreen->mlDisabled.isEmpty());
}

void tst_measurementRun::startDescribesTheRun()
{
    tpSettings pTypes = tcSettings::getSettings(mcDir.filePath(QStringLiteral("lenstypes.ini")));
    mpScreen->mpType = tpLensType(new tcLensType(QStringLiteral("SIM-12.0"), pTypes));
    QSignalSpy cLog(mpRun, &tcMeasurementRun::logLine);
    QSignalSpy cGauge(mpRun, &tcMeasurementRun::startGauge);
    mpEngine->setPlaybackXS(2.0);
    // Any value but 0 will do: it makes the reset of the bar at the start visible.
    mpProgress->setValue(40);
    mpRun->slot_startMeasurement();
    QVERIFY(mpRun->isMeasuring());
    QStringList cLines;
    for (const QList<QVariant> &rArgs : cLog)
        cLines << rArgs.first().toString();
    // Compares the whole list, so a changed order, a changed padding before the equals sign or a
    // seventh line fails too.
    QCOMPARE(cLines, (QStringList{"Lens type = SIM-12.0", "Lens lot  = Lot 7", "Lens name = L-0042", "Lens #:   = 3",
                                  "Operator  = jo", "WR        = WR-9"}));
    QCOMPARE(mpEngine->groupName(), QStringLiteral("Lot 7"));
    QCOMPARE(mpEngine->lensId(), QStringLiteral("L-0042"));
    QCOMPARE(mpEngine->lensNumber(), QStringLiteral("3"));
    QCOMPARE(mpEngine->operatorName(), QStringLiteral("jo"));
    QCOMPARE(mpEngine->workRequestName(), QStringLiteral("WR-9"));
    QCOMPARE(mpEngine->position(), QPointF(12.5, 11.5));
    QCOMPARE(mpEngine->playbackXS(), 0.0);
    QCOMPARE(mpEngine->lensType(), mpScreen->mpType);
    QCOMPARE(cGauge.count(), 1);
    QCOMPARE(cGauge.first().first().toBool(), true);
    QCOMPARE(mpScreen->mlDisabled, QList<bool>{true});
    QCOMPARE(mpProgress->value(), 0);
    QCOMPARE(mpState->text(), QString());
    QVERIFY(!mpScreen->isRunCanceled());
    // A result of a cancelled run is never saved.
    mpRun->cancelMeasurement();
    // The flag outlives the cancel and is cleared only by the next start, so a late result can
    // still be recognized as belonging to a cancelled run.
    QVERIFY(mpScreen->isRunCanceled());
    mpRun->slot_startMeasurement();
    QVERIFY(!mpScreen->isRunCanceled());
    mpRun->cancelMeasurement();
}

void tst_measurementRun::cancelThenCompletion()
{
    QSignalSpy cMessages(mpRun, &tcMeasurementRun::message);
    mpProgress->setValue(40);
    // No run was started: cancelling must work from idle as well, reset the bar from 40 to 0 and
    // release the inputs once.
    mpRun->cancelMeasurement();
    QCOMPARE(mpProgress->value(), 0);
    QCOMPARE(mpState->text(), QStringLiteral("Measurement Canceled!"));
    QCOMPARE(cMessages.count(), 1);
    QCOMPARE(mpScreen->mlDisabled, QList<bool>{false});
    QVERIFY(!mpRun->isMeasuring());
    // The engine's completion after a cancel changes only the state label.
    mpRun->onMeasureComplete(false);
    // This text lacks the exclamation mark that cancelMeasurement() writes, which tells the two
    // steps apart. The completion also fills the bar to 100 and resets the inputs with false,
    // which keeps the lens id.
    QCOMPARE(mpState->text(), QStringLiteral("Measurement Canceled"));
    QCOMPARE(cMessages.count(), 1);
    QCOMPARE(mpProgress->value(), 100);
    QCOMPARE(mpScreen->mlReset, QList<bool>{false});
}

void tst_measurementRun::abortEndsCanceled()
{
    QSignalSpy cLog(mpRun, &tcMeasurementRun::logLine);
    // The reason appears bare in the box and with a prefix in the log. The label and the bar end
    // as they do for a completion after a cancel.
    mpRun->abortMeasure(QStringLiteral("Gauge lost"));
    QVERIFY(!mcBoxes.isEmpty());
    QCOMPARE(mcBoxes.first(), QStringLiteral("Gauge lost"));
    QCOMPARE(cLog.count(), 1);
    QCOMPARE(cLog.first().first().toString(), QStringLiteral("Measurement aborted! Gauge lost"));
    QCOMPARE(mpState->text(), QStringLiteral("Measurement Canceled"));
    QCOMPARE(mpProgress->value(), 100);
    QVERIFY(!mpRun->isMeasuring());
}

// The gauge repeats a wrong peak count with every scan (about 20 a second): one line when it starts, one when a
// record is taken again, and a new burst logs again.
void tst_measurementRun::wrongPeakCountLoggedOncePerBurst()
{
    mpRun->setDebugLevel(1);
    tcMessageCapture cCapture;
    // Each call returns only the lines since the one before, because take() empties the capture.
    // The filter drops other output, so the sizes below count peak messages alone.
    const auto peakLines = [&cCapture] {
        QStringList cLines;
        for (const QString &rLine : cCapture.take())
            if (rLine.contains(QStringLiteral("anPeaksRequired=")) || rLine.contains(QStringLiteral("wrong peak count")))
                cLines << rLine;
        return cLines;
    };
    // Nineteen errors give one line now; the number 19 comes back in the summary that the next
    // completed calculation writes.
    for (int n = 0; n < 19; ++n)
        mpRun->onPeakError(5, 4);
    QStringList cLines = peakLines();
    QCOMPARE(cLines.size(), 1);
    QVERIFY(cLines.first().contains(QStringLiteral("anPeaksRequired= 5 anPeaksFound= 4")));
    // A completed calculation ends the burst and logs its length.
    mpRun->slot_calcComplete(tpMeasurement(new tcMeasurement));
    cLines = peakLines();
    QCOMPARE(cLines.size(), 1);
    QVERIFY(cLines.first().contains(QStringLiteral("wrong peak count in 19 scans")));
    // The count starts afresh: the first of these two errors logs again, the second stays silent.
    mpRun->onPeakError(5, 6);
    mpRun->onPeakError(5, 6);
    QCOMPARE(peakLines().size(), 1);
    // At debug level 0 nothing is written.
    mpRun->slot_calcComplete(tpMeasurement(new tcMeasurement));
    // Throws away what the completion above wrote for the second burst, so that the last check
    // sees only output made at level 0.
    cCapture.take();
    mpRun->setDebugLevel(0);
    mpRun->onPeakError(5, 4);
    QCOMPARE(peakLines().size(), 0);
}

QTEST_MAIN(tst_measurementRun)
#include "tst_measurementRun.moc"
