// The imaging controls against the simulated camera: the exposure and the mirror reach the camera and show
// in its frames; the stored default exposure; the lit and dark exposures; expert-only controls.
#include "camera/tcCamInterface.h"
#include "core/tcSettings.h"
#include "tcSimThread.h"
#include "tnSimCamera.h"
#include "vision/tcCameraDialog.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Centre column of the frame's dark area (the lens), from the column means.
double darkCentre(const QImage &arImage)
{
    // Sums each column over every fourth row. The sums are not divided by the number of rows,
    // since they are compared just with their own mean. One byte is read per pixel, so the frame
    // must be 8-bit grey.
    QVector<double> cColumns(arImage.width(), 0.0);
    for (int y = 0; y < arImage.height(); y += 4) {
        const uchar *pLine = arImage.constScanLine(y);
        for (int x = 0; x < arImage.width(); ++x)
            cColumns[x] += pLine[x];
    }
    const double dMean = std::accumulate(cColumns.begin(), cColumns.end(), 0.0) / cColumns.size();
    double dSum = 0.0, dCount = 0.0;
    for (int x = 0; x < cColumns.size(); ++x)
        if (cColumns[x] < dMean) {
            // Averages the indices of the columns darker than the mean: dark columns 300 to 500
            // give 400.
            dSum += x;
            dCount += 1.0;
        }
    // A uniform frame has no column below its mean, and -1 marks that no dark area was found.
    return dCount > 0.0 ? dSum / dCount : -1.0;
}

// Stands for typing a text and pressing Enter. setText() does not emit editingFinished(), so the
// signal is sent by hand; this also gets a text through that a validator on the field would hold
// back.
void confirm(QLineEdit *apEdit, const QString &arText)
{
    apEdit->setText(arText);
    emit apEdit->editingFinished();
}
} // namespace

// One simulated instrument and one camera connection serve all tests, while init() builds a new
// dialog for each. What a test changes on the camera stays for the next one, apart from the
// exposure, so tests put mirroring and the enabled state back themselves.
class tst_cameraDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void exposureReachesTheFrames();
    void lettersSendNothing();
    void defaultExposure_data();
    void defaultExposure();
    void mirrorReachesTheFrames();
    void lightSwitchesExposure();
    void cameraStateTitles();
    void expertControls();

private:
    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<tcCamInterface> mpCamera;
    // Declared after the camera, so it is destroyed first; it works with a raw pointer to the
    // camera.
    std::unique_ptr<tcCameraDialog> mpDialog;
    // Found by object name, so renaming the field in the dialog makes this return null.
    QLineEdit *exposureEdit() { return mpDialog->findChild<QLineEdit *>(QStringLiteral("lineEditExposure")); }
    // The camera's exposure once the writes asked for are read back (on the camera's own thread).
    qint64 exposureOnceWritten()
    {
        // After 20 seconds the wait ends and the exposure is returned as it stands, so a lost
        // write shows as a failed comparison and not as a hanging test. Events are processed
        // meanwhile so that queued calls still reach this thread.
        QDeadlineTimer cDeadline(20000);
        while (mpCamera->isExposurePending() && !cDeadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return mpCamera->getExposure();
    }
};

void tst_cameraDialog::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mpCamera.reset(new tcCamInterface);
    QString cError;
    QVERIFY2(tnTest::connectSimCamera(mcSim, *mpCamera, mcDir.path(), cError), qPrintable(cError));
    // The lens off centre, so that a mirrored frame shows it on the other side.
    QVERIFY(mcSim.setWorld(QStringLiteral("camera.lensX"), 700.0));
    // The exposure shows in the frames only without the camera's automatic exposure.
    QCOMPARE(mpCamera->SetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto"), 0u), 0);
}

void tst_cameraDialog::cleanupTestCase()
{
    // The order matters: the dialog uses the camera, and the camera is connected to the simulated
    // instrument.
    mpDialog.reset();
    mpCamera.reset();
    mcSim.stopInstrument();
}

void tst_cameraDialog::init()
{
    mpDialog.reset(new tcCameraDialog);
    // Outside expert mode the exposure field is disabled, as expertControls() checks.
    mpDialog->setExpertMode(true);
    mpDialog->setCamera(mpCamera.get());
    // A known start for every test; lettersSendNothing() relies on finding 500 unchanged.
    mpCamera->setExposure(500);
}

