#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>

// Shows an image scaled into the label, keeping its aspect ratio through heightForWidth, with an optional
// highlight rectangle given in image pixels. The label holds a copy at its own size: a frame of the full
// sensor, shown as it comes, is reduced once and never converted or smoothed at full size on the GUI thread.
// GUI thread only.
class tcCalLabel : public QLabel
{
    Q_OBJECT
public:
    explicit tcCalLabel(QWidget *apParent = nullptr);
    ~tcCalLabel() override;

    void setImage(const QImage &arImage);
    QImage image() const { return mcImage; }
    void setHighlight(const QRect &arRect);
    // Where the image shows in the label: as large as fits, its shape kept, centred.
    QRect imageRect() const;

    int heightForWidth(int anWidth) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *apEvent) override;
    void resizeEvent(QResizeEvent *apEvent) override;

private:
    void showScaled();

    QRect mcHighlight;
    QColor mcPenColor = Qt::red;
    QImage mcImage;
};
