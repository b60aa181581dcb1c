/*
 * Builds a simulated instrument from its options and keeps its endpoints, world, lens sequence and
 * control channel together. start() creates the chosen devices first, since ports, world values,
 * lenses and faults are then checked against or applied to what they set up; the control channel
 * opens next and the files come last, because they record its port and the endpoint addresses. The
 * add functions give an endpoint its link and register it under a unique name. writeIniDir()
 * prepares the application's settings and describes the running instrument in sim.json.
 */
#include "sim/lib/tcSimInstrument.h"

#include <QDateTime>

#include "sim/lib/tcSimControl.h"
#include "sim/lib/tcSimLensSequence.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace
{
const char *const acLensTypeNames[] = {"SIM-12.0", "SIM-2L-12.0"};

// Device groups of the application that the simulator switches off unless one of its endpoints
// takes them over in writeSettings(); the application then does not chase hardware that is not there.
const char *const caDeviceGroups[] = {"zar", "xyCtlr", "TempCtrlWetCell", "Lighting", "csTempRec", "camera"};

bool syncSettings(QSettings &arSettings, QString *apError)
{
    // setValue() reports no failure itself; a write error only shows in status() after sync() has
    // forced the file out.
    arSettings.sync();
    if (arSettings.status() == QSettings::NoError)
        return true;
    if (apError)
        *apError = QStringLiteral("cannot write %1").arg(arSettings.fileName());
    return false;
}
} // namespace

tcSimInstrument::tcSimInstrument(QObject *apParent) : QObject(apParent), mpWorld(new tcSimWorld(this)), mpLenses(new tcSimLensSequence(mpWorld, this))
{
}

tcSimInstrument::~tcSimInstrument() = default;

bool tcSimInstrument::start(const tsSimOptions &arOptions, QString *apError)
{
    // Stored before any device is created because addTcpEndpoint() looks up its port here.
    mcOptions = arOptions;
    QString cError;
    // Returns false so that each failing step can report and leave in one statement. Endpoints
    // created before the failure stay in the instrument until it is destroyed.
    auto fail = [&](const QString &arWhy) {
        if (apError)
            *apError = arWhy;
        return false;
    };

    const QList<tsSimDeviceKind> cKinds = simDeviceKinds();
    QStringList cWanted = arOptions.mcDevices;
    if (cWanted.isEmpty()) {
        for (const tsSimDeviceKind &rKind : cKinds)
            if (rKind.mbDefault)
                cWanted << rKind.mcName;
    }
    // Checks every name before creating any device, so a misspelled kind leaves nothing half
    // started.
    for (const QString &rName : cWanted) {
        bool bKnown = false;
        for (const tsSimDeviceKind &rKind : cKinds)
            bKnown = bKnown || rKind.mcName == rName;
        if (!bKnown)
            return fail(QStringLiteral("unknown device kind \"%1\"").arg(rName));
    }
    // Kinds start in table order, whatever the order asked for.
    for (const tsSimDeviceKind &rKind : cKinds) {
        // Walks the table rather than the request, so a kind asked for twice is still created
        // once.
        if (cWanted.contains(rKind.mcName) && !rKind.mfCreate(*this, cError))
            return fail(QStringLiteral("%1: %2").arg(rKind.mcName, cError));
    }

    // The ports were already taken up when the endpoints were created; this catches a port given
    // for an unknown name or for a pseudo-terminal endpoint, which would otherwise go unnoticed.
    for (auto cIt = arOptions.mcTcpPorts.cbegin(); cIt != arOptions.mcTcpPorts.cend(); ++cIt) {
        tcSimEndpoint *pEndpoint = endpoint(cIt.key());
        if (!pEndpoint || !pEndpoint->link() || pEndpoint->link()->kind() != QLatin1String("tcp"))
            return fail(QStringLiteral("no TCP endpoint \"%1\" for its port").arg(cIt.key()));
    }
    // Comes after the devices because constructors such as tcSimDaqBoard's declare values that can
    // be set here.
    for (auto cIt = arOptions.mcWorld.cbegin(); cIt != arOptions.mcWorld.cend(); ++cIt) {
        // Text from the command line: numbers and flags convert to the declared type.
        if (!mpWorld->set(cIt.key(), cIt.value(), &cError))
            return fail(cError);
    }
    if (!arOptions.mcLensFile.isEmpty() && !mpLenses->loadFile(arOptions.mcLensFile, &cError))
        return fail(cError);
    for (auto cIt = arOptions.mcFaults.cbegin(); cIt != arOptions.mcFaults.cend(); ++cIt) {
        tcSimEndpoint *pEndpoint = endpoint(cIt.key());
        tcSimEndpoint::teFault eFault;
        if (!pEndpoint)
            return fail(QStringLiteral("unknown endpoint \"%1\"").arg(cIt.key()));
        if (!tcSimEndpoint::faultFromName(cIt.value(), eFault))
            return fail(QStringLiteral("unknown fault \"%1\" (one of %2)")
                            .arg(cIt.value(), tcSimEndpoint::faultNames().join(QLatin1String(", "))));
        if (!pEndpoint->setFault(eFault, &cError))
            return fail(cError);
    }

    // Listens before the settings are written, since sim.json carries the control port.
    mpControl = new tcSimControl(this, this);
    if (!mpControl->listen(arOptions.mnControlPort, &cError))
        return fail(cError);

    if (!arOptions.mcIniDir.isEmpty() && !writeIniDir(arOptions.mcIniDir, &cError))
        return fail(cError);
    return true;
}

