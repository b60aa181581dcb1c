/*
 * Turns slider moves, typed percentages and the stored default into brightness requests, and shows
 * a controller's state in the same widgets. Requests leave through sig_lightingCtrlBrightness_set,
 * which setLightingIface() connects to the current controller; the up and down steps and the
 * output switch call the controller directly. The title and the enabled state of the brightness
 * group are set again when the controller, its connection or the expert mode changes, and when the
 * panel is shown.
 */
#include "devices/tcIlluminationCtls.h"

#include "core/tcSettings.h"
#include "devices/tcLightingIface.h"
#include "ui_tcIlluminationCtls.h"

#include <QAction>
#include <QLocale>
#include <cmath>

tcIlluminationCtls::tcIlluminationCtls(QWidget *apParent)
    : QWidget(apParent), tcDebugSource("tcIlluminationCtls"), mpUi(new Ui::tcIlluminationCtls),
      mpShowAction(new QAction(tr("Show Illumination Controls"), this))
{
    mpUi->setupUi(this);
    mpUi->groupBox_brightness->setEnabled(false);
    connect(mpShowAction, &QAction::triggered, this, [this]() {
        show();
        raise();
    });
    connect(mpUi->verticalSlider_brightness, &QSlider::valueChanged, this,
            &tcIlluminationCtls::slot_verticalSlider_brightness_valueChanged);
    connect(mpUi->lineEdit_brightness, &QLineEdit::editingFinished, this, &tcIlluminationCtls::onBrightnessEdited);
    connect(mpUi->pushButtonDefaultIllumination, &QPushButton::clicked, this,
            &tcIlluminationCtls::slot_pushButtonDefaultIllumination_clicked);
    connect(mpUi->toolButton_brightnessUp, &QToolButton::clicked, this, &tcIlluminationCtls::slot_toolButton_brightnessUp);
    connect(mpUi->toolButton_brightnessDn, &QToolButton::clicked, this, &tcIlluminationCtls::slot_toolButton_brightnessDn);
    connect(mpUi->pushButtonEnableIllumination, &QPushButton::clicked, this, &tcIlluminationCtls::slot_enableIllumination);
}

// Defined here, where the Ui class is complete: the unique_ptr member needs its full type to
// delete it.
tcIlluminationCtls::~tcIlluminationCtls() = default;

bool tcIlluminationCtls::controllerEnabled() const
{
    return mpLighting && mpLighting->isEnabled();
}

void tcIlluminationCtls::setLightingIface(tcLightingIface *apLighting)
{
    // The connections to the former controller go first; otherwise it would still receive requests
    // and move the output switch after being replaced.
    disconnect(mcRequestConnection);
    disconnect(mcOutputConnection);
    mpLighting = apLighting;
    if (mpLighting) {
        mcRequestConnection = connect(this, &tcIlluminationCtls::sig_lightingCtrlBrightness_set, mpLighting,
                                      &tcLightingIface::slot_lightingCtrlBrightness_set, Qt::QueuedConnection);
        mcOutputConnection = connect(mpLighting, &tcLightingIface::outputEnableChanged, mpUi->pushButtonEnableIllumination,
                                     &QPushButton::setChecked);
        showBrightness(mpLighting->brightness());
    }
    mpUi->groupBox_brightness->setEnabled(controllerEnabled());
    updateTitle();
}

void tcIlluminationCtls::setLightingControllerConnected(bool abConnected)
{
    mbLightingConnected = abConnected;
    mpUi->groupBox_brightness->setEnabled(abConnected);
    updateTitle();
}

void tcIlluminationCtls::setExpertMode(bool abOn)
{
    mbExpertMode = abOn;
    mpUi->groupBox_brightness->setEnabled(abOn);
    if (mpLighting)
        showBrightness(mpLighting->brightness());
    updateTitle();
}

