#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>

// Shows an image scaled into the label, keeping its aspect ratio through heightForWidth, with an optional
// highlight rectangle given in image pixels. GUI thread only.
class tcCalLabel : public QLabel
{
    Q_OBJECT
public:
    explicit tcCalLabel(QWidget *apParent = nullptr);
    ~tcCalLabel() override;

    void setImage(const QImage &arImage);
    QImage image() const { return mcImage; }
    void setHighlight(const QRect &arRect);

    int heightForWidth(int anWidth) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent *apEvent) override;

private:
    QRect mcHighlight;
    QColor mcPenColor = Qt::red;
    QImage mcImage;
};
