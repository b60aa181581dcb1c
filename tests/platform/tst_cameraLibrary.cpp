// Our camera library against the simulator's camera service: enumeration, opening by name and serial,
// typed attributes with their limits and errors, acquisition through the shared-memory ring, and a lost
// or silent camera.
#include "platform/camera/tnImaqdx.h"
#include "sim/lib/camera/tcSimCameraEndpoint.h"
#include "sim/lib/tcSimInstrument.h"
#include "tcSimThread.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QtConcurrent>
#include <QtTest>

#include <algorithm>
#include <cstring>

using namespace tnImaqdx;

// The tests share one simulator, held by mcSim and started once. Library calls are made directly
// from the test's thread and block there, unlike a simulator that depends on this thread's event
// loop. What a test changes in the simulator or the library therefore outlives it, and cleanup()
// has to put it back.
class tst_cameraLibrary : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void enumeration();
    void open_data();
    void open();
    void noService();
    void attributes_data();
    void attributes();
    void attributeTexts();
    void attributeList();
    void acquisition();
    void reverseXMirrors();
    void grabIntoCallersMemory();
    void removedCamera();
    void closeWakesGrab();
    void silentService();
    void errorStrings();

private:
    tSession openCam0();
    QJsonObject truth();
    tcSimThread mcSim;
    // The session that cleanup() closes, 0 for none. A test that closes it itself sets it back to
    // 0.
    tSession mnSession = 0;
};

void tst_cameraLibrary::initTestCase()
{
    QString cError;
    QVERIFY2(mcSim.startInstrument({"camera"}, cError), qPrintable(cError));
    QVERIFY(setServiceAddress(mcSim.address("camera")));
}

// Runs after a failed test too, so it restores everything a test may have left behind: the
// session, both time-outs, the camera's presence, stalling, the fault and the service address.
void tst_cameraLibrary::cleanup()
{
    // The result is ignored, as the session may already be lost, for example after removedCamera.
    if (mnSession)
        closeCamera(mnSession);
    mnSession = 0;
    setReplyTimeout(3000);
    setGrabTimeout(5000);
    mcSim.setWorld("camera.present", true);
    mcSim.setWorld("camera.stall", false);
    mcSim.setFault("camera", tcSimEndpoint::teFault::None);
    QVERIFY(setServiceAddress(mcSim.address("camera")));
}

// Returns 0 if the camera cannot be opened, which callers check with QVERIFY. The session is
// remembered before the defaults are loaded, so that cleanup() closes it whatever happens next.
tSession tst_cameraLibrary::openCam0()
{
    tSession nSession = 0;
    const int nStatus = openCamera("cam0", eController, &nSession);
    if (nStatus != eOk)
        qWarning() << "open cam0" << Qt::hex << quint32(nStatus);
    mnSession = nSession;
    // The camera keeps its values from session to session: start each test from its defaults.
    const quint32 nRun = 1;
    // A command attribute is run by writing to it. Without this, a width or gain left by an
    // earlier test would spoil the expected defaults, such as width 2048 and offset 200.
    if (nSession && setAttribute(nSession, "CameraAttributes::UserSetControl::UserSetLoad", eCommand, &nRun) != eOk)
        qWarning() << "UserSetLoad failed";
    return nSession;
}

QJsonObject tst_cameraLibrary::truth()
{
    // The state is read inside mcSim.call instead of through a pointer used from here, because the
    // simulator works on its own thread.
    return mcSim.call([&] { return mcSim.instrument()->endpoint("camera")->state(); }).value("truth").toObject();
}