void tst_cameraDialog::exposureReachesTheFrames()
{
    // A fresh acquisition: the worker gives up after too many missed frames while nobody takes them.
    QVERIFY(mpCamera->startAcquire());
    confirm(exposureEdit(), QStringLiteral("200"));
    QCOMPARE(exposureOnceWritten(), qint64(200));
    QTRY_COMPARE_WITH_TIMEOUT(exposureEdit()->text(), QStringLiteral("200"), 20000);
    // Taken after the camera has confirmed 200; an earlier frame could still show the previous
    // exposure.
    const double dDim = tnTest::meanLevel(tnTest::nextFrame(*mpCamera));
    confirm(exposureEdit(), QStringLiteral("400"));
    QCOMPARE(exposureOnceWritten(), qint64(400));
    const double dBright = tnTest::meanLevel(tnTest::nextFrame(*mpCamera));
    // Twice the exposure should give close to twice the level; the factor 1.5 leaves room for an
    // offset or for bright parts that saturate.
    QVERIFY2(dBright > dDim * 1.5, qPrintable(QStringLiteral("%1 vs %2").arg(dBright).arg(dDim)));

    // Out of the camera's range: refused by the camera, and the field shows what the camera kept.
    confirm(exposureEdit(), QStringLiteral("5"));
    QCOMPARE(exposureOnceWritten(), qint64(400));
    // The field still holds "5" until the dialog's next refresh, so the text is polled.
    QTRY_COMPARE_WITH_TIMEOUT(exposureEdit()->text(), QStringLiteral("400"), 20000);
    mpCamera->stopAcquire();
}

void tst_cameraDialog::lettersSendNothing()
{
    confirm(exposureEdit(), QStringLiteral("12ab"));
    QCOMPARE(exposureOnceWritten(), qint64(500));
    // The refused text stays in the field.
    QCOMPARE(exposureEdit()->text(), QStringLiteral("12ab"));
}

void tst_cameraDialog::defaultExposure_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("number") << QVariant(QStringLiteral("700")) << qint64(700);
    // An invalid QVariant makes the test remove the key; the button then sets the default of 500.
    QTest::newRow("missing") << QVariant() << qint64(500);
    // From this row on the stored value is unusable, and the camera keeps the 900 set before the
    // click.
    QTest::newRow("letters") << QVariant(QStringLiteral("fast")) << qint64(900);
    QTest::newRow("zero") << QVariant(QStringLiteral("0")) << qint64(900);
    QTest::newRow("negative") << QVariant(QStringLiteral("-40")) << qint64(900);
}

void tst_cameraDialog::defaultExposure()
{
    QFETCH(QVariant, stored);
    QFETCH(qint64, expected);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("camera"));
    if (stored.isValid())
        pSettings->setValue(QStringLiteral("exposureValue"), stored);
    else
        pSettings->remove(QStringLiteral("exposureValue"));
    pSettings->endGroup();
    // Differs from both 700 and 500, so a click that changes nothing can be told from one that
    // sets a value.
    mpCamera->setExposure(900);
    // Has to be registered before the click. It also makes the test fail if the warning does not
    // come.
    if (expected == 900)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not a valid exposure time")));
    mpDialog->findChild<QPushButton *>(QStringLiteral("pushButtonDefaultExposure"))->click();
    QCOMPARE(exposureOnceWritten(), expected);
}

void tst_cameraDialog::mirrorReachesTheFrames()
{
    auto *pHoriz = mpDialog->findChild<QPushButton *>(QStringLiteral("mirrorHorizPB"));
    // The buttons show which way they flip.
    QCOMPARE(pHoriz->icon().pixmap(32, 32).toImage(),
             QPixmap(QStringLiteral(":/Resources/shape_flip_horizontal.png")).toImage());
    QCOMPARE(mpDialog->findChild<QPushButton *>(QStringLiteral("mirrorVertPB"))->icon().pixmap(32, 32).toImage(),
             QPixmap(QStringLiteral(":/Resources/shape_flip_vertical.png")).toImage());
    QVERIFY(mpCamera->startAcquire());
    const QImage cPlain = tnTest::nextFrame(*mpCamera);
    QVERIFY(!cPlain.isNull());
    const double dPlain = darkCentre(cPlain);
    // The lens has to lie clearly left of the middle, or a mirrored frame could not be told from a
    // plain one.
    QVERIFY2(dPlain < cPlain.width() / 2.0 - 100.0, qPrintable(QString::number(dPlain)));

    pHoriz->click();
    QVERIFY(mpCamera->flipX());
    // Starts as false, so a read that leaves the variable untouched cannot pass.
    QVariant cReverse(false);
    QCOMPARE(mpCamera->GetFeature(QStringLiteral("CameraAttributes::ImageFormatControl::ReverseX"), cReverse), 0);
    QCOMPARE(cReverse.toBool(), true);
    const QImage cMirrored = tnTest::nextFrame(*mpCamera);
    QVERIFY(!cMirrored.isNull());
    // Mirroring moves column x to width - 1 - x: in a frame 2000 wide a centre at 700 goes to
    // 1299, beyond the limit of 1100.
    QVERIFY2(darkCentre(cMirrored) > cMirrored.width() / 2.0 + 100.0, qPrintable(QString::number(darkCentre(cMirrored))));

    // The second click turns mirroring off again, for this check and for the tests that follow.
    pHoriz->click();
    QVERIFY(!mpCamera->flipX());
    QVERIFY(darkCentre(tnTest::nextFrame(*mpCamera)) < cPlain.width() / 2.0);

    // Vertical mirroring is the camera's own flag; the dialog shows both flags on connection.
    mpDialog->findChild<QPushButton *>(QStringLiteral("mirrorVertPB"))->click();
    QVERIFY(mpCamera->flipY());
    // Changed on the camera without the dialog, whose button is still checked; the call below must
    // make it read the flag again.
    mpCamera->setFlipY(false);
    mpDialog->setCameraConnected(true);
    QVERIFY(!mpDialog->findChild<QPushButton *>(QStringLiteral("mirrorVertPB"))->isChecked());
    mpCamera->stopAcquire();
}

