#pragma once

// Shared set-up of the image-frame tests: a settings file in a temporary folder and a user in the
// operator group, so the platform data starts without a message box.
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tcFakeGroupDatabase.h"
#include "vision/tcMilApplication.h"

#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

namespace tnImageFrameTest
{
inline QString setUp(const QTemporaryDir &arDir)
{
    const QString cIni = arDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(cIni);
    {
        QSettings cSettings(cIni, QSettings::IniFormat);
        cSettings.setValue("Application/applicationGroup", "lensops");
        cSettings.setValue("Application/expertGroup", "lensexperts");
        // Hidden widgets get a pending resize with every grab; refitting then would undo every zoom.
        cSettings.setValue("Application/alwaysFitImage", false);
    }
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tcMilApplication::installImaging();
    tcPlatformData::instance();
    return cIni;
}

// Stage millimetres to image pixels: pixel = anOrigin + anPixelsPerMm * mm.
inline void setStageGeometry(const QPointF &arOrigin, double arPixelsPerMm)
{
    tcPlatformData *pPlatform = tcPlatformData::instance();
    pPlatform->loadOrthogonalPoints();
    const QPointF cMM[3] = {{0, 0}, {0, 1}, {1, 0}};
    for (int n = 0; n < 3; ++n)
        pPlatform->setCalPoint(n, arOrigin + cMM[n] * arPixelsPerMm, cMM[n]);
    pPlatform->computeTransform();
}

inline QImage black(int anWidth, int anHeight)
{
    QImage cImage(anWidth, anHeight, QImage::Format_Grayscale8);
    cImage.fill(0);
    return cImage;
}
} // namespace tnImageFrameTest