void tst_cameraLibrary::enumeration()
{
    quint32 nCount = 0;
    // A null array only asks for the number of cameras.
    QCOMPARE(enumerateCameras(nullptr, &nCount, false), eOk);
    QCOMPARE(nCount, 2u);
    tsCameraInformation asCameras[2]{};
    QCOMPARE(enumerateCameras(asCameras, &nCount, false), eOk);
    QCOMPARE(QByteArray(asCameras[0].InterfaceName), QByteArray("cam0"));
    QCOMPARE(asCameras[0].BusType, cnBusEthernet);
    QCOMPARE(asCameras[0].SerialNumberHi, tcSimCameraEndpoint::cnCam0SerialHi);
    QCOMPARE(asCameras[0].SerialNumberLo, tcSimCameraEndpoint::cnCam0SerialLo);
    QCOMPARE(QByteArray(asCameras[1].InterfaceName), QByteArray("cam1"));
    QCOMPARE(asCameras[1].BusType, cnBusUsb3);
    // An array too small takes what fits and says so.
    tsCameraInformation sOne{};
    nCount = 1;
    // The count is the array's capacity on the way in and the number of cameras on the way out: 1
    // goes in, 2 comes back, and the one entry is filled.
    QCOMPARE(enumerateCameras(&sOne, &nCount, false), eBufferTooSmall);
    QCOMPARE(nCount, 2u);
    QCOMPARE(QByteArray(sOne.InterfaceName), QByteArray("cam0"));
    // A removed camera is not listed.
    QVERIFY(mcSim.setWorld("camera.present", false));
    QCOMPARE(enumerateCameras(nullptr, &nCount, false), eOk);
    // The one presence switch covers both simulated cameras, so the count falls from 2 to 0.
    QCOMPARE(nCount, 0u);
}

void tst_cameraLibrary::open_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("status");
    const QByteArray cId = tcSimCameraEndpoint::cam0Id().toLatin1();
    QTest::newRow("interface name") << QByteArray("cam0") << eOk;
    QTest::newRow("second camera") << QByteArray("cam1") << eOk;
    // The serial form needs its prefix and takes the digits in either case, whereas an interface
    // name must match exactly, as the last row shows.
    QTest::newRow("serial") << "UUID:" + cId << eOk;
    QTest::newRow("serial, upper case") << "UUID:" + cId.toUpper() << eOk;
    QTest::newRow("serial without prefix") << cId << eCameraNotFound;
    QTest::newRow("unknown interface") << QByteArray("cam7") << eCameraNotFound;
    QTest::newRow("interface name in another case") << QByteArray("CAM0") << eCameraNotFound;
}

void tst_cameraLibrary::open()
{
    QFETCH(QByteArray, name);
    QFETCH(int, status);
    tSession nSession = 0;
    QCOMPARE(openCamera(name.constData(), eController, &nSession), status);
    // Stored before the next check, so that cleanup() closes the session should that check fail.
    mnSession = nSession;
    // A failed open leaves the session at 0.
    QCOMPARE(nSession != 0, status == eOk);
    if (status == eOk) {
        quint32 nWidth = 0;
        QCOMPARE(getAttribute(nSession, "Width", eU32, &nWidth), eOk);
        QCOMPARE(nWidth, 2048u);
        QCOMPARE(closeCamera(nSession), eOk);
        mnSession = 0;
        // A closed session is gone for every call.
        QCOMPARE(getAttribute(nSession, "Width", eU32, &nWidth), eInvalidSession);
    }
}

void tst_cameraLibrary::noService()
{
    // A refused address does not leave the previous one in use: the calls below find no service,
    // though initTestCase had set a good one.
    QVERIFY(!setServiceAddress("not an address"));
    tSession nSession = 0;
    QCOMPARE(openCamera("cam0", eController, &nSession), eCameraNotFound);
    // Starts at 9 so that the 0 below must have been written by the call. Having no service is no
    // error for the enumeration, only an empty list.
    quint32 nCount = 9;
    QCOMPARE(enumerateCameras(nullptr, &nCount, false), eOk);
    QCOMPARE(nCount, 0u);
    // Nobody listens on the port: refused at once.
    QVERIFY(setServiceAddress("127.0.0.1:1"));
    QCOMPARE(openCamera("cam0", eController, &nSession), eCameraNotFound);
}

