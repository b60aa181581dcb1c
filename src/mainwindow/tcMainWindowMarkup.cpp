// Images beside the live one: the engine's markup pictures in a window of their own (expert mode), and a
// picture loaded from a file in place of a camera frame, for the engine and the live image.
#include "mainwindow/tcMainWindow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QMenu>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "vision/tcCameraDialog.h"
#include "vision/tcImageFrame.h"

void tcMainWindow::createMarkupFrame()
{
    mpMarkupFrame.reset(new tcImageFrame(nullptr));
    mpMarkupFrame->setObjectName(QStringLiteral("markupFrame"));
    mpMarkupFrame->setDebugId(QStringLiteral("Markup Image"));
    mpMarkupFrame->setWindowTitle(tr("Markup Image"));
    auto *pShow = new QAction(tr("Show Markup Image"), this);
    pShow->setObjectName(QStringLiteral("actionShow_Markup_Image"));
    pShow->setVisible(tcPlatformData::instance()->isExpertMode());
    connect(tcPlatformData::instance(), &tcPlatformData::expertModeSet, pShow, &QAction::setVisible);
    connect(pShow, &QAction::triggered, this, [this] {
        mpMarkupFrame->raise();
        mpMarkupFrame->show();
    });
    mpMenuView->addAction(pShow);
    connect(mpCalcEngine, &tcCalcEngine::markupImageAvailable, this,
            [this](const QImage &arImage) { mpMarkupFrame->setImage(arImage.copy(), QString()); });

    auto *pLoad = new QAction(tr("Load Image"), this);
    pLoad->setObjectName(QStringLiteral("actionLoad_Image"));
    connect(pLoad, &QAction::triggered, this, &tcMainWindow::slot_loadImage);
    mpImageFrame->addAction(pLoad);
    connect(mpCameraDialog, &tcCameraDialog::pushButtonLoadImageClicked, this, &tcMainWindow::slot_loadImage);
    mfChooseImage = [this](const QString &arStart) {
        return QFileDialog::getOpenFileName(this, tr("Select PNG image file"), arStart, tr("PNG files (*.png)"));
    };
}

void tcMainWindow::slot_loadImage()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("FakeImageGroup"));
    const QString cStart = pSettings->value(QStringLiteral("FakeImagePath")).toString();
    const QString cPath = mfChooseImage ? mfChooseImage(cStart) : QString();
    if (!cPath.isEmpty()) {
        QImageReader cReader(cPath);
        const QImage cImage = cReader.read();
        if (cImage.isNull()) {
            // Nothing reaches the engine or the frame, and the start folder stays as it was.
            flashError(tr("Unable to load image %1: %2").arg(QDir::toNativeSeparators(cPath), cReader.errorString()));
        } else {
            mpImageFrame->refresh();
            mpImageFrame->setImage(cImage, tr("File: %1").arg(cPath));
            mpCalcEngine->setImage(cImage);
            pSettings->setValue(QStringLiteral("FakeImagePath"), cPath);
        }
    }
    pSettings->endGroup();
    pSettings->sync();
}
