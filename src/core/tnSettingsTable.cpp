/*
 * Holds one table of all known settings and answers from it which entry governs a key, whether a
 * stored value is acceptable and what value a reader gets. A lookup turns the group path into a
 * section pattern and picks among the entries sharing the key; the entry found is then passed to
 * the checking and resolving functions. Resolving runs the check first and falls back to the
 * entry's default when the value is absent or refused. The table and its key index are built on
 * first use and never change, so pointers to entries stay valid while the program runs.
 */
#include "core/tnSettingsTable.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <limits>

namespace
{
// Marks a limit that is not set. NaN compares unequal even to itself, so code must test for it
// with std::isnan and never with ==.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// Shorthands for the table below.
tsSettingSpec b(const char *apSection, const char *apKey, bool abDefault, const char *apUse)
{
    return {QLatin1String(apSection), QLatin1String(apKey), QMetaType::Bool, abDefault, kNone, kNone, apUse};
}
// The limits are doubles although the value is an integer, so that one pair of fields serves both
// kinds of number. An integer entry given kNone still gets the limits of an int when it is
// checked, see lowest() and highest().
tsSettingSpec i(const char *apSection, const char *apKey, qlonglong anDefault, double arMin, double arMax, const char *apUse)
{
    return {QLatin1String(apSection), QLatin1String(apKey), QMetaType::LongLong, anDefault, arMin, arMax, apUse};
}
tsSettingSpec d(const char *apSection, const char *apKey, double arDefault, double arMin, double arMax, const char *apUse)
{
    return {QLatin1String(apSection), QLatin1String(apKey), QMetaType::Double, arDefault, arMin, arMax, apUse};
}
// A number without a default: absent, the reader sees no value (and decides what that means).
tsSettingSpec dn(const char *apSection, const char *apKey, const char *apUse)
{
    return {QLatin1String(apSection), QLatin1String(apKey), QMetaType::Double, QVariant(), kNone, kNone, apUse};
}
tsSettingSpec s(const char *apSection, const char *apKey, const char *apDefault, const char *apUse)
{
    return {QLatin1String(apSection), QLatin1String(apKey), QMetaType::QString, QString::fromUtf8(apDefault), kNone, kNone,
            apUse};
}
// For types without a builder of their own. The default is an invalid QVariant, so a reader must
// be ready to receive no value when nothing is stored.
tsSettingSpec t(const char *apSection, const char *apKey, QMetaType::Type aeType, const char *apUse)
{
    return {QLatin1String(apSection), QLatin1String(apKey), aeType, QVariant(), kNone, kNone, apUse};
}
// Wraps another builder for array entries whose default depends on the element. The entry's own
// default then serves as a text template, or is passed over for a number; defaultOf() works out
// the actual value.
tsSettingSpec perIndex(tsSettingSpec aSpec)
{
    aSpec.mbPerIndex = true;
    return aSpec;
}

// Sections come in three forms: a plain group path, a path with "#" in place of an array index,
// and a prefix ending in "*". Order matters among the "*" entries, because the first one that fits
// wins; an exact section wins wherever it stands. Two entries with the same section and key would
// leave the second unreachable.
std::vector<tsSettingSpec> build()
{
    // Below the largest int, 2147483647, so a value accepted under this limit can be narrowed to
    // an int without wrapping.
    const double kBig = 1e9;
    std::vector<tsSettingSpec> v = {
        // Folders and files
        s("", "LogDir", "", "data folder: engine logs, working folders, trend files"),
        s("", "WorkReqDir", "", "report folder: journals, workbooks and PDF exports"),
        s("", "lensesFile", "", "lens-types file"),
        s("", "lensesFileVersion", "", "version of the lens-types file last loaded"),
        s("", "curvettesFile", "", "cuvettes file, added to the debug report"),
        s("", "auditLogFilename", "", "audit log file"),
        s("", "configVersion", "", "settings layout version of this installation"),
        s("", "userGuide", "", "operator guide document; empty for the installed one"),
        s("", "playbackFile", "", "last gauge recording played back"),
        s("", "colorMapFile", ":/Resources/colormap_jet.txt", "false-colour map of the image view"),
        s("", "LANG", "", "locale of report formulas; empty for the system's"),
        s("", "authServer", "\\\\.", "server asked for the user's groups"),
        t("", "PasswordHash", QMetaType::QString, "hash of the service password"),
        t("", "InitialPasswordHash", QMetaType::QString, "hash of the service password as installed"),

        // Measurement
        d("", "refractiveIndex", 1.33465, kNone, kNone, "saline refractive index"),
        i("", "numAve", 3, 1, 100000, "records averaged per result"),
        i("", "numWait", 6000, 0, 100000, "records waited for before a measurement fails"),
        i("", "numWait2", 1200, 0, 100000, "records waited for a settled lens"),
        i("", "numBlock", 200, 1, 100000, "records per block"),
        i("", "numWaitMax", 100000, 0, kBig, "upper bound offered for numWait"),
        i("", "numWait2Max", 100000, 0, kBig, "upper bound offered for numWait2"),
        i("", "numAveMax", 100000, 1, kBig, "upper bound offered for numAve"),
        i("", "numBlockMax", 100000, 1, kBig, "upper bound offered for numBlock"),
        b("", "allowGTPeaks", false, "more peaks than required accepted"),
        b("", "autoCenter", false, "the result panel centres the beam by itself"),
        b("", "logAll", false, "engine text log and a CSV row per saved measurement"),
        b("", "trendAllDiam", false, "trend every diameter"),
        d("", "OPDTthreshold", 0.01, kNone, kNone, "optical path difference threshold"),
        i("", "numDiamSettle", 3, 1, 1000, "ellipses averaged for a settled diameter"),
        d("", "maxDiamSpan", 0.01, 0, kNone, "largest diameter span of a settled lens, mm"),
        d("", "maxCenterSpan", 0.01, 0, kNone, "largest centre span of a settled lens, mm"),
        d("", "maxPSagSpan", 0.001, 0, kNone, "largest PSag span of a settled lens, mm"),
        i("", "NumPSagsSettle", 3, 1, 1000, "PSag values for a settled lens"),
        dn("", "offCenterX", "second stage position X, mm"),
        dn("", "offCenterY", "second stage position Y, mm"),
        d("", "x1", 12.0, kNone, kNone, "stage home position X, mm"),
        d("", "x2", 12.0, kNone, kNone, "stage home position Y, mm"),
        b("", "force_lens_ok", false, "service: every lens is reported in tolerance"),
        b("", "super_admin", false, "service: diameter fit editing"),

        // Reports
        i("", "reportPrecision", 3, 0, 9, "decimals of report values"),
        s("", "reportColFormat", "0.", "number format of report values"),
        b("", "ZARDetailMicrons", true, "gauge peak positions in microns in the workbook"),
        i("", "dataPrecision", 3, 0, 6, "decimals of the data table"),

        // Image view
        b("", "showCalMarks", false, "calibration marks on the image"),
        b("", "showInfo", false, "information text on the image"),
        b("", "showXYGrid", false, "stage grid on the image"),
        b("", "showCamGrid", false, "camera grid on the image"),
        t("", "imageRect", QMetaType::QRectF, "part of the image shown"),
        b("", "showAxis", true, "lens axis on the image"),
        b("", "showEllipse", true, "lens ellipse on the image"),
        b("", "showEdges", false, "lens edge points on the image"),
        b("", "showTopInfo", false, "result text at the top of the image"),
        b("", "vertCircles", true, "circles at the ellipse vertices"),
        s("", "auxColor", "green", "colour of the auxiliary marks"),
        b("", "showTarget", false, "stage target on the image"),
        b("", "showTicks", false, "stage ticks on the image"),
        d("", "tickLength", 3.0, 0, kNone, "stage tick length, pixels"),
        d("", "pixelsPerMm", 152.7, kNone, kNone, "image scale without a camera calibration"),
        i("", "IMAGE_THRESHOLD_VALUE", 120, 0, 255, "grey threshold of the calibration image"),
        i("", "blAlignExpusreUs", 500, 1, 1000000000, "camera exposure while aligning the beam, us"),
        i("", "reportTimes", 0, kNone, kNone, "time reports of the image analysis"),
        i("MIL", "reportTimes", 0, kNone, kNone, "time reports of the ellipse search"),
        b("MIL", "doMarkup", false, "markup of the ellipse search"),
        b("MIL", "find_laser_ellipse", true, "laser spot found as an ellipse"),

        // Beam alignment and playback
        d("", "jogStep", 0.01, kNone, kNone, "stage jog step, mm"),
        b("", "AutoOptimize", true, "optimise the peaks after a jog"),
        d("", "playbackXPos", 0.0, kNone, kNone, "played-back beam position X"),
        d("", "playbackYPos", 0.0, kNone, kNone, "played-back beam position Y"),
        d("", "playbackXS", 0.0, kNone, kNone, "played-back beam step"),
        b("", "ZARLogGroup", false, "gauge recording in the playback"),
        b("", "Loop", false, "playback loops"),

        // Gauge
        s("zar", "address", "", "gauge TCP address"),
        i("zar", "port", 50000, 0, 65535, "gauge TCP port"),
        b("zar", "enabled", true, "gauge enabled"),
        i("zar", "channel", 1, 1, 64, "gauge channel"),
        b("zar", "laserOn", true, "switch the gauge laser on at its first connection"),
        d("zar", "gain", 1.0, kNone, kNone, "gauge gain"),
        s("zar", "configApp", "", "gauge vendor application"),
        d("zar/threshold/#", "offset", -1, kNone, kNone, "gauge threshold step: up to this distance, mm"),
        i("zar/threshold/#", "value", 0, kNone, kNone, "gauge threshold step: threshold"),

        // Camera
        b("camera", "autoConnect", true, "connect the camera after its settings are applied"),
        b("camera", "enabled", true, "camera enabled"),
        s("camera", "SerialNo", "0", "camera serial number"),
        s("camera", "serviceAddress", "", "camera service address"),
        i("camera", "featureflags", 0xFFFFFFFFll, -1, 4294967295.0, "camera features written to the device"),
        i("camera", "x", 200, 0, 9999, "camera ROI left edge, pixels"),
        i("camera", "y", 0, 0, 9999, "camera ROI top edge, pixels"),
        i("camera", "width", 2048, 0, 9999, "camera ROI width, pixels"),
        i("camera", "height", 2048, 0, 9999, "camera ROI height, pixels"),
        i("camera", "PacketSize", 4000, 0, kBig, "camera packet size, bytes"),
        b("camera", "autoGain", true, "camera automatic gain"),
        d("camera", "gainValue", 0.0, kNone, kNone, "camera gain"),
        b("camera", "autoExposure", true, "camera automatic exposure"),
        i("camera", "exposureValue", 500, 1, 1000000000, "camera exposure"),
        i("camera", "exposureHigh", 350000, 1, 1000000000, "camera exposure in laser mode"),
        b("camera", "flipX", false, "camera image mirrored left to right"),
        b("camera", "flipY", false, "camera image mirrored top to bottom"),
        s("camera", "imageDir", "", "folder of saved camera images"),
        s("camera", "exposureCmd", "CameraAttributes::AcquisitionTrigger::ExposureTimeAbs", "camera exposure feature"),
        i("camera", "frameRateFPS", 0, 0, kBig, "camera frame rate; 0 for the camera's own"),
        i("camera", "stalledFrameTimeMs", 1000, 0, kBig, "time without a frame before the camera counts as stalled, ms"),
        i("camera", "diamTolerance", 10, kNone, kNone, "diameter tolerance of the camera page"),
        i("camera", "missed_frame_warn_at", 2, 0, kBig, "missed frames before a warning"),
        i("camera", "missed_frame_max", 10, 0, kBig, "missed frames before the camera stops"),
        b("FakeImageGroup", "FakeImageChecked", false, "a stored image in place of the camera"),
        s("FakeImageGroup", "FakeImagePath", "", "stored image in place of the camera"),

        // Camera calibration
        d("CameraCalibration", "diameter_mm", 0.25, 0, kNone, "calibration dot diameter, mm"),
        d("CameraCalibration", "colSpacing_mm", 1.0, 0, kNone, "calibration column spacing, mm"),
        d("CameraCalibration", "rowSpacing_mm", 1.0, 0, kNone, "calibration row spacing, mm"),
        i("CameraCalibration", "numRows", 40, 0, kBig, "calibration rows"),
        i("CameraCalibration", "numCols", 50, 0, kBig, "calibration columns"),
        d("CameraCalibration", "offsetX_mm", 0.0, kNone, kNone, "calibration target offset X, mm"),
        d("CameraCalibration", "offsetY_mm", 0.0, kNone, kNone, "calibration target offset Y, mm"),
        i("CameraCalibration", "calTarget", 1, kNone, kNone, "calibration target kind"),
        b("CameraCalibration", "SaveCalTempFiles", false, "keep the calibration's intermediate images"),
        i("CameraCalibration", "elementSize", 13, 0, kBig, "calibration filter element size"),
        i("CameraCalibration", "iterations", 3, 0, kBig, "calibration filter iterations"),
        d("CameraCalibration", "laserPointSize", 0.08, 0, kNone, "laser point diameter of the stage calibration, mm"),
        i("CameraCalibration", "settleFrames", 15, 0, kBig, "frames before a stage calibration point is taken"),
        i("CameraCalibration", "viewFrames", 3, 0, kBig, "frames shown before a stage calibration point is searched"),
        s("CameraCalibration", "configApp", "C:/Newport/Motion Control/CONEX-CC/Bin/64-bit/Newport.CONEXCC.StandAlone.exe",
          "stage vendor application"),
        d("CameraCalibration/xycal/#", "x", 0.0, kNone, kNone, "stage calibration position X, mm"),
        d("CameraCalibration/xycal/#", "y", 0.0, kNone, kNone, "stage calibration position Y, mm"),
        d("CamOffsets/#", "pixel_x", 0.0, kNone, kNone, "reference point image X, pixels"),
        d("CamOffsets/#", "pixel_y", 0.0, kNone, kNone, "reference point image Y, pixels"),
        d("CamOffsets/#", "real_x", 0.0, kNone, kNone, "reference point stage X, mm"),
        d("CamOffsets/#", "real_y", 0.0, kNone, kNone, "reference point stage Y, mm"),

        // Stage
        b("xyCtlr", "enabled", false, "stage enabled"),
        i("xyCtlr", "type", 1, kNone, kNone, "stage controller kind"),
        s("xyCtlr", "port", "", "stage serial port (one controller)"),
        s("xyCtlr", "portX", "", "stage serial port X (two controllers)"),
        s("xyCtlr", "portY", "", "stage serial port Y (two controllers)"),
        d("xyCtlr", "speed", 1.0, 0, kNone, "stage jog speed, mm/s"),
        d("xyCtlr", "backlash1", 0.0, kNone, kNone, "stage backlash axis 1, mm"),
        d("xyCtlr", "backlash2", 0.0, kNone, kNone, "stage backlash axis 2, mm"),
        d("xyCtlr", "xMin", 0.0, kNone, kNone, "stage lower limit X, mm"),
        d("xyCtlr", "yMin", 0.0, kNone, kNone, "stage lower limit Y, mm"),
        d("xyCtlr", "xLimit", 25.0, kNone, kNone, "stage upper limit X, mm"),
        d("xyCtlr", "yLimit", 25.0, kNone, kNone, "stage upper limit Y, mm"),
        s("xyCtlr", "xyInitFile", "", "stage initialisation commands file"),
        b("xyCtlr", "invertX", false, "stage X axis inverted"),
        b("xyCtlr", "invertY", false, "stage Y axis inverted"),
        t("tcXYDebug", "commands", QMetaType::QStringList, "stage debug command history"),
        i("tcXYDebug", "num_iter", 200, 0, 999, "stage debug test iterations"),

        // Lighting
        s("Lighting", "Controller", "Gardasoft", "lighting controller kind"),
        b("Lighting", "enabled", false, "lighting enabled"),
        d("Lighting", "value", 40.0, 0, 100, "lighting brightness, percent"),
        s("Lighting*", "ControllerInitFile", "", "lighting controller initialisation file"),
        s("Lighting*", "configApp", "", "lighting controller vendor application"),
        s("LightingGardasoft", "IP", "", "Gardasoft controller address"),
        s("LightingGardasoft", "configApp", "GardasoftMaint.exe", "Gardasoft maintenance application"),
        i("LightingGardasoft", "CurrentRating", 350, 0, kBig, "Gardasoft lamp current rating, mA"),
        i("LightingGardasoft", "port", 30313, 0, 65535, "Gardasoft controller port"),
        s("LightingAdvIllum", "port", "COM1", "Advanced Illumination controller serial port"),
        i("LightingMCCGpio", "port", -1, -1, 255, "lighting output bit of the data-acquisition board"),

        // Temperature monitor
        i("csTempRec", "unitNum", 0, kNone, kNone, "data-acquisition board number of the temperature monitor"),
        b("csTempRec", "enabled", true, "temperature monitor enabled"),
        s("csTempRec", "boardAddress", "", "where the board layer reaches the board"),
        i("csTempRec", "monitorId", 0, kNone, kNone, "temperature monitor kind"),
        s("csTempRec", "taskId", "NI9211_Temp_Task", "temperature task name"),
        s("csTempRec", "instaCalExe", "", "data-acquisition board configurator"),
        s("csTempRec", "NIMaxExe", "", "NI configuration program"),
        // Channels count from 1: 0, unset, names no sensor in the dialog, the window or the reports.
        i("csTempRec", "ShowOnMain", 0, 0, kBig, "channel (from 1) of the lens temperature shown and reported"),
        i("csTempRec", "AirTempIndex", 0, 0, kBig, "channel (from 1) of the air temperature shown"),
        b("csTempRec/sensor/#", "enabled", false, "sensor channel used"),
        perIndex(i("csTempRec/sensor/#", "channel", 0, 0, kBig, "board channel of the sensor")),
        perIndex(s("csTempRec/sensor/#", "label", "Channel %1", "sensor name")),
        d("csTempRec/sensor/#", "offset", 0.0, kNone, kNone, "sensor offset, degrees C"),
        d("csTempRec/sensor/#", "minThresh", 0.0, kNone, kNone, "sensor lower limit, degrees C"),
        d("csTempRec/sensor/#", "maxThresh", 99.9, kNone, kNone, "sensor upper limit, degrees C"),

        // Instrument
        s("instrument", "instrumentId", "", "instrument identifier written into reports"),
        i("instrument", "calIntervalDays", 0, 0, kBig, "days between calibrations"),
        i("instrument", "calDueWarnDays", 0, 0, kBig, "days of warning before a calibration is due"),
        i("instrument", "diamVerifyIntervalDays", 0, 0, kBig, "days between diameter verifications"),
        i("instrument", "diamVerifyWarnDays", 0, 0, kBig, "days of warning before a diameter verification is due"),
        s("instrument", "DiamVerifyArtifactSN", "", "serial number of the diameter verification artifact"),
        d("instrument", "diamVerifyLowerBound", 0.0, kNone, kNone, "lowest accepted verified diameter, mm"),
        d("instrument", "diamVerifyUpperBound", 0.0, kNone, kNone, "highest accepted verified diameter, mm"),
        d("instrument", "DiamVerifyNominalMM", 0.0, kNone, kNone, "nominal diameter of the artifact, mm"),
        d("instrument", "DiamVerifyDiamCoeff1", 0.0, kNone, kNone, "diameter correction offset"),
        d("instrument", "DiamVerifyDiamCoeff2", 1.0, kNone, kNone, "diameter correction factor"),
        i("instrument", "numDiamSettle", 3, 1, 1000, "ellipses averaged per verified diameter"),
        dn("instrument", "diameterMM", "diameter measured by the last diameter verification, mm"),

        // Application
        b("Application", "startMaximized", false, "main window starts maximised"),
        b("Application", "genPDFReport", false, "a PDF follows the workbook"),
        b("Application", "alwaysFitImage", true, "the image always fits its view"),
        b("Application", "alwaysShowTabs", false, "tabs shown with one page"),
        s("Application", "applicationGroup", "", "operator group"),
        s("Application", "expertGroup", "Administrators", "expert group"),
        s("Application", "delimiterText", "", "delimiter of copied test data"),
        s("Application", "listSeparator", "", "list separator of workbook formulas; empty for the locale's"),
        s("Application", "reportFormat", "Legacy", "workbook layout"),
        i("Application", "reportWideColumnWidth", 18, 1, 255, "width of the wide workbook columns"),

        // Peak optimiser
        i("peak_optimizer", "numAve", 3, 1, 100000, "records averaged per peak position"),
        d("peak_optimizer", "max_x_dev", 1.0, kNone, kNone, "largest peak deviation X"),
        d("peak_optimizer", "max_y_dev", 1.0, kNone, kNone, "largest peak deviation Y"),

        // Service switches of any device's debug group
        b("*", "no_open", false, "service: the device is not opened"),
        s("*", "logFile", "", "service: exchange log file of the device"),

        // Strip charts
        t("tcStripChart_*", "geometry", QMetaType::QByteArray, "strip chart window geometry"),
        i("tcStripChart_*", "reportPrecision", 5, 0, 15, "decimals of saved strip chart values"),
    };

    // Temperature controllers: the cuvette and the lens holder share their values, the vial has its own.
    struct tsKind
    {
        // The group name is an exact section, so each controller gets entries of its own, and a
        // key added in the loop below appears for all of them at once.
        const char *mpGroup;
        double mrSetTemp, mrP, mrI, mrD, mrSwitchVoltage;
    };
    // Only the numbers listed here differ between the groups. TempCtrlVial, for example, gets 25.1
    // as SetTemp and 5.0 as SwitchVoltage, where the other two get 25.0 and 2.5.
    for (const tsKind &k : {tsKind{"TempCtrlCuvette", 25.0, 1.8, 0.6, 0.01, 2.5},
                            tsKind{"TempCtrlVial", 25.1, 2.0, 1.0, 0.01, 5.0},
                            tsKind{"TempCtrlWetCell", 25.0, 1.8, 0.6, 0.01, 2.5}}) {
        v.push_back(b(k.mpGroup, "enabled", false, "temperature controller enabled"));
        v.push_back(s(k.mpGroup, "port", "", "temperature controller serial port"));
        v.push_back(s(k.mpGroup, "Model", "5R6-912", "temperature controller model"));
        v.push_back(s(k.mpGroup, "ControllerInitFile", "", "temperature controller initialisation file"));
        v.push_back(s(k.mpGroup, "NormalStatus", "0xa", "normal alarm bits (C prefixes)"));
        v.push_back(b(k.mpGroup, "OutputEnabled", false, "temperature controller output enabled"));
        v.push_back(d(k.mpGroup, "SetTemp", k.mrSetTemp, kNone, kNone, "temperature set point, degrees C"));
        v.push_back(d(k.mpGroup, "PID-P", k.mrP, kNone, kNone, "proportional band"));
        v.push_back(d(k.mpGroup, "PID-I", k.mrI, kNone, kNone, "integral gain"));
        v.push_back(d(k.mpGroup, "PID-D", k.mrD, kNone, kNone, "derivative gain"));
        v.push_back(d(k.mpGroup, "SwitchVoltage", k.mrSwitchVoltage, kNone, kNone, "switch voltage"));
    }
    return v;
}

// Group path with every array index turned into "#".
QString sectionOf(const QString &arGroup)
{
    // "csTempRec/sensor/2" becomes "csTempRec/sensor/#", the form used in the table. Empty parts
    // are dropped, so a leading or doubled slash does not spoil the match. Any part that reads as
    // an integer counts as an index, so a group with a purely numeric name cannot have an exact
    // entry.
    QStringList cParts = arGroup.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString &rPart : cParts) {
        bool bNumber = false;
        rPart.toInt(&bNumber);
        if (bNumber)
            rPart = QStringLiteral("#");
    }
    return cParts.join(QLatin1Char('/'));
}

