#pragma once

#include <QColor>
#include <QMap>
#include <QMetaType>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include "core/tcSettings.h"

class QTableView;
class QWidget;

// Shared helpers of the whole system. Reentrant; no state beyond constants.
namespace tnSystem
{
// The application display name; the title of every message box.
constexpr char appCaption[] = "RIZe4";

// Kind of a temperature controller.
enum teTempCtrlType : qint32
{
    eTempCtrlCuvette = 0,
    eTempCtrlVial = 1,
    eTempCtrlLensHolder = 2
};

// Gauge recording and playback mode.
enum teZARMode : qint32
{
    eZARNormal = 0,
    eZARRecord = 1,
    eZARPlayback = 2
};

// Display names of the temperature controllers.
const QMap<teTempCtrlType, QString> &tempCtrlTypeNames();

// The settings provider of the debug sources: the application settings file.
tpSettings debugSettingsProvider();

// "2020.12.2"; with abBuildText followed by " build 212" (and the source revision when the build knows it).
QString versionString(bool abBuildText = false);

// The current log file of the process's log rotator; empty when there is none.
QString currentLogFileName();

// System queries. Error codes are errno values: the text is the C library's, with a trailing line break.
QString windowsErrorText(quint32 anCode);
// $PUBLIC (or the home folder when unset) + "/Documents/Kavro/qel".
QString dataRootPath();
// Full paths of the program and of every shared object loaded in the process, the program first.
QStringList getLoadedModulesProcess();
// The version of a shared object from its soname (the full version when its file name extends the soname),
// empty when the file carries none.
QString fileVersion(const QString &arPath);
QString moduleVersionTable();
// First name (relative to arFolder) that is not taken: "%1" in the pattern replaced by n, or "<pattern>_<n>".
QString uniqueFileName(const QString &arFolder, const QString &arPattern, int anStart = 1);
// Gives a file that was made private on purpose (a temporary file renamed into place) the permissions of a
// newly created file of the user (0666 less the umask). False when they cannot be set.
bool giveNewFileMode(const QString &arPath);
// Durable files: the data of the file at arPath on the device (fdatasync), and the folder holding arPath (fsync),
// so that a name just created or renamed in it survives a power loss. False when either cannot be done.
bool syncFileData(const QString &arPath);
bool syncFolderOf(const QString &arPath);
// Renames a finished file into place durably: its data reaches the device before the rename, the folder after.
// An existing arTo is replaced. False (errno set) when the data could not be synced or the rename failed (arFrom
// is then still there), or when the folder could not be synced after the rename.
bool durableRename(const QString &arFrom, const QString &arTo);
bool versionLessThan(const QString &arA, const QString &arB);

// Numbers and curves.
double interpolate(const QVector<double> &arXs, const QVector<double> &arYs, double arX, bool abExtrapolate);
bool linearFit(const QVector<QPointF> &arPoints, double &arSlope, double &arIntercept, QPointF *apMean = nullptr);
// The gauge threshold curve from the array "threshold" in the settings object's current group.
QVector<QPointF> loadThresholdCurve(const tpSettings &apSettings);
qint64 readingsToSeconds(qint64 anReadings);

// Text forms.
QString pointToString(const QPoint &arPoint);
QString pointFToString(const QPointF &arPoint, int anPrecision);
QString rectToString(const QRect &arRect);
QString durationToString(qint64 anSeconds);
QString readingsDurationText(qint64 anReadings);
// Formats shown to users; format them with QLocale::c() so month names and am/pm never vary.
QString dateTimeFormat();
QString dateFormat();

// Colours of states.
const QColor &okColor();
const QColor &warningColor();
const QColor &errorColor();
// Text colour of a widget for status 0 (ok), 1 (warning) or 2 (error); other values leave the colours.
void setStatusPalette(QWidget *apWidget, int anStatus);
// Keeps the header and anRows rows of a table in view (and its horizontal scroll bar when it may show one).
void keepRowsInView(QTableView *apView, int anRows);
} // namespace tnSystem

Q_DECLARE_METATYPE(tnSystem::teTempCtrlType)