void tst_cameraLibrary::attributes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("status");
    // The value expected after the write, which for a refused write is the unchanged default. Two
    // values are marks: -1 means that reading gives eNotSupported, -2 that it gives eNotReadable.
    QTest::addColumn<double>("readBack");
    QTest::newRow("width aligned") << QByteArray("Width") << int(eU32) << 1024.0 << eOk << 1024.0;
    QTest::newRow("width off its increment") << QByteArray("Width") << int(eU32) << 1000.0 << eInvalidParameter << 2048.0;
    QTest::newRow("width beyond the sensor") << QByteArray("Width") << int(eU32) << 4096.0 << eInvalidParameter << 2048.0;
    // The sensor is 2448 wide and the default width is 2048, which leaves offsets up to 400: 408 +
    // 2048 = 2456 is too far, while 400 in the next row just fits.
    QTest::newRow("offset that pushes the ROI off") << QByteArray("OffsetX") << int(eU32) << 408.0 << eInvalidParameter << 200.0;
    QTest::newRow("offset on the sensor") << QByteArray("OffsetX") << int(eU32) << 400.0 << eOk << 400.0;
    QTest::newRow("gain as float") << QByteArray("CameraAttributes::AnalogControl::Gain") << int(eF64) << 6.5 << eOk << 6.5;
    QTest::newRow("gain above maximum") << QByteArray("CameraAttributes::AnalogControl::Gain") << int(eF64) << 30.0
                                        << eInvalidParameter << 0.0;
    QTest::newRow("exposure as 64-bit") << QByteArray("CameraAttributes::AcquisitionTrigger::ExposureTimeAbs") << int(eI64)
                                        << 350000.0 << eOk << 350000.0;
    QTest::newRow("enumeration as u32") << QByteArray("CameraAttributes::AnalogControl::GainAuto") << int(eU32) << 2.0 << eOk << 2.0;
    // The items are 0 to 2, so 3 is the first value outside.
    QTest::newRow("enumeration beyond its items") << QByteArray("CameraAttributes::AnalogControl::GainAuto") << int(eU32) << 3.0
                                                  << eInvalidParameter << 0.0;
    QTest::newRow("boolean") << QByteArray("CameraAttributes::ImageFormatControl::ReverseX") << int(eBool) << 1.0 << eOk << 1.0;
    QTest::newRow("read-only") << QByteArray("CameraAttributes::ImageFormatControl::SensorWidth") << int(eU32) << 100.0
                               << eNotWritable << 2448.0;
    QTest::newRow("unsupported") << QByteArray("CameraAttributes::AnalogControl::BlackLevel") << int(eF64) << 1.0
                                 << eNotSupported << -1.0;
    QTest::newRow("unknown") << QByteArray("CameraAttributes::Nothing::Here") << int(eU32) << 1.0 << eNotSupported << -1.0;
    QTest::newRow("unreadable") << QByteArray("CameraAttributes::ChunkDataControl::ChunkTimestamp") << int(eI64) << 1.0
                                << eNotWritable << -2.0;
}

void tst_cameraLibrary::attributes()
{
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(int, status);
    QFETCH(double, readBack);
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    const auto eType = teValueType(type);
    const quint32 nU32 = quint32(value);
    const qint64 nI64 = qint64(value);
    // The library gets an untyped pointer, so it must point at a variable of the size that the
    // type stands for. Types other than eF64 and eI64 in this table, the boolean included, are
    // passed as 32 bits.
    const void *pValue = eType == eF64 ? static_cast<const void *>(&value) : eType == eI64 ? static_cast<const void *>(&nI64)
                                                                                           : static_cast<const void *>(&nU32);
    QCOMPARE(setAttribute(nSession, name.constData(), eType, pValue), status);
    double dRead = 0;
    // Read as a double whatever type was written, so one column serves for the integer, boolean
    // and enumeration rows too.
    const int nRead = getAttribute(nSession, name.constData(), eF64, &dRead);
    if (readBack == -1.0) {
        QCOMPARE(nRead, eNotSupported);
    } else if (readBack == -2.0) {
        QCOMPARE(nRead, eNotReadable);
    } else {
        QCOMPARE(nRead, eOk);
        // An exact comparison is right here: the values in the table, such as 6.5 or 350000, have
        // exact doubles.
        QCOMPARE(dRead, readBack);
    }
}