// The array index (from 0) of the innermost array in arGroup, or -1.
int arrayIndexOf(const QString &arGroup)
{
    const QStringList cParts = arGroup.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Searched from the end so that the innermost array counts: "a/2/b/5" gives 4, not 1. Elements
    // are numbered from 1 in the path, as QSettings writes them, hence the subtraction.
    for (int n = cParts.size() - 1; n >= 0; --n) {
        bool bNumber = false;
        const int nIndex = cParts.at(n).toInt(&bNumber);
        if (bNumber)
            return nIndex - 1;
    }
    return -1;
}

// A star has a meaning only at the end of the pattern. "Lighting*" takes "Lighting" as well as
// "LightingGardasoft", and a lone "*" leaves an empty prefix that fits any named group. A "#"
// needs no treatment here, because sectionOf() has already put the same sign into the section.
bool sectionMatches(const QString &arPattern, const QString &arSection)
{
    if (arPattern.endsWith(QLatin1Char('*')))
        return arSection.startsWith(arPattern.left(arPattern.size() - 1));
    return arPattern == arSection;
}

// Used for the refusal message only. A value that has no text form is represented by the name of
// its type, so the message never shows an empty value for it.
QString shown(const QVariant &arValue)
{
    return arValue.canConvert<QString>() ? arValue.toString() : QString::fromLatin1(arValue.typeName());
}
} // namespace

