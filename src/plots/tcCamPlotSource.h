#pragma once

#include "plots/tcPlotSource.h"

#include <QImage>

class tcCamInterface;

// The intensity profile of a camera frame along one line: a row, a column or a diagonal, published as a
// whole series. Not registered with the plot manager. GUI thread only.
class tcCamPlotSource : public tcPlotSource
{
    Q_OBJECT
public:
    enum teKind
    {
        eeHCenter = 0,
        eeVCenter = 1,
        eeDiagonalTLBR = 2,
        eeDiagonalTRBL = 3,
        eeNumPlot = 4
    };

    tcCamPlotSource(tcCamInterface *apCamera, int anKind);

    void yLimits(double &arMin, double &arMax) const override;
    void newImage(const QImage &arImage);
    QVector<QPointF> profile() const { return mvProfile; }
    // Before the first frame the width of the camera's region of interest.
    int profileLength() const;
    // Row (kind 0) or column (kind 1) from the next frame on; -1 is the middle.
    void setPosition(int anPosition) { mnPosition = anPosition; }
    int kind() const { return mnKind; }

    static QUuid kindKey(int anKind);

private:
    tcCamInterface *mpCamera; // not owned
    int mnKind;
    QVector<QPointF> mvProfile;
    int mnPosition = -1;
};