void tst_cameraLibrary::attributeTexts()
{
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    // Limits follow the other side of the ROI.
    quint32 nMin = 0, nMax = 0, nInc = 0;
    QCOMPARE(getAttributeMaximum(nSession, "Width", eU32, &nMax), eOk);
    // The sensor's 2448 columns less the default offset of 200 leave a maximum width of 2248.
    QCOMPARE(nMax, 2448u - 200u);
    QCOMPARE(getAttributeMinimum(nSession, "Width", eU32, &nMin), eOk);
    QCOMPARE(getAttributeIncrement(nSession, "Width", eU32, &nInc), eOk);
    QVERIFY(nMin > 0 && nInc > 1);
    // A text attribute has no increment; the answer is eNotSupported and not a type error.
    QCOMPARE(getAttributeIncrement(nSession, "CameraAttributes::DeviceInformation::DeviceUserID", eString, &nInc), eNotSupported);
    // Strings: written, read back, and not as numbers.
    QCOMPARE(setAttribute(nSession, "CameraAttributes::DeviceInformation::DeviceUserID", eString, "bench 7"), eOk);
    char acText[cnStringSize] = {};
    QCOMPARE(getAttribute(nSession, "CameraAttributes::DeviceInformation::DeviceUserID", eString, acText), eOk);
    QCOMPARE(QByteArray(acText), QByteArray("bench 7"));
    // Text is not converted to a number, even when it looks like one, nor is a text attribute read
    // as a number below.
    QCOMPARE(setAttribute(nSession, "Width", eString, "1024"), eInvalidAttributeType);
    QCOMPARE(getAttribute(nSession, "CameraAttributes::DeviceInformation::DeviceUserID", eU32, &nMax), eInvalidAttributeType);
    QCOMPARE(getAttribute(nSession, "CameraAttributes::EventControl::EventData", eBlob, acText), eInvalidAttributeType);
    // A type outside the enumeration is refused before it can decide how the pointer is read.
    QCOMPARE(setAttribute(nSession, "Width", teValueType(-1), &nMax), eInvalidAttributeType);
    // An enumeration read as one gives its item's name.
    const quint32 nContinuous = 2;
    // Writing an enumeration takes the plain 32-bit value, but reading it as eEnum fills a
    // tsEnumItem, so the two directions need different variables.
    QCOMPARE(setAttribute(nSession, "CameraAttributes::AcquisitionControl::ExposureAuto", eEnum, &nContinuous), eOk);
    tsEnumItem sItem{};
    QCOMPARE(getAttribute(nSession, "CameraAttributes::AcquisitionControl::ExposureAuto", eEnum, &sItem), eOk);
    QCOMPARE(sItem.Value, 2u);
    QCOMPARE(QByteArray(sItem.Name), QByteArray("Continuous"));
    tsEnumItem asItems[3]{};
    quint32 nItems = 3;
    QCOMPARE(enumerateAttributeValues(nSession, "CameraAttributes::AcquisitionControl::ExposureAuto", asItems, &nItems), eOk);
    QCOMPARE(nItems, 3u);
    QCOMPARE(QByteArray(asItems[0].Name), QByteArray("Off"));
    // The two exposure attributes are one setting.
    const double dExposure = 1234.0;
    // Written as a double through one name and read as a 64-bit integer through the other: 1234.0
    // comes back as 1234.
    QCOMPARE(setAttribute(nSession, "CameraAttributes::AcquisitionControl::ExposureTime", eF64, &dExposure), eOk);
    qint64 nExposure = 0;
    QCOMPARE(getAttribute(nSession, "CameraAttributes::AcquisitionTrigger::ExposureTimeAbs", eI64, &nExposure), eOk);
    QCOMPARE(nExposure, 1234);
}

void tst_cameraLibrary::attributeList()
{
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    quint32 nSimple = 0, nAdvanced = 0;
    // As with the cameras, a null array asks for the number only; the second call then fills a
    // list of exactly that size.
    QCOMPARE(enumerateAttributes(nSession, nullptr, &nSimple, "CameraAttributes", eSimple), eOk);
    QCOMPARE(enumerateAttributes(nSession, nullptr, &nAdvanced, "CameraAttributes", eAdvanced), eOk);
    QVERIFY(nSimple > 5 && nAdvanced > nSimple);
    QVector<tsAttributeInformation> cList(static_cast<int>(nAdvanced));
    QCOMPARE(enumerateAttributes(nSession, cList.data(), &nAdvanced, "CameraAttributes", eAdvanced), eOk);
    QSet<int> cTypes;
    bool bUnreadable = false;
    for (const tsAttributeInformation &rInfo : cList) {
        QVERIFY(QByteArray(rInfo.Name).startsWith("CameraAttributes::"));
        cTypes << rInfo.Type;
        // One attribute that cannot be read is enough to set the flag.
        bUnreadable = bUnreadable || !rInfo.Readable;
    }
    // Every value type is represented, and at least one attribute cannot be read.
    QCOMPARE(cTypes, (QSet<int>{eU32, eI64, eF64, eString, eEnum, eBool, eCommand, eBlob}));
    QVERIFY(bUnreadable);
    // Room for 2 is less than the list needs, as the count was checked to be above 5.
    quint32 nTwo = 2;
    QCOMPARE(enumerateAttributes(nSession, cList.data(), &nTwo, "CameraAttributes", eAdvanced), eBufferTooSmall);
}