// One limit is enough. The int limits that lowest() and highest() supply are not counted:
// "reportTimes" has no range by this test, yet a value beyond an int is still refused for it.
bool tsSettingSpec::hasRange() const
{
    return !std::isnan(mrMin) || !std::isnan(mrMax);
}

const std::vector<tsSettingSpec> &tnSettingsTable::entries()
{
    // A local static is initialised once even when several threads arrive together, and it is
    // ready whenever other start-up code asks for it. Nothing may add to this vector later: the
    // index below keeps the addresses of its elements, and growth would move them.
    static const std::vector<tsSettingSpec> scEntries = build();
    return scEntries;
}

namespace
{
// The entries holding each key, in table order; built once, read-only afterwards (reads come from any thread).
const QHash<QString, std::vector<const tsSettingSpec *>> &holders()
{
    // The lambda lets the index be filled and still be const afterwards. Several entries can share
    // a key, as "enabled" does, so each key maps to a list; find() relies on that list keeping the
    // table's order.
    static const QHash<QString, std::vector<const tsSettingSpec *>> scHolders = [] {
        QHash<QString, std::vector<const tsSettingSpec *>> cHolders;
        for (const tsSettingSpec &rSpec : tnSettingsTable::entries())
            cHolders[rSpec.mcKey].push_back(&rSpec);
        return cHolders;
    }();
    return scHolders;
}
} // namespace

