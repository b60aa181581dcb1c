/*
 * Starts the image-processing layer on first use and keeps its application and system ids for the
 * rest of the program. Callers get the ids through static methods that create the single instance
 * when needed. installImaging registers callbacks with the platform data, one making a camera
 * calibration and one running shutdown. Errors of the layer arrive in DisplayError and go to the
 * log.
 */
#include "vision/tcMilApplication.h"

#include <QDebug>
#include <atomic>

#include "core/tcPlatformData.h"
#include "vision/tcCameraCalibration.h"

namespace
{
// Lets shutdown see whether the instance exists without calling instance(), which would create it.
std::atomic<tcMilApplication *> gpCreated{nullptr};
} // namespace

tcMilApplication::tcMilApplication() : tcDebugSource("tcMIlApplication")
{
    // Needed for MIL_ID to travel as an argument of queued signals.
    qRegisterMetaType<MIL_ID>("MIL_ID");
    mhAppId = tnMil::appAlloc();
    if (!mhAppId) {
        qWarning() << "tcMilApplication::tcMilApplication"
                   << "MappAlloc failed:" << errorString(this);
    } else {
        // Hooked before the system is allocated, so that errors of that step are reported too.
        tnMil::appHookErrors(mhAppId, &tcMilApplication::DisplayError);
        mhSystemId = tnMil::sysAlloc(mhAppId);
        if (!mhSystemId)
            qWarning() << "tcMilApplication::tcMilApplication"
                       << "MsysAlloc failed:" << errorString(this);
    }
    DBGLINE(0) << "mhAppId=" << mhAppId << "mhSystemId=" << mhSystemId;
    // Set even after a failed allocation; freeApplication skips ids that are 0.
    gpCreated = this;
}

tcMilApplication::~tcMilApplication()
{
    freeApplication();
}

tcMilApplication *tcMilApplication::instance()
{
    // One-time, thread-safe initialisation of a function-local static.
    static tcMilApplication cApp;
    return &cApp;
}

MIL_ID tcMilApplication::appId()
{
    return instance()->mhAppId;
}

MIL_ID tcMilApplication::systemId()
{
    return instance()->mhSystemId;
}

QString tcMilApplication::errorString(tcMilApplication *apApp)
{
    Q_UNUSED(apApp) // the layer keeps the current error per thread, for every application alike
    const QString cText = tnMil::appErrorMessage();
    if (!cText.isEmpty())
        qWarning() << "tcMilApplication::errorString" << cText;
    return cText;
}

void tcMilApplication::freeApplication()
{
    DBGLINE(1) << "mhAppId=" << mhAppId << "mhSystemId=" << mhSystemId;
    // The system was allocated from the application, so it goes first.
    if (mhSystemId)
        tnMil::sysFree(mhSystemId);
    if (mhAppId)
        tnMil::appFree(mhAppId);
    // Clearing the ids makes a second call do nothing, as when the static instance is destroyed
    // after shutdown has already run.
    mhSystemId = 0;
    mhAppId = 0;
}

void tcMilApplication::shutdown()
{
    qDebug() << "tcMilApplication::shutdown";
    // Nothing to free when the layer was never started; starting it now would only free it again.
    if (tcMilApplication *pApp = gpCreated.load())
        pApp->freeApplication();
}

void tcMilApplication::DisplayError(const QString &arFunction, const QString &arMessage,
                                    const QStringList &arSubErrors)
{
    QString cText = arFunction + QLatin1Char('\n') + arMessage;
    // At most the first three sub-errors; mid returns fewer when the list is shorter.
    for (const QString &cSub : arSubErrors.mid(0, 3))
        cText += QLatin1Char('\n') + cSub;
    qWarning().noquote() << "tcMilApplication::DisplayError" << cText;
}

void tcMilApplication::installImaging()
{
    tsImagingProvider cProvider;
    cProvider.mfCreateCalibration = [](QObject *apParent) { return new tcCameraCalibration(apParent); };
    cProvider.mfShutdown = &tcMilApplication::shutdown;
    tcPlatformData::setImagingProvider(cProvider);
}