// Walks through the order the library wants: configure, start, grab, stop, unconfigure. A grab
// before the first step is refused with eNotConfigured.
void tst_cameraLibrary::acquisition()
{
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    tsImage sImage;
    quint32 nBuffer = 0;
    QCOMPARE(getImage(nSession, &sImage, eNext, &nBuffer), eNotConfigured);
    QCOMPARE(configureAcquisition(nSession, true, 3), eOk);
    // The ROI is fixed while acquisition is configured.
    const quint32 nWidth = 1024;
    QCOMPARE(setAttribute(nSession, "Width", eU32, &nWidth), eNotWritable);
    QCOMPARE(startAcquisition(nSession), eOk);
    quint32 nPrevious = 0;
    for (int n = 0; n < 3; ++n) {
        QCOMPARE(getImage(nSession, &sImage, eNext, &nBuffer), eOk);
        // Buffer numbers rise strictly from one grab to the next, so no frame is delivered twice.
        // The first must be above 0, the starting value.
        QVERIFY(nBuffer > nPrevious);
        nPrevious = nBuffer;
    }
    QCOMPARE(sImage.mnWidth, 2048);
    QCOMPARE(sImage.mnHeight, 2048);
    // One byte for each pixel and no padding between rows, which is what the index in pixel()
    // below relies on.
    QCOMPARE(sImage.mcPixels.size(), size_t(2048 * 2048));
    // The lit scene: a bright background, the lens darker inside, its edge darker still.
    const QJsonObject cLens = truth().value("lens").toObject();
    const double dCx = cLens.value("cx").toDouble(), dCy = cLens.value("cy").toDouble();
    const double dA = cLens.value("semiMajor").toDouble();
    QVERIFY(dCx > 900 && dCx < 1150 && dCy > 900 && dCy < 1150);
    // Row times 2048 plus column: pixel(3, 3) is byte 6147.
    auto pixel = [&](int x, int y) { return int(sImage.mcPixels[size_t(y) * 2048 + size_t(x)]); };
    QVERIFY2(pixel(3, 3) > 100, qPrintable(QString::number(pixel(3, 3))));
    // The centre must be more than 20 grey levels below the corner, a margin that keeps the
    // camera's noise from deciding the result.
    QVERIFY(pixel(int(dCx), int(dCy)) < pixel(3, 3) - 20);
    QCOMPARE(stopAcquisition(nSession), eOk);
    QCOMPARE(unconfigureAcquisition(nSession), eOk);
    // The same write that was refused above succeeds once the acquisition is unconfigured.
    QCOMPARE(setAttribute(nSession, "Width", eU32, &nWidth), eOk);
    Q_UNUSED(dA);
}

void tst_cameraLibrary::reverseXMirrors()
{
    // Without noise, two frames of the same scene can be compared pixel by pixel.
    QVERIFY(mcSim.setWorld("camera.noise", 0.0));
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    // Takes one frame with the given mirror setting. The single results are not checked; a failed
    // grab returns an empty image, which the width checks below catch. Unconfiguring at the end
    // lets the next call set the attribute with no acquisition configured.
    auto grab = [&](quint32 anReverse) {
        tsImage sImage;
        quint32 nBuffer = 0;
        setAttribute(nSession, "CameraAttributes::ImageFormatControl::ReverseX", eBool, &anReverse);
        configureAcquisition(nSession, true, 3);
        startAcquisition(nSession);
        const int nStatus = getImage(nSession, &sImage, eNext, &nBuffer);
        unconfigureAcquisition(nSession);
        return nStatus == eOk ? sImage : tsImage();
    };
    const tsImage cPlain = grab(0);
    const tsImage cMirrored = grab(1);
    // The noise goes back on before the first comparison, because a failing QCOMPARE leaves the
    // function and cleanup() does not restore this value.
    QVERIFY(mcSim.setWorld("camera.noise", 2.0));
    QCOMPARE(cPlain.mnWidth, 2048);
    QCOMPARE(cMirrored.mnWidth, 2048);
    // Column x must appear at 2047 - x: 5 is found at 2042, and 0 at 2047. The chosen points
    // include the first and last rows and columns, where an error of one would show.
    for (int y : {0, 700, 1024, 2047})
        for (int x : {0, 5, 300, 1023, 2047})
            QCOMPARE(cMirrored.mcPixels[size_t(y) * 2048 + size_t(2047 - x)], cPlain.mcPixels[size_t(y) * 2048 + size_t(x)]);
    // The truth follows the mirror.
    const quint32 nOn = 1;
    setAttribute(nSession, "CameraAttributes::ImageFormatControl::ReverseX", eBool, &nOn);
    const double dCx = truth().value("lens").toObject().value("cx").toDouble();
    // The mirror is switched off before the check. The plain position is then read afresh, and the
    // mirrored one must be 2047 minus it: a centre at 1000 would have been at 1047.
    const quint32 nOff = 0;
    setAttribute(nSession, "CameraAttributes::ImageFormatControl::ReverseX", eBool, &nOff);
    QCOMPARE(truth().value("lens").toObject().value("cx").toDouble(), 2047 - dCx);
}

