// Plays every scan of a gauge recording through the calculation engine and the lens controller with the lens
// settled, and prints one CSV line per computed result:
//   bench_engine --zar FILE [--lens-types FILE --lens-type NAME] [--saline-index N] [--outline-mm A,B]
//                [--diameter-mm D]
// Lens detection is replaced by a fixed outline of semi-axes A, B (mm; default 6,6) whose smallest diameter is
// D (default 12). Without a lens type the records pass as in a trend run that needs no lens. Standard output:
// "n,psag_raw,psag,ct,asag,bce" and one line per result of status 1 (n: the scan's place in the recording, from
// 0); standard error: the throughput in scans/s. Exit code 2 for bad arguments or an unreadable recording.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcLensType.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"

namespace
{
constexpr quint32 cnZarMagic = 0xFEED0DABu;

// The outline is given in millimetres: a camera calibrated 1:1, so that the beam is centred on it.
class tcMillimetreCamera : public tcCameraCalibrationIface
{
public:
    using tcCameraCalibrationIface::tcCameraCalibrationIface;
    void loadSettings(const tpSettings &) override {}
    bool isCalibrated() const override { return true; }
    double getPixelsPerMM() const override { return 1.0; }
    QPointF mapPixelToMil(const QPointF &arPoint) const override { return arPoint; }
    QRectF mapPixelToMil(const QRectF &arRect) const override { return arRect; }
    QPointF mapMilToPixel(const QPointF &arPoint) const override { return arPoint; }
    QRectF mapMilToPixel(const QRectF &arRect) const override { return arRect; }
    QString getCalibrationFile() const override { return QString(); }
};

int fail(const QString &arText)
{
    std::fprintf(stderr, "bench_engine: %s\n", qPrintable(arText));
    return 2;
}

// Every scan of a recording; false with the reason when the file is not a whole recording.
bool readRecording(const QString &arPath, QVector<tpDataZar> &arScans, QString &arError)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly)) {
        arError = QStringLiteral("%1: %2").arg(arPath, cFile.errorString());
        return false;
    }
    while (!cFile.atEnd()) {
        uchar acHeader[8];
        if (cFile.read(reinterpret_cast<char *>(acHeader), 8) != 8) {
            arError = QStringLiteral("%1: truncated header at byte %2").arg(arPath).arg(cFile.pos());
            return false;
        }
        if (qFromLittleEndian<quint32>(acHeader) != cnZarMagic ||
            qFromLittleEndian<quint32>(acHeader + 4) != sizeof(tsDataZar)) {
            arError = QStringLiteral("%1: no scan record at byte %2").arg(arPath).arg(cFile.pos() - 8);
            return false;
        }
        tpDataZar pScan(new tsDataZar);
        if (cFile.read(reinterpret_cast<char *>(pScan.data()), sizeof(tsDataZar)) != qint64(sizeof(tsDataZar))) {
            arError = QStringLiteral("%1: truncated scan record").arg(arPath);
            return false;
        }
        arScans.append(pScan);
    }
    return true;
}

bool parsePair(const QString &arText, double &arA, double &arB)
{
    const QStringList lParts = arText.split(QLatin1Char(','));
    bool bA = false, bB = false;
    if (lParts.size() == 2) {
        arA = lParts.at(0).toDouble(&bA);
        arB = lParts.at(1).toDouble(&bB);
    }
    return bA && bB && std::isfinite(arA) && std::isfinite(arB) && arA > 0 && arB > 0;
}

