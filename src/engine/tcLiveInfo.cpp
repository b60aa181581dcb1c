/*
 * Shows lens and air temperature, fit score and out-of-roundness in four read-only fields.
 * loadSettings() picks the two recorder channels and the lens temperature limits, and onTempData()
 * then filters each update by those channels, so settings have to be loaded before readings mean
 * anything. The lens reading is also sent out as a signal with its in-range verdict. The
 * out-of-roundness limit arrives separately through setOorThreshold().
 */
#include "engine/tcLiveInfo.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"

namespace
{
// Absolute zero is what the recorder reports for a channel without a sensor.
constexpr double cnNoReading = -273.0;

// The exact comparison works because -273 has an exact binary form, even when it arrives as a
// float. A reading of 21.456 is shown as 21.46 with the degree sign.
QString temperatureText(double anValue)
{
    if (!std::isfinite(anValue))
        return QStringLiteral("-");
    if (anValue == cnNoReading)
        return QStringLiteral("----  ");
    return QStringLiteral("%1%2C").arg(anValue, 0, 'f', 2).arg(QChar(0x00B0));
}
} // namespace

tcLiveInfo::tcLiveInfo(QWidget *apParent) : QWidget(apParent)
{
    setWindowTitle(tr("Live Information"));
    QGridLayout *pLayout = new QGridLayout(this);
    int nRow = 0;
    // The row counter is captured by reference so that each call moves one row down; the lambda
    // must not outlive the constructor.
    const auto field = [this, pLayout, &nRow](const QString &arLabel, const char *apName) {
        QLineEdit *pEdit = new QLineEdit(this);
        pEdit->setObjectName(QLatin1String(apName));
        pEdit->setReadOnly(true);
        pLayout->addWidget(new QLabel(arLabel, this), nRow, 0);
        pLayout->addWidget(pEdit, nRow, 1);
        ++nRow;
        return pEdit;
    };
    mpCuvetteTemp = field(tr("Lens Temp"), "lineEditCuvetteTemp");
    mpAirTemp = field(tr("Air Temp"), "lineEditAirTemp");
    mpOsm = field(tr("OSM"), "lineEditOSM");
    mpOor = field(tr("OOR"), "lineEditOOR");
}

tcLiveInfo::~tcLiveInfo() = default;

void tcLiveInfo::loadSettings(const tpSettings &apSettings)
{
    if (!apSettings)
        return;
    apSettings->beginGroup(QStringLiteral("csTempRec"));
    const int nShowOnMain = apSettings->value(QStringLiteral("ShowOnMain")).toInt();
    // The setting counts from 1 and channels from 0, so 3 selects channel 2. An unset key reads as
    // 0 and gives -1, which matches no sensor index below.
    mnLensChannel = nShowOnMain - 1;
    // The same keys and defaults as the settings dialog's channel lists: unset means no sensor.
    mnAirChannel = apSettings->value(QStringLiteral("AirTempIndex")).toInt() - 1;
    if (!apSettings->value(QStringLiteral("enabled")).toBool()) {
        for (QLineEdit *pEdit : {mpCuvetteTemp, mpAirTemp}) {
            pEdit->setEnabled(false);
            pEdit->setText(tr("DISABLED"));
        }
    } else {
        for (QLineEdit *pEdit : {mpCuvetteTemp, mpAirTemp}) {
            pEdit->setEnabled(true);
            pEdit->clear();
        }
        const int nSensors = apSettings->beginReadArray(QStringLiteral("sensor"));
        int nEnabled = 0;
        // Disabled sensors do not use up the limit of four, so the index can go past 3: with 0, 2,
        // 3 and 5 enabled, the scan ends after 5.
        for (int j = 0; j < nSensors && nEnabled < 4; ++j) {
            apSettings->setArrayIndex(j);
            if (apSettings->value(QStringLiteral("enabled")).toBool())
                ++nEnabled;
            if (j == mnLensChannel) {
                mnMinTemp = apSettings->value(QStringLiteral("minThresh")).toDouble();
                mnMaxTemp = apSettings->value(QStringLiteral("maxThresh")).toDouble();
                mpCuvetteTemp->setToolTip(tr("Threshold Min = %1   Max = %2")
                                              .arg(mnMinTemp, 0, 'f', 3)
                                              .arg(mnMaxTemp, 0, 'f', 3));
            }
        }
        // The array has to be closed before the group that contains it.
        apSettings->endArray();
    }
    apSettings->endGroup();
}

void tcLiveInfo::onTempData(tpTemperatureUpdate apUpdate)
{
    if (!apUpdate)
        return;
    for (const tsTempValue &rValue : qAsConst(apUpdate->mcValues)) {
        const double nTemp = double(rValue.mrValue);
        // If both settings name the same channel, its reading goes to the lens field only.
        if (rValue.mnChannel == mnLensChannel) {
            mpCuvetteTemp->setText(temperatureText(nTemp));
            // A NaN reading fails both comparisons: never in range.
            const bool bInRange = std::isfinite(nTemp) && mnMinTemp <= nTemp && nTemp <= mnMaxTemp;
            tnSystem::setStatusPalette(mpCuvetteTemp, bInRange ? 0 : 2);
            // Sent for out-of-range readings as well, so a receiver learns when the temperature
            // leaves the limits and when it returns.
            emit cuvetteTempStatus(nTemp, bInRange);
        } else if (rValue.mnChannel == mnAirChannel) {
            mpAirTemp->setText(temperatureText(nTemp));
        }
    }
}

void tcLiveInfo::setOsm(double anValue)
{
    // A dash marks a value that could not be computed, while an empty field means there is none.
    mpOsm->setText(std::isfinite(anValue) ? QString::number(anValue, 'f', 6) : QStringLiteral("-"));
}

void tcLiveInfo::clearOsm()
{
    mpOsm->clear();
}

void tcLiveInfo::setOor(double anValue)
{
    const bool bFinite = std::isfinite(anValue);
    // From an uncalibrated camera the out-of-roundness is pixels: said so, and not held against the limit in mm.
    if (bFinite && !tcPlatformData::instance()->isCameraCalibrated()) {
        mpOor->setText(tr("%1 px").arg(anValue, 0, 'f', 3));
        tnSystem::setStatusPalette(mpOor, 1);
        return;
    }
    mpOor->setText(bFinite ? QString::number(anValue, 'f', 3) : QStringLiteral("-"));
    // The limit itself still passes: with 0.05, a value of 0.050 gets palette 0 and 0.051 gets 2.
    // A non-finite value gets 2 whether or not the camera is calibrated.
    tnSystem::setStatusPalette(mpOor, bFinite && anValue <= mnOorLimit ? 0 : 2);
}

void tcLiveInfo::clearOor()
{
    mpOor->clear();
}

void tcLiveInfo::setOorThreshold(double anValue)
{
    // A value already on display keeps its palette until the next setOor().
    mnOorLimit = anValue;
    mpOor->setToolTip(tr("Threshold <= %1").arg(anValue, 0, 'f', 3));
}