// A frame copied once, straight into memory of the caller's: rows at any pitch, upside down with a negative one;
// memory refused fails the grab.
void tst_cameraLibrary::grabIntoCallersMemory()
{
    QVERIFY(mcSim.setWorld("camera.noise", 0.0));
    // A guard, since a failing check returns early and cleanup() leaves the noise as it is.
    const auto restoreNoise = qScopeGuard([this] { mcSim.setWorld("camera.noise", 2.0); });
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    QCOMPARE(configureAcquisition(nSession, true, 3), eOk);
    QCOMPARE(startAcquisition(nSession), eOk);
    tsImage sPlain;
    quint32 nBuffer = 0;
    QCOMPARE(getImage(nSession, &sPlain, eNext, &nBuffer), eOk);
    // Rows are 2088 bytes apart for 2048 pixels. The 40 spare bytes keep the fill value 0xAB,
    // which shows whether a copy ran past its row.
    const qptrdiff nPitch = 2048 + 40;
    std::vector<uchar> vMemory(size_t(nPitch) * 2048, 0xAB);
    int nCalls = 0;
    const tfFrameMemory fUpsideDown = [&](int anWidth, int anHeight, qptrdiff &arPitch) {
        ++nCalls;
        // With a negative pitch the returned address is that of the image's first row, which lies
        // last in memory: 2047 * 2088 = 4274136 bytes from the start. Returning the start of the
        // buffer instead would send the second row before it.
        arPitch = -nPitch;
        // An unexpected size gets no memory, as the buffer is made for 2048 by 2048 only.
        return anWidth == 2048 && anHeight == 2048 ? vMemory.data() + (anHeight - 1) * nPitch : nullptr;
    };
    QCOMPARE(getImage(nSession, fUpsideDown, eNext, &nBuffer), eOk);
    QVERIFY(nCalls >= 1);
    for (int y : {0, 1, 700, 1024, 2047}) {
        // Image row y is at memory row 2047 - y, so row 0 is read from the end of the buffer. It
        // must equal the earlier plain grab, which works because the noise is off and the scene is
        // the same.
        const uchar *pRow = vMemory.data() + (2047 - y) * nPitch;
        QVERIFY2(std::equal(pRow, pRow + 2048, sPlain.mcPixels.data() + size_t(y) * 2048), qPrintable(QString::number(y)));
        QCOMPARE(pRow[2048], uchar(0xAB)); // nothing written past the row
    }
    // A null pointer from the callback ends the grab with an error; the session stays usable, as
    // the next call shows.
    QCOMPARE(getImage(nSession, [](int, int, qptrdiff &) { return static_cast<uchar *>(nullptr); }, eNext, &nBuffer),
             eInvalidPointer);
    QCOMPARE(unconfigureAcquisition(nSession), eOk);
}

