#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVector>

class QTimer;
class tcSimWorld;

// A tray of lenses that the operator puts under the instrument one after the other. Each lens is a JSON
// object with any of "ct", "psag", "diameter", "oor", "angle", "groupIndex", "x", "y" (mm, degrees, index);
// missing values keep the world's. Loading puts the first lens in place; next() takes the lens out (the
// holder is empty for a gap, so the application sees the change) and puts the next one in.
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

    // The type the application measures against: its layer index and edge flat change the expected values.
    void setLensType(double adGroupIndex, double adEdgeFlat);

    // What the application should report for the lens in place: "ct_mm", "psag_mm", "asag_mm", "bce_mm",
    // "diameters_mm" (smallest first), "oor_mm", "centre_mm" ([x, y] in stage mm), "index" and "present".
    QJsonObject truth() const;

private:
    bool apply(const QJsonObject &arLens, QString *apError);

    tcSimWorld *mpWorld;
    QTimer *mpGap;
    QVector<QJsonObject> mcLenses;
    int mnCurrent = -1;
    double mdTypeGroupIndex = 0.0; // 0: the lens's own index
    double mdTypeEdgeFlat = 0.1;
};