// Candidates are ranked: the exact section first, then the first fitting "*" pattern, then the
// sole entry that has this key at all. Null means that the key is unknown, or that several
// sections hold it and none fits the group. A caller must handle that null, or use at().
const tsSettingSpec *tnSettingsTable::find(const QString &arGroup, const QString &arKey)
{
    // A key may carry a group of its own ("MIL/doMarkup").
    const int nSlash = arKey.lastIndexOf(QLatin1Char('/'));
    // The key's own group is appended to the current one. Group "csTempRec" with key
    // "sensor/2/offset" gives the group "csTempRec/sensor/2", looked up as "csTempRec/sensor/#",
    // and the key "offset".
    const QString cGroup = nSlash < 0 ? arGroup
                                      : (arGroup.isEmpty() ? arKey.left(nSlash) : arGroup + QLatin1Char('/') + arKey.left(nSlash));
    const QString cKey = nSlash < 0 ? arKey : arKey.mid(nSlash + 1);
    const QString cSection = sectionOf(cGroup);
    const tsSettingSpec *pOnly = nullptr;
    const tsSettingSpec *pPattern = nullptr;
    int nHolders = 0;
    // The index is asked for the bare key, so the cost of a lookup depends on how many sections
    // share that key and not on the length of the table.
    const auto cIt = holders().constFind(cKey);
    if (cIt == holders().constEnd())
        return nullptr;
    for (const tsSettingSpec *pSpec : cIt.value()) {
        if (pSpec->mcSection == cSection)
            return pSpec;
        // Only remembered, not returned, because an exact entry may follow. For
        // "LightingGardasoft" and "configApp" the "Lighting*" entry comes first in the table, but
        // the later entry with the exact section has to win.
        if (!pPattern && sectionMatches(pSpec->mcSection, cSection))
            pPattern = pSpec;
        pOnly = pSpec;
        ++nHolders;
    }
    if (pPattern)
        return pPattern;
    // A key held by one entry is found under any group: "tickLength" in an unlisted group still
    // gets the root entry. So a result does not prove that the group was right. "numAve" exists in
    // the root and in "peak_optimizer", so an unlisted group gets null for it instead of a guess.
    return nHolders == 1 ? pOnly : nullptr;
}

