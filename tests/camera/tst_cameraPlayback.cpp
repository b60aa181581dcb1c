// Playback of an image folder through the camera's frame queue: file order, conversion of every file kind
// to 8-bit grey, the full queue, and the folder errors.
#include "camera/tcCamInterface.h"
#include "camera/tcCameraData.h"
#include "camera/tcCameraThread.h"
#include "camera/tcSimCamThread.h"
#include "core/tcSettings.h"
#include "tcAddressSpaceLimit.h"
#include "tcMessageCapture.h"
#include "tnTestFiles.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace
{
// Collects the camera's signals on the test thread (they come from the acquisition thread).
struct tsCameraLog
{
    // Receiver of the queued connections: the lambdas run in its thread, and only while that
    // thread handles events, so the lists need no lock. Destroying it ends the connections.
    QObject mcContext;
    QList<int> mcFrames;
    QStringList mcInfos;
    QStringList mcErrors;
    QList<bool> mcConnected;

    // Create the log before playback starts, because a signal emitted earlier is not recorded.
    // Entries appear only once events are processed, which is why the tests wait with QTRY_ macros
    // before they compare.
    explicit tsCameraLog(tcCamInterface &arCamera)
    {
        QObject::connect(&arCamera, &tcCamInterface::sig_imageReady, &mcContext, [this](int n) { mcFrames << n; }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::debug, &mcContext, [this](const QString &t) { mcInfos << t; }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::error, &mcContext, [this](const QString &t) { mcErrors << t; }, Qt::QueuedConnection);
        QObject::connect(&arCamera, &tcCamInterface::connected, &mcContext,
                         [this](bool b, tcCamInterface::teCameraMode) { mcConnected << b; }, Qt::QueuedConnection);
    }
};

// Neighbouring pixels differ by 7 across and 3 down, so shifted or swapped pixels show up in a
// comparison. At 16 x 4 the largest value is 15 * 7 + 3 * 3 = 114, so nothing wraps at 256 there.
QImage greyRamp(int anWidth, int anHeight)
{
    QImage cImage(anWidth, anHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < anHeight; ++y)
        for (int x = 0; x < anWidth; ++x)
            cImage.scanLine(y)[x] = uchar((x * 7 + y * 3) & 0xFF);
    return cImage;
}

// A PNG chunk: length, type, data and the CRC-32 over type and data.
QByteArray pngChunk(const char *apType, const QByteArray &arData)
{
    const QByteArray cBody = QByteArray(apType) + arData;
    quint32 nCrc = 0xFFFFFFFFu;
    for (const char c : cBody) {
        nCrc ^= quint8(c);
        // Bitwise CRC, low bit first: 0 - 1 gives a mask of all ones and 0 - 0 gives zero, so the
        // polynomial is mixed in only when the bit shifted out was set.
        for (int k = 0; k < 8; ++k)
            nCrc = (nCrc >> 1) ^ (0xEDB88320u & (0u - (nCrc & 1u)));
    }
    QByteArray cChunk;
    QDataStream cOut(&cChunk, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, as PNG requires. The body goes out with
    // writeRawData because streaming a QByteArray would put an extra length in front of it.
    cOut << quint32(arData.size());
    cOut.writeRawData(cBody.constData(), cBody.size());
    cOut << (nCrc ^ 0xFFFFFFFFu);
    return cChunk;
}

// A 16-bit grey PNG of the given size with almost no pixel data: its header is what a reader learns before
// it decodes.
QByteArray pngHeaderOnly(quint32 anWidth, quint32 anHeight)
{
    QByteArray cHeader;
    QDataStream cOut(&cHeader, QIODevice::WriteOnly);
    // The 13 bytes of IHDR: width, height, 16 bits per sample, colour type 0 for grey, then
    // compression, filter and interlace methods, all 0.
    cOut << anWidth << anHeight << quint8(16) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    // The start of a zlib stream stands for the pixels: a reader stops at it to report the size.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", cHeader) + pngChunk("IDAT", QByteArray("\x78\x9c", 2))
           + pngChunk("IEND", QByteArray());
}

// A 1 x 1 grey PNG of 65 bytes whose text chunk claims anClaimed bytes but holds 8.
QByteArray pngLyingTextChunk(quint32 anClaimed)
{
    QByteArray cHeader;
    QDataStream cOut(&cHeader, QIODevice::WriteOnly);
    cOut << quint32(1) << quint32(1) << quint8(8) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    // The explicit length of 8 keeps the zero byte that separates the keyword "a" from its text;
    // without it the array would end after one byte.
    QByteArray cText = pngChunk("tEXt", QByteArray("a\0bcdefg", 8));
    // Overwrites only the chunk's leading length field. The CRC does not cover that field, so it
    // still matches and the length is the only lie. The file adds up to 8 + 25 + 20 + 12 = 65
    // bytes.
    qToBigEndian(anClaimed, cText.data());
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", cHeader) + cText + pngChunk("IEND", QByteArray());
}

// False while there is no worker yet as well as while one is active, so a wait on it cannot
// succeed before playback has begun. Queue counts are stable only after it returns true.
bool workerDone(tcCamInterface &arCamera)
{
    tcCameraThread *pWorker = arCamera.data()->mpWorker;
    return pWorker && !pWorker->isActive();
}
} // namespace

class tst_cameraPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playOrder();
    void recordingsInNumericOrder();
    void oversizedFilesSkippedOnce_data();
    void oversizedFilesSkippedOnce();
    void mixedKinds();
    void fullQueueDrops();
    void folderErrors_data();
    void folderErrors();
    void playbackIsDisabledForTheIndicator();

private:
    void startPlayback(tcCamInterface &arCamera, const QString &arFolder, bool abLoop = false);
    // Holds the settings file for the whole run; the directory is removed together with the test
    // object.
    QTemporaryDir mcDir;
};

