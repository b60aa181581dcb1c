// The splash screen's corner text and the picture it is shown over.
#include "core/tcSplashScreen.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

class tst_splashScreen : public QObject
{
    Q_OBJECT
private slots:
    void pictureIsInResources();
    void versionText();
    void paletteAndText();
    void drawsTextInLowerLeftCorner();
};

void tst_splashScreen::pictureIsInResources()
{
    const QPixmap lcPixmap(":/Resources/splash_qel.png");
    QVERIFY(!lcPixmap.isNull());
    QVERIFY(lcPixmap.width() >= 400);
    QVERIFY(lcPixmap.height() >= 200);
}

void tst_splashScreen::versionText()
{
    QCOMPARE(tcSplashScreen::versionText("RIZe4", "2020.12.2 build 212 - SVN revision: 3332"),
             QStringLiteral("RIZe4 version 2020.12.2 build 212 - SVN revision: 3332"));
}

void tst_splashScreen::paletteAndText()
{
    tcSplashScreen lcSplash("RIZe4 version 1", QPixmap(":/Resources/splash_qel.png"));
    QCOMPARE(lcSplash.text(), QStringLiteral("RIZe4 version 1"));
    for (QPalette::ColorGroup leGroup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(lcSplash.palette().color(leGroup, QPalette::WindowText), QColor(Qt::white));
}

void tst_splashScreen::drawsTextInLowerLeftCorner()
{
    // A white picture: every dark pixel is text. The message goes top-left in red, the kept text in the
    // lower-left corner in the colour the base drawing left on the painter (the message's).
    QPixmap lcWhite(300, 120);
    lcWhite.fill(Qt::white);
    tcSplashScreen lcSplash(QStringLiteral("XXXXXXXX"), lcWhite);
    lcSplash.show();
    lcSplash.showMessage(QStringLiteral("MMMM"), Qt::AlignLeft, Qt::red);
    const QImage lcImage = lcSplash.grab().toImage();

    auto inkIn = [&](const QRect &arRect, bool abRed) {
        int lnCount = 0;
        for (int y = arRect.top(); y <= arRect.bottom(); ++y)
            for (int x = arRect.left(); x <= arRect.right(); ++x) {
                const QColor lcColor = lcImage.pixelColor(x, y);
                if (lcColor == Qt::white)
                    continue;
                if (!abRed || (lcColor.red() > 150 && lcColor.green() < 120))
                    ++lnCount;
            }
        return lnCount;
    };
    const int lnHeight = lcImage.height();
    QVERIFY(inkIn(QRect(0, lnHeight - 30, 120, 30), true) > 0);   // corner text, in red
    QCOMPARE(inkIn(QRect(150, lnHeight - 30, 150, 30), false), 0); // nothing right of it
    QVERIFY(inkIn(QRect(0, 0, 120, 30), true) > 0);               // the message
}

QTEST_MAIN(tst_splashScreen)
#include "tst_splashScreen.moc"