tcSimEndpoint *tcSimInstrument::endpoint(const QString &arName) const
{
    for (tcSimEndpoint *pEndpoint : mcEndpoints)
        if (pEndpoint->name() == arName)
            return pEndpoint;
    return nullptr;
}

quint16 tcSimInstrument::controlPort() const
{
    return mpControl ? mpControl->port() : 0;
}

QStringList tcSimInstrument::summary() const
{
    QStringList cLines;
    cLines << QStringLiteral("control tcp 127.0.0.1:%1").arg(controlPort());
    for (const tcSimEndpoint *pEndpoint : mcEndpoints)
        cLines << QStringLiteral("endpoint %1 %2 %3").arg(pEndpoint->name(), pEndpoint->link()->kind(),
                                                          pEndpoint->link()->address());
    return cLines;
}

bool tcSimInstrument::addEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint, QString &arError)
{
    // On a duplicate name the endpoint still belongs to the unique_ptr and is destroyed together
    // with its link. After release() below, the instrument owns it as its Qt parent and the list
    // only refers to it.
    if (endpoint(apEndpoint->name())) {
        arError = QStringLiteral("endpoint \"%1\" exists already").arg(apEndpoint->name());
        return false;
    }
    apEndpoint->setParent(this);
    mcEndpoints << apEndpoint.release();
    return true;
}

tcSimEndpoint *tcSimInstrument::addPtyEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint, QString &arError)
{
    auto pLink = std::make_unique<tcSimPtyLink>();
    if (!pLink->open(&arError))
        return nullptr;
    return addLinkedEndpoint(std::move(apEndpoint), std::move(pLink), arError);
}

tcSimEndpoint *tcSimInstrument::addLinkedEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint,
                                                  std::unique_ptr<tcSimLink> apLink, QString &arError)
{
    // The plain pointer is taken before the move, which leaves apEndpoint empty. It may be
    // returned only when addEndpoint() accepted the endpoint, since a refused one is destroyed.
    tcSimEndpoint *pEndpoint = apEndpoint.get();
    pEndpoint->attach(std::move(apLink));
    return addEndpoint(std::move(apEndpoint), arError) ? pEndpoint : nullptr;
}

tcSimEndpoint *tcSimInstrument::addTcpEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint, QString &arError,
                                               const QHostAddress &arHost, quint16 anDefaultPort)
{
    auto pLink = std::make_unique<tcSimTcpLink>();
    // A port from the options, keyed by endpoint name, wins over the default passed in.
    const quint16 nPort = mcOptions.mcTcpPorts.value(apEndpoint->name(), anDefaultPort);
    if (!pLink->listen(arHost, nPort, &arError))
        return nullptr;
    tcSimEndpoint *pEndpoint = apEndpoint.get();
    pEndpoint->attach(std::move(pLink));
    return addEndpoint(std::move(apEndpoint), arError) ? pEndpoint : nullptr;
}