void tcIlluminationCtls::updateTitle()
{
    QString cTitle;
    // The first state that applies gives the title, so a disabled controller reads "Disabled"
    // whether or not it is connected.
    if (!controllerEnabled())
        cTitle = tr("Disabled");
    else if (!mbLightingConnected)
        cTitle = tr("Disconnected");
    else if (!mbExpertMode)
        cTitle = tr("Expert Mode setting");
    else
        cTitle = tr("Brightness");
    mpUi->groupBox_brightness->setTitle(cTitle);
}

void tcIlluminationCtls::showBrightness(int anBrightness)
{
    if (mpLighting) {
        const bool bBrightness = mpLighting->hasBrightnessControl();
        // The search goes down through nested children too. The output switch is made visible
        // again after the loop, as it also serves a controller without brightness control.
        for (QWidget *pChild : mpUi->groupBox_brightness->findChildren<QWidget *>())
            pChild->setVisible(bBrightness);
        mpUi->pushButtonEnableIllumination->setVisible(true);
    }
    // Tenths of a percent become the shortest text: 505 shows as "50.5", 500 as "50".
    mpUi->lineEdit_brightness->setText(
        QStringLiteral("%1").arg(QLocale::c().toString(anBrightness / 10.0, 'g', QLocale::FloatingPointShortest)));
    mpUi->labelSliderVal->clear();
    const QSignalBlocker cBlock(mpUi->verticalSlider_brightness); // showing a value never sends a request
    // The slider has whole percents only, so tenths are rounded half up: 504 gives 50, 505 gives
    // 51. The number field keeps the exact value.
    mpUi->verticalSlider_brightness->setValue(int(std::floor((anBrightness + 5) / 10.0)));
}

bool tcIlluminationCtls::requestPercent(double arPercent)
{
    // The finite test is needed for NaN, which compares false with both limits and would otherwise
    // pass.
    if (!std::isfinite(arPercent) || arPercent < 0.0 || arPercent > 100.0) {
        DBGLINE(0) << "brightness refused, outside 0 to 100 %:" << arPercent;
        return false;
    }
    // The cast cuts digits beyond the tenth and does not round: 12.37 percent is sent as 123.
    emit sig_lightingCtrlBrightness_set(int(arPercent * 10.0));
    return true;
}

void tcIlluminationCtls::slot_verticalSlider_brightness_valueChanged(int n)
{
    emit sig_lightingCtrlBrightness_set(n * 10);
    mpUi->labelSliderVal->setText(QString::number(n));
}

void tcIlluminationCtls::onBrightnessEdited()
{
    bool bOk = false;
    // Read in the C locale, the same one showBrightness() writes with, so the decimal sign is a
    // point whatever the system language. Text that is no number sends nothing.
    const double nPercent = QLocale::c().toDouble(mpUi->lineEdit_brightness->text().trimmed(), &bOk);
    if (bOk)
        requestPercent(nPercent);
}

void tcIlluminationCtls::slot_pushButtonDefaultIllumination_clicked()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("Lighting"));
    // A stored brightness the settings refuse is not replaced by another one: nothing is sent.
    if (pSettings->accepted(QStringLiteral("value")))
        requestPercent(pSettings->value(QStringLiteral("value")).toDouble());
    pSettings->endGroup();
}

void tcIlluminationCtls::slot_toolButton_brightnessUp()
{
    if (mpLighting)
        mpLighting->stepBrightness(true);
}

void tcIlluminationCtls::slot_toolButton_brightnessDn()
{
    if (mpLighting)
        mpLighting->stepBrightness(false);
}

void tcIlluminationCtls::slot_enableIllumination(bool abOn)
{
    if (mpLighting)
        mpLighting->enableOutput(abOn);
}

void tcIlluminationCtls::showEvent(QShowEvent *apEvent)
{
    QWidget::showEvent(apEvent);
    // The switch may have changed while the panel was hidden. setChecked() does not emit
    // clicked(), so showing the state never commands the output.
    if (mpLighting)
        mpUi->pushButtonEnableIllumination->setChecked(mpLighting->isOutputOn());
    mpUi->groupBox_brightness->setEnabled(controllerEnabled());
    updateTitle();
}