// Takes the whole path from the root: everything before the last slash is the group, the rest is
// the key. "zar/port" is looked up as the key "port" in the section "zar".
const tsSettingSpec *tnSettingsTable::findPath(const QString &arPath)
{
    return find(QString(), arPath);
}

// For paths fixed in the code, where a missing entry is a programming error: qFatal ends the
// program. A path that comes from a settings file belongs in findPath(), which reports a missing
// entry with null.
const tsSettingSpec &tnSettingsTable::at(const QString &arPath)
{
    const tsSettingSpec *pSpec = findPath(arPath);
    if (!pSpec)
        qFatal("The settings table has no entry %s", qPrintable(arPath));
    return *pSpec;
}

namespace
{
// Blanks around a stored flag or number are what a hand edit leaves: they are dropped before the value is judged,
// for flags as for numbers. A text keeps its blanks (a delimiter may be one).
QVariant withoutBlanks(const tsSettingSpec &arSpec, const QVariant &arValue)
{
    // The declared type decides, not the stored one, since a settings file can deliver numbers and
    // flags as text. " 500 " for an integer entry is judged as "500".
    const bool bJudged =
        arSpec.meType == QMetaType::Bool || arSpec.meType == QMetaType::LongLong || arSpec.meType == QMetaType::Double;
    if (bJudged && arValue.type() == QVariant::String)
        return arValue.toString().trimmed();
    return arValue;
}

// The accepted range of a number entry. Integers are held in an int by their readers: an integer entry without a
// range of its own accepts what an int holds, so that no stored value wraps when it is narrowed.
double lowest(const tsSettingSpec &arSpec)
{
    // Each limit is filled in separately, so an integer entry with only one limit gets the int
    // limit on its open side. Double entries keep NaN and stay open there.
    if (std::isnan(arSpec.mrMin) && arSpec.meType == QMetaType::LongLong)
        return double(std::numeric_limits<int>::min());
    return arSpec.mrMin;
}
double highest(const tsSettingSpec &arSpec)
{
    // A limit given in the table wins even where it exceeds an int: "featureflags" accepts up to
    // 4294967295, so its value must not be narrowed to an int. An entry without a limit, such as
    // "reportTimes", refuses 3000000000, because that is above 2147483647.
    if (std::isnan(arSpec.mrMax) && arSpec.meType == QMetaType::LongLong)
        return double(std::numeric_limits<int>::max());
    return arSpec.mrMax;
}

// A number as stored, before any narrowing: a whole number written as one is read exactly (64 bits), any other
// through double.
bool storedNumber(const QVariant &arValue, double &arNumber, bool &arWhole)
{
    bool bOk = false;
    const qlonglong nWhole = arValue.toLongLong(&bOk);
    // The type test keeps doubles out of this branch. QVariant converts a double to an integer by
    // rounding, so 2.7 would otherwise pass as the whole number 3. The text "500.0" does not
    // convert to an integer at all and also goes on to the reading as a double.
    if (bOk && (arValue.type() == QVariant::String || arValue.type() == QVariant::LongLong ||
                arValue.type() == QVariant::Int || arValue.type() == QVariant::UInt || arValue.type() == QVariant::ULongLong)) {
        // An unsigned value beyond 63 bits reads back negative: take it from its own type.
        arNumber = arValue.type() == QVariant::ULongLong ? double(arValue.toULongLong()) : double(nWhole);
        arWhole = true;
        return true;
    }
    // Text such as "nan" or "inf" does convert to a double, hence the test for a finite value.
    // Without it a NaN would pass every range check, as comparisons with it are false.
    arNumber = arValue.toDouble(&bOk);
    // "500.0" counts as whole and "500.5" does not. This lets an integer entry take a number that
    // was written with decimals.
    arWhole = bOk && std::isfinite(arNumber) && arNumber == std::trunc(arNumber);
    return bOk && std::isfinite(arNumber);
}

// Listed in lower case because the callers lower the stored text before the lookup: "TRUE" is
// found. Other spellings such as "yes" or "on" are in neither list and are refused.
const QStringList &trueTexts()
{
    static const QStringList scTexts{QStringLiteral("true"), QStringLiteral("1")};
    return scTexts;
}
const QStringList &falseTexts()
{
    static const QStringList scTexts{QStringLiteral("false"), QStringLiteral("0")};
    return scTexts;
}
} // namespace

