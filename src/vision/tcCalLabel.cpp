/*
 * Keeps the full image and shows a reduced pixmap of it, with the highlight painted on top.
 * setImage and resizeEvent have showScaled make the pixmap, and paintEvent places the highlight
 * through imageRect, which must agree with where QLabel centres the pixmap.
 */
#include "vision/tcCalLabel.h"

#include <QPainter>
#include <QPixmap>

tcCalLabel::tcCalLabel(QWidget *apParent) : QLabel(apParent)
{
    setAlignment(Qt::AlignCenter);
}

tcCalLabel::~tcCalLabel() = default;

void tcCalLabel::setImage(const QImage &arImage)
{
    mcImage = arImage;
    showScaled();
}

void tcCalLabel::showScaled()
{
    // Size in device pixels: at a ratio of 2, a 300 x 200 area takes up to 600 x 400 pixels, and
    // setting the ratio on the pixmap brings it back to 300 x 200.
    const QSize cSize = contentsRect().size() * devicePixelRatioF();
    if (mcImage.isNull() || cSize.isEmpty()) {
        setPixmap(QPixmap());
        return;
    }
    // Nearest pixels: smoothing a grey frame would first convert all of it to colour. The frame keeps its shape
    // (a round dot stays round) whatever the label's shape.
    QPixmap cPixmap = QPixmap::fromImage(mcImage.scaled(cSize, Qt::KeepAspectRatio, Qt::FastTransformation));
    cPixmap.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(cPixmap);
}

void tcCalLabel::resizeEvent(QResizeEvent *apEvent)
{
    QLabel::resizeEvent(apEvent);
    // Rescales only if the shown size changes; extra room on one side alone can leave it as it is.
    if (!mcImage.isNull() && imageRect().size() * devicePixelRatioF() != pixmap(Qt::ReturnByValue).size())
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
    // The product is formed in 64 bits, where int could overflow. A 4000 x 3000 image at width 400
    // gives 300.
    return int(qint64(anWidth) * mcImage.height() / mcImage.width());
}

void tcCalLabel::paintEvent(QPaintEvent *apEvent)
{
    QLabel::paintEvent(apEvent);
    if (mcHighlight.isNull() || mcImage.width() == 0 || mcImage.height() == 0)
        return;
    QPainter cPainter(this);
    cPainter.setPen(mcPenColor);
    const QRect cShown = imageRect();
    const double rX = double(cShown.width()) / mcImage.width(), rY = double(cShown.height()) / mcImage.height();
    cPainter.drawRect(QRectF(QPointF(cShown.left() + mcHighlight.left() * rX, cShown.top() + mcHighlight.top() * rY),
                             QPointF(cShown.left() + mcHighlight.right() * rX, cShown.top() + mcHighlight.bottom() * rY)));
}

QRect tcCalLabel::imageRect() const
{
    const QRect cArea = contentsRect();
    if (mcImage.isNull())
        return QRect();
    const QSize cSize = mcImage.size().scaled(cArea.size(), Qt::KeepAspectRatio);
    return QRect(cArea.left() + (cArea.width() - cSize.width()) / 2, cArea.top() + (cArea.height() - cSize.height()) / 2,
                 cSize.width(), cSize.height());
}