QString number(double anValue)
{
    return QString::number(anValue, 'f', 9);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication cApp(argc, argv);
    QCommandLineParser cParser;
    cParser.addOptions({{QStringLiteral("zar"), QStringLiteral("Gauge recording."), QStringLiteral("file")},
                        {QStringLiteral("lens-types"), QStringLiteral("Lens-types file."), QStringLiteral("file")},
                        {QStringLiteral("lens-type"), QStringLiteral("Lens type (group name)."), QStringLiteral("name")},
                        {QStringLiteral("saline-index"), QStringLiteral("Saline refractive index."), QStringLiteral("n")},
                        {QStringLiteral("outline-mm"), QStringLiteral("Outline semi-axes."), QStringLiteral("a,b")},
                        {QStringLiteral("diameter-mm"), QStringLiteral("Smallest lens diameter."), QStringLiteral("d")}});
    cParser.addHelpOption();
    cParser.process(cApp);
    if (!cParser.isSet(QStringLiteral("zar")))
        return fail(QStringLiteral("--zar FILE is required"));
    if (cParser.isSet(QStringLiteral("lens-types")) != cParser.isSet(QStringLiteral("lens-type")))
        return fail(QStringLiteral("--lens-types and --lens-type go together"));
    double nA = 6.0, nB = 6.0, nDiameter = 12.0;
    if (cParser.isSet(QStringLiteral("outline-mm")) && !parsePair(cParser.value(QStringLiteral("outline-mm")), nA, nB))
        return fail(QStringLiteral("--outline-mm takes two positive numbers A,B"));
    if (cParser.isSet(QStringLiteral("diameter-mm"))) {
        bool bOk = false;
        nDiameter = cParser.value(QStringLiteral("diameter-mm")).toDouble(&bOk);
        if (!bOk || !std::isfinite(nDiameter) || nDiameter <= 0)
            return fail(QStringLiteral("--diameter-mm takes a positive number"));
    }

    QVector<tpDataZar> vScans;
    QString cError;
    if (!readRecording(cParser.value(QStringLiteral("zar")), vScans, cError))
        return fail(cError);

    // The application settings of the run: a fresh file with the saline index.
    QTemporaryDir cDir;
    const QString cIni = cDir.path() + QStringLiteral("/qel.ini");
    {
        QSettings cSettings(cIni, QSettings::IniFormat);
        if (cParser.isSet(QStringLiteral("saline-index"))) {
            bool bOk = false;
            const double nSaline = cParser.value(QStringLiteral("saline-index")).toDouble(&bOk);
            if (!bOk || !std::isfinite(nSaline) || nSaline <= 0)
                return fail(QStringLiteral("--saline-index takes a positive number"));
            cSettings.setValue(QStringLiteral("refractiveIndex"), nSaline);
        }
    }
    tcSettings::setApplicationSettingsPath(cIni);
    tsImagingProvider sImaging;
    sImaging.mfCreateCalibration = [](QObject *apParent) { return new tcMillimetreCamera(apParent); };
    sImaging.mfShutdown = []() {};
    tcPlatformData::setImagingProvider(sImaging);

    tpLensType pLens;
    if (cParser.isSet(QStringLiteral("lens-types"))) {
        const QString cPath = cParser.value(QStringLiteral("lens-types"));
        const QString cName = cParser.value(QStringLiteral("lens-type"));
        if (!QFile::exists(cPath))
            return fail(QStringLiteral("%1: no such file").arg(cPath));
        const tpSettings pFile = tcSettings::getSettings(cPath);
        if (!pFile->childGroups().contains(cName))
            return fail(QStringLiteral("%1: no lens type \"%2\"").arg(cPath, cName));
        pLens.reset(new tcLensType(cName, pFile));
    }

    tcCalcEngine cEngine;
    tcQelController *pController = cEngine.lensController();
    if (!vScans.isEmpty())
        cEngine.setGaugeChannel(vScans.first()->channel);

    // Results in the order the controller computes them; the completion hands one of them over again.
    QVector<QPair<int, tpMeasurement>> vResults;
    QSet<const tcMeasurement *> cSeen;
    int nScan = -1;
    const auto keep = [&](tpMeasurement apResult) {
        if (apResult && apResult->meStatus == 1 && !cSeen.contains(apResult.data())) {
            cSeen.insert(apResult.data());
            vResults.append(qMakePair(nScan, apResult));
        }
    };
    const tcEllipse cOutline(QPointF(0.0, 0.0), 0.0, nA, nB);
    const auto detect = [&]() {
        pController->addDiameterFit(0, cOutline, 100.0, nDiameter);
        pController->finishDetection();
    };

    if (pLens) {
        QObject::connect(pController, &tcMeasurementController::computeDone, pController, keep);
        cEngine.setLensType(pLens);
        cEngine.start(tcCalcEngine::eLensMode);
        // Settle the lens and centre the beam on it before the first scan.
        cEngine.onNewZarData(tpDataZar());
        for (int i = 0; i < 8 && pController->state() != tcQelController::eLensSettled; ++i) {
            pController->beginDetection();
            detect();
        }
        pController->requestMoveToCenter();
        cEngine.atPosition(QPointF(0.0, 0.0));
        if (pController->state() != tcQelController::eMeasuringOpd)
            return fail(QStringLiteral("the lens did not settle (state \"%1\")").arg(pController->currentStateName()));
    } else {
        QObject::connect(pController, &tcQelController::trendMeasurement, pController, keep);
        cEngine.setTrendParameters(1 << 30, 1, 1, 0, tcQelController::eSampleEveryResult);
        cEngine.start(tcCalcEngine::eTrendMode);
    }

    QTextStream cOut(stdout);
    cOut << "n,psag_raw,psag,ct,asag,bce\n";
    QElapsedTimer cTimer;
    cTimer.start();
    for (nScan = 0; nScan < vScans.size(); ++nScan) {
        if (pLens)
            pController->beginDetection();
        cEngine.onNewZarData(vScans.at(nScan));
        if (pLens)
            detect();
    }
    QCoreApplication::processEvents();
    const double nSeconds = double(cTimer.nsecsElapsed()) * 1e-9;

    // BCE as the result panel shows it: through the result's diameters, which the search that followed its scan
    // gave it (the record is recomputed only while it is the last detection's, and searches here come faster
    // than the time stamps that order them).
    for (const auto &rResult : qAsConst(vResults)) {
        const tcMeasurement &r = *rResult.second;
        cOut << rResult.first << ',' << number(r.getRawPSag()) << ',' << number(r.getCorrectedPSag()) << ','
             << number(r.getLensCT()) << ',' << number(r.getASag()) << ','
             << number(pController->computeBce(rResult.second)) << '\n';
    }
    cOut.flush();
    std::fprintf(stderr, "%.1f scans/s (%d scans in %.3f s)\n", nSeconds > 0 ? vScans.size() / nSeconds : 0.0,
                 int(vScans.size()), nSeconds);
    cEngine.cancel();
    return 0;
}
