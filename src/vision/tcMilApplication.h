#pragma once

#include <QMetaType>
#include <QString>

#include "core/tcDebugSource.h"
#include "platform/vision/tnMil.h"

Q_DECLARE_METATYPE(MIL_ID)

// The image-processing layer's application and system objects, one pair per process, created on first use.
// Layer errors are logged as warnings through the error hook, on the thread that made the failing call.
// The ids are written only by the constructor and by freeApplication at shutdown, when no detection runs;
// otherwise they are only read, from any thread.
class tcMilApplication : public tcDebugSource
{
public:
    static tcMilApplication *instance();
    static MIL_ID appId();
    static MIL_ID systemId();
    // The layer's current error message on this thread (logged when not empty).
    static QString errorString(tcMilApplication *apApp = nullptr);
    // Frees the system and then the application; once, at program exit.
    static void shutdown();
    // Lets the platform data make the camera calibration and release the layer at exit. The program calls it
    // once at start-up, before the platform data is made.
    static void installImaging();

    void freeApplication();
    ~tcMilApplication() override;

    // The error hook: logs "tcMilApplication::DisplayError" with the operation, the message and up to three
    // sub-errors, one per line.
    static void DisplayError(const QString &arFunction, const QString &arMessage, const QStringList &arSubErrors);

private:
    tcMilApplication();

    MIL_ID mhAppId = 0;
    MIL_ID mhSystemId = 0;
};
