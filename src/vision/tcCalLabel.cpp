#include "vision/tcCalLabel.h"

#include <QPainter>
#include <QPixmap>

tcCalLabel::tcCalLabel(QWidget *apParent) : QLabel(apParent) {}

tcCalLabel::~tcCalLabel() = default;

void tcCalLabel::setImage(const QImage &arImage)
{
    mcImage = arImage;
    showScaled();
}

void tcCalLabel::showScaled()
{
    const QSize cSize = contentsRect().size() * devicePixelRatioF();
    if (mcImage.isNull() || cSize.isEmpty()) {
        setPixmap(QPixmap());
        return;
    }
    // Nearest pixels: smoothing a grey frame would first convert all of it to colour.
    QPixmap cPixmap = QPixmap::fromImage(mcImage.scaled(cSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    cPixmap.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(cPixmap);
}

void tcCalLabel::resizeEvent(QResizeEvent *apEvent)
{
    QLabel::resizeEvent(apEvent);
    if (!mcImage.isNull() && pixmap(Qt::ReturnByValue).size() != contentsRect().size() * devicePixelRatioF())
        showScaled();
}

void tcCalLabel::setHighlight(const QRect &arRect)
{
    mcHighlight = arRect;
    update();
}

int tcCalLabel::heightForWidth(int anWidth) const
{
    if (mcImage.width() == 0)
        return anWidth;
    return int(qint64(anWidth) * mcImage.height() / mcImage.width());
}

void tcCalLabel::paintEvent(QPaintEvent *apEvent)
{
    QLabel::paintEvent(apEvent);
    if (mcHighlight.isNull() || mcImage.width() == 0 || mcImage.height() == 0)
        return;
    QPainter cPainter(this);
    cPainter.setPen(mcPenColor);
    const double rX = double(width()) / mcImage.width(), rY = double(height()) / mcImage.height();
    cPainter.drawRect(QRectF(QPointF(mcHighlight.left() * rX, mcHighlight.top() * rY),
                             QPointF(mcHighlight.right() * rX, mcHighlight.bottom() * rY)));
}