void tst_cameraLibrary::removedCamera()
{
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    QCOMPARE(configureAcquisition(nSession, true, 3), eOk);
    QCOMPARE(startAcquisition(nSession), eOk);
    tsImage sImage;
    quint32 nBuffer = 0;
    QCOMPARE(getImage(nSession, &sImage, eNext, &nBuffer), eOk);
    QVERIFY(mcSim.setWorld("camera.present", false));
    // The frames already announced may still come; then the loss shows.
    int nStatus = eOk;
    // The loop is bounded, so a library that went on delivering frames would fail the comparison
    // below rather than hang the test.
    for (int n = 0; n < 10 && nStatus == eOk; ++n)
        nStatus = getImage(nSession, &sImage, eNext, &nBuffer);
    QCOMPARE(nStatus, eCameraRemoved);
    quint32 nWidth = 0;
    // The loss belongs to the session and not only to its acquisition: reading an attribute fails
    // in the same way.
    QCOMPARE(getAttribute(nSession, "Width", eU32, &nWidth), eCameraRemoved);
    tSession nAgain = 0;
    QCOMPARE(openCamera("cam0", eController, &nAgain), eCameraNotFound);
    // Back again: a new session works.
    QVERIFY(mcSim.setWorld("camera.present", true));
    // A second session beside the lost one, which is still in mnSession and is left to cleanup().
    // The new one is closed here.
    QCOMPARE(openCamera("cam0", eController, &nAgain), eOk);
    QCOMPARE(getAttribute(nAgain, "Width", eU32, &nWidth), eOk);
    QCOMPARE(closeCamera(nAgain), eOk);
}

void tst_cameraLibrary::closeWakesGrab()
{
    QVERIFY(mcSim.setWorld("camera.stall", true));
    // Far longer than the test should take: with the camera stalled, only the close can end the
    // grab early, and a time-out cannot pass for it.
    setGrabTimeout(60000);
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    QCOMPARE(configureAcquisition(nSession, true, 3), eOk);
    QCOMPARE(startAcquisition(nSession), eOk);
    // The grab has to wait on another thread, because this one must be free to close the session.
    QFuture<int> cGrab = QtConcurrent::run([nSession] {
        tsImage sImage;
        quint32 nBuffer = 0;
        return getImage(nSession, &sImage, eNext, &nBuffer);
    });
    // Gives the pool thread time to enter getImage. A grab that began only after the close would
    // meet a closed session instead of being woken.
    QTest::qWait(50);
    QCOMPARE(closeCamera(nSession), eOk);
    mnSession = 0;
    cGrab.waitForFinished();
    // The woken grab reports the camera as removed, not a time-out.
    QCOMPARE(cGrab.result(), eCameraRemoved);
}

void tst_cameraLibrary::silentService()
{
    const tSession nSession = openCam0();
    QVERIFY(nSession);
    // Shortened only after the open, which still had the normal time to answer. Both calls below
    // wait for an answer that does not come.
    setReplyTimeout(200);
    QVERIFY(mcSim.setFault("camera", tcSimEndpoint::teFault::Silence));
    quint32 nWidth = 0;
    // Silence counts as a lost camera for an open session, and as a camera not found for a new
    // one.
    QCOMPARE(getAttribute(nSession, "Width", eU32, &nWidth), eCameraRemoved);
    tSession nAgain = 0;
    QCOMPARE(openCamera("cam0", eController, &nAgain), eCameraNotFound);
    // Garbled answers cut the session as well.
    QVERIFY(mcSim.setFault("camera", tcSimEndpoint::teFault::None));
    // The first session is not revived when the fault ends, so the garbling is tried on a new one.
    QCOMPARE(openCamera("cam0", eController, &nAgain), eOk);
    QVERIFY(mcSim.setFault("camera", tcSimEndpoint::teFault::Garble));
    QCOMPARE(getAttribute(nAgain, "Width", eU32, &nWidth), eCameraRemoved);
    // A session that has been cut still has to be closed, and closing it succeeds.
    QCOMPARE(closeCamera(nAgain), eOk);
}

void tst_cameraLibrary::errorStrings()
{
    char acText[128];
    for (int nStatus : {eCameraNotFound, eCameraRemoved, eNotSupported, eNotReadable, eInvalidAttributeType, eInvalidParameter}) {
        QCOMPARE(getErrorString(nStatus, acText, sizeof acText), eOk);
        QVERIFY(std::strlen(acText) > 5);
    }
    // An unknown code is reported as such and leaves an empty text, so the buffer can be printed
    // without looking at the status.
    QCOMPARE(getErrorString(0x1234, acText, sizeof acText), eInvalidParameter);
    QCOMPARE(acText[0], '\0');
    // The text is cut to the buffer.
    char acShort[6];
    QCOMPARE(getErrorString(eCameraNotFound, acShort, sizeof acShort), eOk);
    // Six bytes hold five characters and the terminator. Cutting the text is no error, unlike a
    // list that is too small.
    QCOMPARE(QByteArray(acShort), QByteArray("Camer"));
}

QTEST_MAIN(tst_cameraLibrary)
#include "tst_cameraLibrary.moc"