// Judges a value without converting it; resolve() does the conversion. The reason may be null when
// the caller does not need it, and it is written only on a refusal, so an earlier text stays in it
// when the value is accepted.
bool tnSettingsTable::accepts(const tsSettingSpec &arSpec, const QVariant &arStored, QString *apReason)
{
    const QVariant cValue = withoutBlanks(arSpec, arStored);
    // Returns false so that each check can refuse in a single statement. The message shows the
    // value as stored, blanks included. All three texts go into one arg() call: with chained
    // calls, a "%2" inside a stored value would itself be replaced.
    auto refuse = [&](const QString &arWhy) {
        if (apReason)
            *apReason = QStringLiteral("Setting \"%1\" = \"%2\" refused: %3").arg(arSpec.path(), shown(arStored), arWhy);
        return false;
    };
    // Nothing stored is no error. resolve() tests for this case itself, so an absent value leads
    // to the default and not to a conversion.
    if (!cValue.isValid())
        return true;
    switch (arSpec.meType) {
    case QMetaType::Bool: {
        // A real flag passes whatever its text. Everything else is judged by its text, so a stored
        // integer 1 is accepted and a 2 is refused, instead of counting as true for being
        // non-zero.
        const QString cText = cValue.toString().toLower();
        if (cValue.type() != QVariant::Bool && !trueTexts().contains(cText) && !falseTexts().contains(cText))
            return refuse(QStringLiteral("not true or false"));
        return true;
    }
    case QMetaType::LongLong:
    case QMetaType::Double: {
        double rValue = 0.0;
        bool bWhole = false;
        if (!storedNumber(cValue, rValue, bWhole))
            return refuse(QStringLiteral("not a number"));
        if (arSpec.meType == QMetaType::LongLong && !bWhole)
            return refuse(QStringLiteral("not a whole number"));
        // Both limits belong to the range: "reportPrecision" runs from 0 to 9, so 9 is accepted
        // and 10 is refused. All limits of integer entries lie far below 2^53, up to which a
        // double holds every integer exactly, so the comparison loses nothing.
        const double rMin = lowest(arSpec);
        const double rMax = highest(arSpec);
        // An open side is named "any" in the message: -1 for "maxDiamSpan", which has only a lower
        // limit, is reported as "outside 0 to any".
        if ((!std::isnan(rMin) && rValue < rMin) || (!std::isnan(rMax) && rValue > rMax))
            return refuse(QStringLiteral("outside %1 to %2")
                              .arg(std::isnan(rMin) ? QStringLiteral("any") : QString::number(rMin, 'g', 12),
                                   std::isnan(rMax) ? QStringLiteral("any") : QString::number(rMax, 'g', 12)));
        return true;
    }
    // Texts, lists, rectangles and byte arrays are accepted without looking at the type actually
    // stored, so a reader of such an entry has to cope with a value that does not convert.
    default:
        return true;
    }
}

