#pragma once

#include <QWidget>

// A slider with two handles that bound a range: the lower handle never passes the upper one. Dragging a handle
// (or clicking the groove, which moves the nearer handle there) emits valuesChanged with both values.
// GUI thread only.
class tcRangeSlider : public QWidget
{
    Q_OBJECT
public:
    explicit tcRangeSlider(Qt::Orientation aeOrientation = Qt::Horizontal, QWidget *apParent = nullptr);

    Qt::Orientation orientation() const { return meOrientation; }
    int minimum() const { return mnMinimum; }
    int maximum() const { return mnMaximum; }
    // Values outside the range are clamped; the lower handle is kept at or below the upper one.
    void setRange(int anMinimum, int anMaximum);
    int minimumValue() const { return mnLow; }
    int maximumValue() const { return mnHigh; }
    void setValues(int anLow, int anHigh);
    void setMinimumValue(int anLow) { setValues(anLow, mnHigh); }
    void setMaximumValue(int anHigh) { setValues(mnLow, anHigh); }

    // The value at a widget position along the slider (vertical: the minimum at the bottom).
    int valueAt(const QPoint &arPos) const;
    // The centre of a handle for a value.
    QPoint positionOf(int anValue) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valuesChanged(int anLow, int anHigh);

protected:
    void paintEvent(QPaintEvent *apEvent) override;
    void mousePressEvent(QMouseEvent *apEvent) override;
    void mouseMoveEvent(QMouseEvent *apEvent) override;
    void mouseReleaseEvent(QMouseEvent *apEvent) override;

private:
    enum teHandle { eNone, eLow, eHigh };
    int grooveLength() const;
    int along(const QPoint &arPos) const;
    QRect handleRect(int anValue) const;

    Qt::Orientation meOrientation;
    int mnMinimum = 0;
    int mnMaximum = 99;
    int mnLow = 0;
    int mnHigh = 99;
    teHandle meDragged = eNone;
};