void tst_cameraDialog::lightSwitchesExposure()
{
    mpCamera->setExposure(1200);
    // The refresh remembers the working exposure.
    QTRY_COMPARE(mpDialog->litExposure(), qint64(1200));
    QTRY_COMPARE(exposureEdit()->text(), QStringLiteral("1200"));
    mpDialog->onOutputEnableChanged(false);
    QCOMPARE(exposureOnceWritten(), tcCameraDialog::cnDarkExposure);
    // The dark exposure never replaces the remembered one.
    QTest::qWait(250);
    // The fixed wait gives the refresh time to meet the dark exposure; that a value does not
    // change cannot be polled for.
    QCOMPARE(mpDialog->litExposure(), qint64(1200));
    mpDialog->onOutputEnableChanged(true);
    QCOMPARE(exposureOnceWritten(), qint64(1200));
}

void tst_cameraDialog::cameraStateTitles()
{
    auto *pGroup = mpDialog->findChild<QGroupBox *>(QStringLiteral("groupBoxCamera"));
    QCOMPARE(pGroup->title(), mpCamera->deviceName());
    QVERIFY(pGroup->isEnabled());
    mpDialog->setCameraConnected(false);
    QCOMPARE(pGroup->title(), QStringLiteral("Disconnected"));
    // Disabled takes precedence: the title says so although the dialog is told that the camera is
    // connected.
    mpCamera->setEnabled(false);
    mpDialog->setCameraConnected(true);
    QCOMPARE(pGroup->title(), QStringLiteral("Disabled"));
    QVERIFY(!pGroup->isEnabled());
    // The camera is shared with the tests that follow, so it is enabled again before the dialog
    // lets go of it.
    mpCamera->setEnabled(true);
    mpDialog->setCamera(nullptr);
    QCOMPARE(pGroup->title(), QStringLiteral("No Camera"));
    QVERIFY(!pGroup->isEnabled());
}

void tst_cameraDialog::expertControls()
{
    auto *pFake = mpDialog->findChild<QGroupBox *>(QStringLiteral("groupBoxCamFake"));
    auto *pPause = mpDialog->findChild<QPushButton *>(QStringLiteral("pushButtonPause"));
    QVERIFY(mpDialog->isLiveImageEnabled());
    pPause->click();
    QVERIFY(!mpDialog->isLiveImageEnabled());
    // Ends the pause, so the next stop of the live image can come from the test image alone.
    pPause->click();
    pFake->setChecked(true);
    QVERIFY(!mpDialog->isLiveImageEnabled());
    // Leaving expert mode ends the test image, so live frames resume.
    mpDialog->setExpertMode(false);
    QVERIFY(mpDialog->isLiveImageEnabled());
    QVERIFY(!exposureEdit()->isEnabled());
    // The dialog is never shown, so isVisible() would be false for any button; isHidden() tells
    // whether this one was hidden explicitly.
    QVERIFY(mpDialog->findChild<QPushButton *>(QStringLiteral("pushButtonCamControls"))->isHidden());

    auto *pLaser = mpDialog->findChild<QPushButton *>(QStringLiteral("pushButtonLaserMode"));
    QVERIFY(pLaser->isHidden());
    QAction cLaser(QStringLiteral("Laser Mode"), nullptr);
    mpDialog->setLaserModeAction(&cLaser);
    // The button follows the action and not expert mode, which is off at this point.
    QVERIFY(!pLaser->isHidden());
    // The action lives on the stack and the dialog was given its address, so it is taken away
    // before the test returns.
    mpDialog->setLaserModeAction(nullptr);
    QVERIFY(pLaser->isHidden());
}

QTEST_MAIN(tst_cameraDialog)
#include "tst_cameraDialog.moc"