void tst_cameraPlayback::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // Done before the first camera is created, so the tests work on settings in the temporary
    // directory and not on the user's own.
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
}

void tst_cameraPlayback::startPlayback(tcCamInterface &arCamera, const QString &arFolder, bool abLoop)
{
    arCamera.setImageDir(arFolder);
    arCamera.setSleepMs(1);
    arCamera.setLoop(abLoop);
    // Comes last because this call starts the playback, and the folder, pause and loop flag must
    // be in place by then.
    arCamera.setMode(tcCamInterface::ePlayback);
}

void tst_cameraPlayback::playOrder()
{
    QTemporaryDir cFolder;
    const QImage cImage = greyRamp(8, 6);
    // All six are valid images, yet d.bmp and e.jpeg are absent from the expected list: files are
    // chosen by suffix, in either letter case. Capitals sort before small letters, hence B, F, a,
    // c.
    for (const char *pName : {"c.JPG", "a.png", "B.tif", "d.bmp", "e.jpeg", "F.PNG"})
        QVERIFY(cImage.save(cFolder.filePath(pName), QString(pName).endsWith(".jpeg") ? "JPG" : nullptr));
    QCOMPARE(tcSimCamThread::playList(cFolder.path()), (QStringList{"B.tif", "F.PNG", "a.png", "c.JPG"}));

    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder.path());
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcInfos.size(), 4, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(workerDone(cCamera), 20000);
    QCOMPARE(cLog.mcInfos, (QStringList{"B.tif", "F.PNG", "a.png", "c.JPG"}));
    QTRY_COMPARE(cLog.mcFrames, (QList<int>{1, 2, 3, 4}));
    // The first frame only announces the playback and its size; the rest wait for the main window.
    QCOMPARE(cLog.mcConnected, QList<bool>{true});
    QCOMPARE(cCamera.getROI(), QRect(0, 0, 8, 6));
    QCOMPARE(cCamera.queuedFrames(), 3);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(cCamera.popImage().size(), QSize(8, 6));
    // An empty queue yields a null image instead of waiting for a frame.
    QVERIFY(cCamera.popImage().isNull());
}

void tst_cameraPlayback::recordingsInNumericOrder()
{
    // Recordings are numbered without padding; a twelve-frame recording plays in the order it was taken.
    QTemporaryDir cFolder;
    QStringList cRecorded;
    for (int n = 0; n < 12; ++n) {
        // A plain text sort would put img_10 and img_11 before img_2.
        cRecorded << QStringLiteral("img_%1.png").arg(n);
        QVERIFY(greyRamp(4, 4).save(cFolder.filePath(cRecorded.last())));
    }
    QVERIFY(greyRamp(4, 4).save(cFolder.filePath("img_007.png")));
    QVERIFY(greyRamp(4, 4).save(cFolder.filePath("Z_2.png")));
    QVERIFY(greyRamp(4, 4).save(cFolder.filePath("a10b.png")));
    QVERIFY(greyRamp(4, 4).save(cFolder.filePath("a9b.png")));
    // Digits inside a name also compare as numbers, so a9b precedes a10b, while the capital Z
    // still sorts ahead of the small letters.
    QStringList cExpected{"Z_2.png", "a9b.png", "a10b.png"};
    cExpected += cRecorded;
    // Equal numbers: the leading zeros come first.
    cExpected.insert(cExpected.indexOf("img_7.png"), "img_007.png");
    QCOMPARE(tcSimCamThread::playList(cFolder.path()), cExpected);
}