// Writes lenstypes.ini, then qel.ini, then sim.json, and stops at the first failure, leaving the
// files already written. Keys in qel.ini fall in two classes: those the simulator sets on each run
// and those it fills in only when they are missing. The endpoints need their links and the control
// channel must be listening, so start() calls it last.
bool tcSimInstrument::writeIniDir(const QString &arDir, QString *apError)
{
    QDir cDir(arDir);
    if (!cDir.mkpath(QStringLiteral("."))) {
        if (apError)
            *apError = QStringLiteral("cannot create %1").arg(arDir);
        return false;
    }
    const QString cLensFile = cDir.absoluteFilePath(QStringLiteral("lenstypes.ini"));
    const QString cIniFile = cDir.absoluteFilePath(QStringLiteral("qel.ini"));

    {
        // The lens-types file describes the simulated lenses; it is the simulator's alone, so it is rewritten.
        // The first type measures a lens of one layer as it is; the second, a lens of two layers with two nominal
        // diameters, corrects every value.
        const double dIndex = mpWorld->number(QStringLiteral("lens.groupIndex"));
        const double dDiameter = mpWorld->number(QStringLiteral("lens.diameter"));
        tsSimLensType sPlain;
        sPlain.mcName = lensTypeName(0);
        sPlain.mvGroupIndices = {dIndex};
        sPlain.mvDiametersMm = {dDiameter};
        tsSimLensType sCorrected;
        sCorrected.mcName = lensTypeName(1);
        sCorrected.mvGroupIndices = {dIndex, mpWorld->number(QStringLiteral("lens.groupIndex2"))};
        // For a 12 mm lens the two nominal diameters are 12 and 11.6 mm.
        sCorrected.mvDiametersMm = {dDiameter, dDiameter - 0.4};
        sCorrected.mdEdgeFlat = 0.25;
        // A QPointF is a plain pair of numbers here, not a position: pair() below writes x first
        // and y second.
        sCorrected.mcCT = QPointF(0.004, 1.02);
        sCorrected.mcSag = QPointF(0.003, 0.995);
        sCorrected.mcPSagOOR = QPointF(0.001, 0.25);
        sCorrected.mcDiameter = QPointF(0.02, 1.003);
        const QVector<tsSimLensType> vTypes{sPlain, sCorrected};
        mpLenses->setLensTypes(vTypes);

        QSettings cLenses(cLensFile, QSettings::IniFormat);
        // Drops groups from an earlier run; without it, a type that was renamed or removed would
        // remain in the file.
        cLenses.clear();
        cLenses.setValue(QStringLiteral("File Version"), QStringLiteral("sim-1"));
        // Seventeen significant digits bring a double back unchanged, so 0.1 is written as
        // 0.10000000000000001.
        const auto pair = [](const QPointF &arPair) {
            return QStringList{QString::number(arPair.x(), 'g', 17), QString::number(arPair.y(), 'g', 17)};
        };
        for (const tsSimLensType &rType : vTypes) {
            cLenses.beginGroup(rType.mcName);
            cLenses.beginWriteArray(QStringLiteral("coeff"), 4);
            for (int n = 0; n < 4; ++n) {
                cLenses.setArrayIndex(n);
                cLenses.setValue(QStringLiteral("value"), 0.0);
            }
            cLenses.endArray();
            // QSettings counts stored entries from 1: two layers become layers/1/groupIndex and
            // layers/2/groupIndex, with layers/size 2.
            cLenses.beginWriteArray(QStringLiteral("layers"), rType.mvGroupIndices.size());
            for (int n = 0; n < rType.mvGroupIndices.size(); ++n) {
                cLenses.setArrayIndex(n);
                cLenses.setValue(QStringLiteral("groupIndex"), rType.mvGroupIndices.at(n));
            }
            cLenses.endArray();
            cLenses.beginWriteArray(QStringLiteral("diameters"), rType.mvDiametersMm.size());
            for (int n = 0; n < rType.mvDiametersMm.size(); ++n) {
                cLenses.setArrayIndex(n);
                cLenses.setValue(QStringLiteral("diameterMM"), rType.mvDiametersMm.at(n));
            }
            cLenses.endArray();
            cLenses.setValue(QStringLiteral("Edge Flat MM"), rType.mdEdgeFlat);
            cLenses.setValue(QStringLiteral("Max CT MM"), 0.6);
            cLenses.setValue(QStringLiteral("OOR Tolerance MM"), 1.0);
            cLenses.setValue(QStringLiteral("Diameter Coeffs"), pair(rType.mcDiameter));
            cLenses.setValue(QStringLiteral("Sag Coeffs"), pair(rType.mcSag));
            cLenses.setValue(QStringLiteral("CT Coeffs"), pair(rType.mcCT));
            cLenses.setValue(QStringLiteral("PSag OOR Coeffs"), pair(rType.mcPSagOOR));
            cLenses.endGroup();
        }
        // Saved before qel.ini is touched, so that the settings are not pointed to a lens file
        // that failed to be written.
        if (!syncSettings(cLenses, apError))
            return false;
    }

    {
        // Keys the simulator does not own (debug levels, the operator's choices) stay as they were.
        QSettings cSettings(cIniFile, QSettings::IniFormat);
        cSettings.setValue(QStringLiteral("lensesFile"), cLensFile);
        const QString cGroup = primaryGroupName();
        cSettings.setValue(QStringLiteral("Application/applicationGroup"), cGroup);
        cSettings.setValue(QStringLiteral("Application/expertGroup"), cGroup);
        // The simulated instrument was calibrated and verified a month ago, once a year; an operator's dates stay.
        const QString cMonthAgo = QDateTime::currentDateTime().addDays(-30).toString(Qt::ISODate);
        for (const char *pPrefix : {"cal", "diamVerify"}) {
            const QString cDateKey = QStringLiteral("instrument/%1Date").arg(QLatin1String(pPrefix));
            // A stored date keeps its interval as well. Without one, 30 of the 365 days have
            // passed, which leaves 335, and an interval stored alone is overwritten.
            if (cSettings.contains(cDateKey))
                continue;
            cSettings.setValue(cDateKey, cMonthAgo);
            cSettings.setValue(QStringLiteral("instrument/%1IntervalDays").arg(QLatin1String(pPrefix)), 365);
        }
        // The verification artifact: its detection lens type and its place in the instrument settings (nominal
        // diameter, bounds of +-0.05 mm, serial number); an operator's values stay.
        const double dArtifact = mpWorld->number(QStringLiteral("artifact.diameter"));
        // All or nothing: a single key already in the group keeps the whole section as it is, and
        // no missing key is added.
        if (!cSettings.childGroups().contains(QStringLiteral("Diameter Verify"))) {
            cSettings.beginGroup(QStringLiteral("Diameter Verify"));
            cSettings.beginWriteArray(QStringLiteral("diameters"), 1);
            cSettings.setArrayIndex(0);
            cSettings.setValue(QStringLiteral("diameterMM"), dArtifact);
            cSettings.endArray();
            cSettings.beginWriteArray(QStringLiteral("coeff"), 4);
            for (int n = 0; n < 4; ++n) {
                cSettings.setArrayIndex(n);
                cSettings.setValue(QStringLiteral("value"), 0.0);
            }
            cSettings.endArray();
            for (const char *pKey : {"Diameter Coeffs", "Sag Coeffs", "CT Coeffs", "PSag OOR Coeffs"})
                cSettings.setValue(QLatin1String(pKey), QStringList{QStringLiteral("0"), QStringLiteral("1")});
            cSettings.endGroup();
        }
        // Unlike the section above, each key is checked alone, so one missing bound is filled in
        // beside the operator's other values. An artifact of 12 mm gets 11.95 and 12.05.
        const QList<QPair<const char *, QVariant>> cArtifactKeys{{"DiamVerifyNominalMM", dArtifact},
                                                                  {"diamVerifyLowerBound", dArtifact - 0.05},
                                                                  {"diamVerifyUpperBound", dArtifact + 0.05},
                                                                  {"DiamVerifyArtifactSN", QStringLiteral("SIM-DV-001")}};
        for (const auto &rKey : cArtifactKeys) {
            const QString cKey = QStringLiteral("instrument/%1").arg(QLatin1String(rKey.first));
            if (!cSettings.contains(cKey))
                cSettings.setValue(cKey, rKey.second);
        }
        // The simulated installation keeps its reports and data beside its settings, unless the operator chose.
        for (const char *pKey : {"WorkReqDir", "LogDir"}) {
            if (cSettings.contains(QLatin1String(pKey)))
                continue;
            const QString cFolder = QFileInfo(cIniFile).absolutePath() +
                                    (qstrcmp(pKey, "WorkReqDir") == 0 ? QStringLiteral("/reports") : QStringLiteral("/data"));
            QDir().mkpath(cFolder);
            cSettings.setValue(QLatin1String(pKey), cFolder);
        }
        // The stage-to-camera calibration's nominal points: three stage positions whose laser spot the camera
        // sees (its field is about 16 x 13 mm around the lens at stage (12, 12)); an operator's points stay.
        if (!cSettings.contains(QStringLiteral("CameraCalibration/xycal/size"))) {
            // Relative to the lens at (12, 12) the points are (-3, 3), (-3, -3) and (3, -3):
            // within the field's half size of 8 x 6.5 mm, and not on one line.
            const double aPoints[3][2] = {{9.0, 15.0}, {9.0, 9.0}, {15.0, 9.0}};
            cSettings.beginGroup(QStringLiteral("CameraCalibration"));
            // Passing the size makes QSettings store xycal/size, the key tested above to see
            // whether points exist.
            cSettings.beginWriteArray(QStringLiteral("xycal"), 3);
            for (int i = 0; i < 3; ++i) {
                cSettings.setArrayIndex(i);
                cSettings.setValue(QStringLiteral("x"), aPoints[i][0]);
                cSettings.setValue(QStringLiteral("y"), aPoints[i][1]);
            }
            cSettings.endArray();
            cSettings.endGroup();
        }
        // Switched off first and then on again by the endpoints' writeSettings(), as tcSimDaqBoard
        // does for csTempRec. In the other order such a device would end up disabled; without this
        // step, a device served only in an earlier run would stay enabled.
        for (const char *pGroup : caDeviceGroups)
            cSettings.setValue(QStringLiteral("%1/enabled").arg(QLatin1String(pGroup)), false);
        for (const tcSimEndpoint *pEndpoint : mcEndpoints)
            pEndpoint->writeSettings(cSettings);
        if (!syncSettings(cSettings, apError))
            return false;
    }

    QJsonArray cEndpoints;
    for (const tcSimEndpoint *pEndpoint : mcEndpoints) {
        QJsonObject cEntry{{QStringLiteral("name"), pEndpoint->name()},
                           {QStringLiteral("kind"), pEndpoint->link()->kind()},
                           {QStringLiteral("address"), pEndpoint->link()->address()}};
        const QJsonObject cEndpointState = pEndpoint->state();
        if (!cEndpointState.isEmpty())
            cEntry.insert(QStringLiteral("state"), cEndpointState);
        cEndpoints.append(cEntry);
    }
    const QJsonObject cState{{QStringLiteral("pid"), qint64(::getpid())},
                             {QStringLiteral("control"), int(controlPort())},
                             {QStringLiteral("settings"), cIniFile},
                             {QStringLiteral("lensTypes"), cLensFile},
                             {QStringLiteral("endpoints"), cEndpoints}};
    // QSaveFile writes to a temporary file and replaces sim.json only on commit(), so a reader
    // sees the old file or the whole new one, not a part. Because it is written last, a new one
    // tells that both settings files are already saved.
    QSaveFile cFile(cDir.absoluteFilePath(QStringLiteral("sim.json")));
    if (!cFile.open(QIODevice::WriteOnly) || cFile.write(QJsonDocument(cState).toJson()) < 0 || !cFile.commit()) {
        if (apError)
            *apError = QStringLiteral("cannot write %1: %2").arg(cFile.fileName(), cFile.errorString());
        return false;
    }
    return true;
}

// Any number but 1 gives the first type, so the index stays within the two names.
QString tcSimInstrument::lensTypeName(int anType)
{
    return QLatin1String(acLensTypeNames[anType == 1 ? 1 : 0]);
}

// Goes from the user's entry in the password database to the group database. With no user entry it
// uses the process's effective group, and with no group entry it gives the number as text.
QString tcSimInstrument::primaryGroupName()
{
    gid_t nGid = ::getegid();
    // The returned record is static storage that later calls may overwrite, so the group id is
    // copied at once.
    if (const passwd *pUser = ::getpwuid(::geteuid()))
        nGid = pUser->pw_gid;
    if (const group *pGroup = ::getgrgid(nGid))
        return QString::fromLocal8Bit(pGroup->gr_name);
    return QString::number(nGid);
}
