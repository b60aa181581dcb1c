#include "vision/tcCameraDialog.h"

#include "devices/tcLightingIface.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

tcCameraDialog::tcCameraDialog(QWidget *apParent) : QDialog(apParent)
{
    setObjectName(QStringLiteral("tcCameraDialog"));
    setWindowTitle(tr("Imaging Controls"));
    mpLightingLabel = new QLabel(this);
    mpLightingLabel->setObjectName(QStringLiteral("labelLighting"));
    auto *pLayout = new QVBoxLayout(this);
    pLayout->addWidget(mpLightingLabel);

    mpAction = new QAction(tr("Imaging Controls..."), this);
    connect(mpAction, &QAction::triggered, this, [this] {
        show();
        raise();
        activateWindow();
    });
    updateText();
}

tcCameraDialog::~tcCameraDialog() = default;

void tcCameraDialog::setLightingIface(tcLightingIface *apLighting)
{
    mpLighting = apLighting;
    mbConnected = apLighting && apLighting->isConnected();
    mnBrightness = apLighting ? apLighting->brightness() : -1;
    mbLightOn = !apLighting || apLighting->isOutputOn();
    updateText();
}

void tcCameraDialog::setLightingControllerConnected(bool abConnected)
{
    mbConnected = abConnected;
    updateText();
}

void tcCameraDialog::showBrightness(int anBrightness)
{
    mnBrightness = anBrightness;
    updateText();
}

void tcCameraDialog::slot_outputEnableChanged(bool abOn)
{
    if (abOn == mbLightOn)
        return;
    mbLightOn = abOn;
    updateText();
}

void tcCameraDialog::updateText()
{
    if (!mpLighting) {
        mpLightingLabel->setText(tr("No lighting controller"));
        return;
    }
    const QString cLevel = mnBrightness < 0
                               ? tr("no reading")
                               : QStringLiteral("%1%").arg(QLocale::c().toString(mnBrightness / 10.0, 'g',
                                                                                  QLocale::FloatingPointShortest));
    mpLightingLabel->setText(tr("Lighting %1: %2, brightness %3, light %4")
                                 .arg(mpLighting->typeName(), mbConnected ? tr("connected") : tr("not connected"),
                                      cLevel, mbLightOn ? tr("on") : tr("off")));
}