// An absent and a refused value both end in the default; only the reason tells them apart. A
// caller that wants to report refusals should pass an empty text and look whether it was filled.
// The group is needed just for defaults that depend on the array element.
QVariant tnSettingsTable::resolve(const tsSettingSpec &arSpec, const QVariant &arStored, const QString &arGroup, QString *apReason)
{
    if (arStored.isValid() && accepts(arSpec, arStored, apReason)) {
        const QVariant cValue = withoutBlanks(arSpec, arStored);
        switch (arSpec.meType) {
        case QMetaType::Bool:
            // Only the true texts need a look: accepts() has already turned away whatever is in
            // neither list, so anything else here means false.
            return cValue.type() == QVariant::Bool ? cValue.toBool() : trueTexts().contains(cValue.toString().toLower());
        case QMetaType::LongLong: {
            // Accepted as a whole number inside the entry's range, also when written as one with decimals ("500.0").
            double rValue = 0.0;
            bool bWhole = false;
            // The result can be ignored, because accepts() has just read the same value
            // successfully. The range check also came first, so the number fits the integer it is
            // cast to.
            storedNumber(cValue, rValue, bWhole);
            return qlonglong(rValue);
        }
        case QMetaType::Double:
            return cValue.toDouble();
        // Handed on as stored, without conversion to the declared type; unlike flags and numbers,
        // such a value may therefore arrive as another type than the entry names.
        default:
            return cValue;
        }
    }
    // Can itself be an invalid QVariant, namely for entries declared without a default, such as
    // "offCenterX". The default is not run through accepts(), so the table has to keep each
    // default within its own range.
    return defaultOf(arSpec, arGroup);
}

QVariant tnSettingsTable::defaultOf(const tsSettingSpec &arSpec, const QString &arGroup)
{
    if (!arSpec.mbPerIndex)
        return arSpec.mcDefault;
    // Without an index in the group the lookup gives -1, which is raised to 0, so the entry then
    // behaves like the first element.
    const int nIndex = std::max(0, arrayIndexOf(arGroup));
    // In "csTempRec/sensor/3" the index is 2: the label "Channel %1" becomes "Channel 3", counted
    // from 1 for people.
    if (arSpec.meType == QMetaType::QString)
        return arSpec.mcDefault.toString().arg(nIndex + 1);
    // Numbers count from 0, so the default "channel" in "csTempRec/sensor/3" is 2. The 0 given in
    // the table is not used here.
    return qlonglong(nIndex);
}