void tst_cameraPlayback::oversizedFilesSkippedOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // Decoded, this would take 20000 * 20000 * 2 bytes, or 800 MB, although the file itself is
    // tiny.
    QTest::newRow("20000 x 20000 16-bit grey") << pngHeaderOnly(20000, 20000) << "declares 20000 x 20000 pixels";
    // Only the width is excessive: 8193 x 16 pixels of 2 bytes are 262176 bytes, so memory use is
    // no ground for refusing it.
    QTest::newRow("wider than a camera frame") << pngHeaderOnly(8193, 16) << "declares 8193 x 16 pixels";
    QByteArray cPadded;
    {
        // The inner block ends the buffer before the array it writes into is extended below.
        QBuffer cBuffer(&cPadded);
        QVERIFY(cBuffer.open(QIODevice::WriteOnly));
        QVERIFY(greyRamp(4, 4).save(&cBuffer, "PNG"));
    }
    cPadded += QByteArray(1 << 20, '\0');
    QTest::newRow("a megabyte behind 4 x 4 pixels") << cPadded << "more than 4 x 4 pixels can take";
    QTest::newRow("text chunk claiming 805 MB") << pngLyingTextChunk(0x30000000u)
                                                << "its tEXt chunk declares 805306368 bytes, more than the 65 bytes of the file";
    // 2147483632 still fits a signed 32-bit integer, but adding the chunk's offset of 33 would
    // overflow one.
    QTest::newRow("text chunk claiming 2.1 GB") << pngLyingTextChunk(0x7ffffff0u)
                                                << "its tEXt chunk declares 2147483632 bytes, more than the 65 bytes";
}

void tst_cameraPlayback::oversizedFilesSkippedOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir cFolder;
    // The refused file sits between two good ones, so playback has to carry on past it to reach
    // c.png.
    QVERIFY(greyRamp(8, 6).save(cFolder.filePath("a.png")));
    QVERIFY(!tnTestFiles::writeFile(cFolder.filePath("b.png"), bytes).isEmpty());
    QVERIFY(greyRamp(8, 6).save(cFolder.filePath("c.png")));

    QCOMPARE(QFileInfo(cFolder.filePath("b.png")).size(), qint64(bytes.size()));

    tcMessageCapture cMessages;
    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    {
        // No read of the playback sets aside memory for what a file only claims.
        const tcAddressSpaceLimit cLimit(256u << 20);
        // The limit of 268435456 bytes holds until the block ends, well below the 800 MB and more
        // that some rows claim.
        QVERIFY(cLimit.isSet());
        startPlayback(cCamera, cFolder.path(), true);
        // Several passes of the looping playback; the file is never read.
        QTRY_VERIFY_WITH_TIMEOUT(cLog.mcInfos.size() >= 8, 20000);
    }
    // A refused file is not even announced by name, so eight names from two playable files mean
    // four passes.
    QVERIFY(!cLog.mcInfos.contains("b.png"));
    const QStringList cLines = cMessages.take();
    // One message in spite of the repeated passes: the refusal is remembered rather than reported
    // again on each loop.
    QCOMPARE(cLines.filter("b.png").size(), 1);
    QVERIFY2(cLines.filter("b.png").first().contains(reason), qPrintable(cLines.filter("b.png").first()));
}

