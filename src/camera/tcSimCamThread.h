#pragma once

#include <QString>
#include <QStringList>

#include "camera/tcCameraThread.h"

// Playback worker: plays the PNG, TIFF and JPEG files of a folder in place of the camera, one every
// frame interval, converted to 8-bit grey, through the same queue as live frames.
class tcSimCamThread : public tcCameraThread
{
    Q_OBJECT
public:
    explicit tcSimCamThread(tcCameraData *apData);
    ~tcSimCamThread() override;

    void startAcquire() override;
    quint32 cameraThreadKey() const override { return 2; }
    tcCamInterface::teCameraMode cameraMode() const override { return tcCamInterface::ePlayback; }

    // The folder's playable files in playing order: "*.png", "*.tif", "*.jpg" in any letter case, by
    // name with numbers in their numeric order and upper case before lower case. A file whose declared
    // picture is larger than a camera frame, or larger than that picture could need, is left out with a
    // warning, before anything of it is decoded.
    static QStringList playList(const QString &arFolder);
    // An image as 8-bit grey: 16-bit, colour and palette images are converted.
    static QImage toGrey8(const QImage &arImage);

public slots:
    void start() override;
    void stop() override;

private:
    QString mcFolder;
};
