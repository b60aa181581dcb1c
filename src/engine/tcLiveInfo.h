#pragma once

#include <QWidget>

#include "core/tcSettings.h"
#include "devices/tsTemperatureUpdate.h"

class QLineEdit;

// Four read-only readouts of the main window: lens and air temperature, the lens detection's fit score (OSM)
// and the lens's out-of-roundness (OOR). Tells whether the lens temperature is within its limits. A reading
// that is not a finite number is shown as "-" and is never within a limit. GUI thread only.
class tcLiveInfo : public QWidget
{
    Q_OBJECT
public:
    explicit tcLiveInfo(QWidget *apParent = nullptr);
    ~tcLiveInfo() override;

    void loadSettings(const tpSettings &apSettings);
    int lensChannel() const { return mnLensChannel; }
    int airChannel() const { return mnAirChannel; }
    double minimumTemperature() const { return mnMinTemp; }
    double maximumTemperature() const { return mnMaxTemp; }
    double oorThreshold() const { return mnOorLimit; }

public slots:
    void onTempData(tpTemperatureUpdate apUpdate);
    void setOsm(double anValue);
    void clearOsm();
    void setOor(double anValue);
    void clearOor();
    void setOorThreshold(double anValue);

signals:
    void cuvetteTempStatus(double anValue, bool abTempInRange);

private:
    int mnLensChannel = -1;
    int mnAirChannel = 0;
    double mnMaxTemp = 0.0;
    double mnMinTemp = 0.0;
    double mnOorLimit = 0.0;
    QLineEdit *mpCuvetteTemp;
    QLineEdit *mpAirTemp;
    QLineEdit *mpOsm;
    QLineEdit *mpOor;
};