void tst_cameraPlayback::mixedKinds()
{
    QTemporaryDir cFolder;
    const QImage cGrey = greyRamp(16, 4);
    // 16-bit grey: the high byte is the 8-bit value.
    QImage cDeep(16, 4, QImage::Format_Grayscale16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            reinterpret_cast<quint16 *>(cDeep.scanLine(y))[x] = quint16(cGrey.constScanLine(y)[x] * 257);
    QImage cColour = cGrey.convertToFormat(QImage::Format_RGB32);
    QImage cPalette = cGrey.convertToFormat(QImage::Format_Indexed8);
    // The leading digits fix the play order. File 0 is used up as the announcing frame, so the
    // n-th image popped below comes from the file starting with n.
    QVERIFY(cGrey.save(cFolder.filePath("0_first.png")));
    QVERIFY(cDeep.save(cFolder.filePath("1_deep.png")));
    QVERIFY(cColour.save(cFolder.filePath("2_colour.png")));
    QVERIFY(cPalette.save(cFolder.filePath("3_palette.png")));
    QVERIFY(cDeep.save(cFolder.filePath("4_deep.tif")));
    QVERIFY(cColour.save(cFolder.filePath("5_colour.tif")));
    QVERIFY(cColour.save(cFolder.filePath("6_colour.jpg"), "JPG", 100));
    QVERIFY(!tnTestFiles::writeFile(cFolder.filePath("7_broken.png"), "not a picture").isEmpty());

    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder.path());
    // Eight names but seven frames: the broken file is announced before it turns out to be
    // unreadable.
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcInfos.size(), 8, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(workerDone(cCamera), 20000);
    // A file that cannot be read is skipped, not queued as an empty frame.
    QTRY_COMPARE(cLog.mcFrames, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(cCamera.queuedFrames(), 6);
    for (int n = 1; n <= 6; ++n) {
        const QImage cFrame = cCamera.popImage();
        QCOMPARE(cFrame.format(), QImage::Format_Grayscale8);
        QCOMPARE(cFrame.size(), cGrey.size());
        const int nTolerance = n == 6 ? 4 : 0; // the JPEG is lossy
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                QVERIFY2(qAbs(cFrame.constScanLine(y)[x] - cGrey.constScanLine(y)[x]) <= nTolerance,
                         qPrintable(QString("frame %1 at %2,%3").arg(n).arg(x).arg(y)));
    }
}

void tst_cameraPlayback::fullQueueDrops()
{
    QTemporaryDir cFolder;
    const QImage cImage = greyRamp(4, 4);
    // Nothing pops a frame during this test, so the queue can only fill up.
    for (int n = 0; n < 13; ++n)
        QVERIFY(cImage.save(cFolder.filePath(QString("f%1.png").arg(n, 2, 10, QChar('0')))));

    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder.path());
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcInfos.size(), 13, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(workerDone(cCamera), 20000);
    // Frame 1 is taken off by the camera; 2 to 11 fill the queue; the 12th empties it and is dropped
    // itself; the 13th is queued alone.
    QCOMPARE(cCamera.droppedFrames(), 10);
    QCOMPARE(cCamera.queuedFrames(), 1);
    // Thirteen files give twelve signals: the dropped frame sends none, and the numbering
    // continues without a gap.
    QTRY_COMPARE(cLog.mcFrames, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

void tst_cameraPlayback::folderErrors_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty name") << QString() << QString("Error acessing Image Dir []");
    // %1 is replaced by the full path in the test, since the temporary directory is known only at
    // run time.
    QTest::newRow("missing") << QString("missing") << QString("Error acessing Image Dir [%1]");
    QTest::newRow("bitmaps only") << QString("bitmaps") << QString("Camera Playback list empty...");
}

void tst_cameraPlayback::folderErrors()
{
    QFETCH(QString, folder);
    QFETCH(QString, error);
    QTemporaryDir cBase;
    QString cFolder;
    if (!folder.isEmpty()) {
        // The "missing" folder is named but never created; only "bitmaps" is made, holding a kind
        // of file the play list leaves out.
        cFolder = cBase.filePath(folder);
        if (folder == "bitmaps") {
            QVERIFY(QDir().mkpath(cFolder));
            QVERIFY(greyRamp(4, 4).save(cFolder + "/a.bmp"));
        }
    }
    tcCamInterface cCamera;
    tsCameraLog cLog(cCamera);
    startPlayback(cCamera, cFolder);
    QTRY_COMPARE_WITH_TIMEOUT(cLog.mcErrors.size(), 1, 20000);
    QCOMPARE(cLog.mcErrors.first(), error.contains("%1") ? error.arg(cFolder) : error);
    // The error can arrive while the worker is still finishing, so its end is waited for.
    QTRY_VERIFY(!cCamera.data()->mpWorker->isActive());
    QVERIFY(cLog.mcFrames.isEmpty());
}

void tst_cameraPlayback::playbackIsDisabledForTheIndicator()
{
    // Declared before the camera and so destroyed after it: the folder still exists while the
    // looping playback is shut down.
    QTemporaryDir cFolder;
    QVERIFY(greyRamp(4, 4).save(cFolder.filePath("a.png")));
    tcCamInterface cCamera;
    // Looping keeps the single-file playback from ending before the checks below.
    startPlayback(cCamera, cFolder.path(), true);
    QCOMPARE(cCamera.getPeriodicStatus(), tcIndicator::Disabled);
    QVERIFY(!cCamera.isEnabled());
    // Recording is refused during playback, and a second start keeps the running playback.
    cCamera.setMode(tcCamInterface::eRecord);
    QCOMPARE(cCamera.mode(), tcCamInterface::ePlayback);
    tcCameraThread *pWorker = cCamera.data()->mpWorker;
    QVERIFY(cCamera.startAcquire());
    // The same pointer as before shows that the second start, though it returned true, did not
    // replace the worker.
    QCOMPARE(cCamera.data()->mpWorker.data(), pWorker);
}

QTEST_MAIN(tst_cameraPlayback)
#include "tst_cameraPlayback.moc"
