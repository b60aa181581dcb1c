#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>

class QTimer;
class tcSimWorld;

// A lens type as the application applies it: the group index of each layer, the nominal diameters, the edge flat
// and the correction pairs (offset, gain) of CT, sag, out-of-roundness and diameter.
struct tsSimLensType
{
    QString mcName;
    QVector<double> mvGroupIndices;
    QVector<double> mvDiametersMm;
    double mdEdgeFlat = 0.1;
    QPointF mcCT{0.0, 1.0};
    QPointF mcSag{0.0, 1.0};
    QPointF mcPSagOOR{0.0, 0.0};
    QPointF mcDiameter{0.0, 1.0};
};

// A tray of lenses that the operator puts under the instrument one after the other. Each lens is a JSON
// object with any of "ct", "psag", "diameter", "oor", "angle", "groupIndex", "x", "y" (mm, degrees, index),
// "ct2" and "groupIndex2" (a second layer; "ct2" 0: none) and "type" (the lens type it is measured as, by its
// place in the lens-types file); missing values keep the world's. Loading puts the first lens in place; next()
// takes the lens out (the holder is empty for a gap, so the application sees the change) and puts the next one in.
class tcSimLensSequence : public QObject
{
    Q_OBJECT
public:
    explicit tcSimLensSequence(tcSimWorld *apWorld, QObject *apParent = nullptr);

    // Checks every lens against the world's ranges before anything changes; false with apError filled.
    bool load(const QJsonArray &arLenses, QString *apError = nullptr);
    bool loadFile(const QString &arPath, QString *apError = nullptr);

    // Index of the lens in place (-1: none loaded), and how many there are.
    int current() const { return mnCurrent; }
    int count() const { return int(mcLenses.size()); }
    // The holder stays empty for anGapMs (0: swapped at once); false when the tray is used up.
    bool next(int anGapMs, QString *apError = nullptr);

    // The types the application measures against (world value "lens.type" chooses one): their layer indices,
    // edge flat, nominal diameters and correction pairs change the expected values.
    void setLensTypes(const QVector<tsSimLensType> &arTypes) { mvTypes = arTypes; }

    // What the application should report for the lens in place with its type's corrections: "ct_mm", "psag_mm",
    // "asag_mm", "bce_mm", "diameters_mm" (one per nominal diameter, smallest first), "oor_mm", "centre_mm"
    // ([x, y] in stage mm), "index" and "present".
    QJsonObject truth() const;

private:
    bool apply(const QJsonObject &arLens, QString *apError);

    tcSimWorld *mpWorld;
    QTimer *mpGap;
    QVector<QJsonObject> mcLenses;
    int mnCurrent = -1;
    QVector<tsSimLensType> mvTypes; // none: the lens's own indices, edge flat 0.1, no corrections
};
