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
    void longMessageIsShortenedNotCut_data();
    void longMessageIsShortenedNotCut();
};

void tst_splashScreen::pictureIsInResources()
{
    const QPixmap cPixmap(":/Resources/splash_qel.png");
    QVERIFY(!cPixmap.isNull());
    QVERIFY(cPixmap.width() >= 400);
    QVERIFY(cPixmap.height() >= 200);
}

void tst_splashScreen::versionText()
{
    QCOMPARE(tcSplashScreen::versionText("RIZe4", "2020.12.2 build 212 - SVN revision: 3332"),
             QStringLiteral("RIZe4 version 2020.12.2 build 212 - SVN revision: 3332"));
}

void tst_splashScreen::paletteAndText()
{
    tcSplashScreen cSplash("RIZe4 version 1", QPixmap(":/Resources/splash_qel.png"));
    QCOMPARE(cSplash.text(), QStringLiteral("RIZe4 version 1"));
    for (QPalette::ColorGroup leGroup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(cSplash.palette().color(leGroup, QPalette::WindowText), QColor(Qt::white));
}

void tst_splashScreen::drawsTextInLowerLeftCorner()
{
    // A white picture: every dark pixel is text. The message goes top-left in red, the kept text in the
    // lower-left corner in the colour the base drawing left on the painter (the message's).
    QPixmap cWhite(300, 120);
    cWhite.fill(Qt::white);
    tcSplashScreen cSplash(QStringLiteral("XXXXXXXX"), cWhite);
    cSplash.show();
    cSplash.showMessage(QStringLiteral("MMMM"), Qt::AlignLeft, Qt::red);
    const QImage cImage = cSplash.grab().toImage();

    auto inkIn = [&](const QRect &arRect, bool abRed) {
        int nCount = 0;
        for (int y = arRect.top(); y <= arRect.bottom(); ++y)
            for (int x = arRect.left(); x <= arRect.right(); ++x) {
                const QColor cColor = cImage.pixelColor(x, y);
                if (cColor == Qt::white)
                    continue;
                if (!abRed || (cColor.red() > 150 && cColor.green() < 120))
                    ++nCount;
            }
        return nCount;
    };
    const int nHeight = cImage.height();
    QVERIFY(inkIn(QRect(0, nHeight - 30, 120, 30), true) > 0);   // corner text, in red
    QCOMPARE(inkIn(QRect(150, nHeight - 30, 150, 30), false), 0); // nothing right of it
    QVERIFY(inkIn(QRect(0, 0, 120, 30), true) > 0);               // the message
}

void tst_splashScreen::longMessageIsShortenedNotCut_data()
{
    QTest::addColumn<int>("alignment");
    QTest::newRow("right") << int(Qt::AlignRight);
    QTest::newRow("left") << int(Qt::AlignLeft);
}

// A progress message wider than the picture keeps its beginning and its end, with "..." between, inside the
// picture's margins: the start-up steps name long paths.
void tst_splashScreen::longMessageIsShortenedNotCut()
{
    QFETCH(int, alignment);
    QPixmap cWhite(300, 120);
    cWhite.fill(Qt::white);
    tcSplashScreen cSplash(QString(), cWhite);
    cSplash.show();
    const QString cLong = QStringLiteral("Reading /tmp/h48pub/Documents/Kavro/qel/sim/qel.ini/CamOffsets group... "
                                         "only 0 of 3 positions found");
    cSplash.showStatus(cLong, alignment, Qt::red);
    const QString cShown = cSplash.message();
    QVERIFY2(cShown.startsWith(QStringLiteral("Reading")), qPrintable(cShown));
    QVERIFY2(cShown.endsWith(QStringLiteral("found")), qPrintable(cShown));
    QVERIFY(cShown.contains(QChar(0x2026)));
    QVERIFY(cSplash.fontMetrics().horizontalAdvance(cShown) <= cSplash.width() - 10);
    // No ink on the outer columns of the message band.
    const QImage cImage = cSplash.grab().toImage();
    for (int y = 0; y < 30; ++y)
        for (int x : {0, 1, 2, cImage.width() - 3, cImage.width() - 2, cImage.width() - 1})
            QCOMPARE(cImage.pixelColor(x, y), QColor(Qt::white));
    // A message that fits is shown as it is.
    cSplash.showStatus(QStringLiteral("Ready"), alignment, Qt::red);
    QCOMPARE(cSplash.message(), QStringLiteral("Ready"));
}

QTEST_MAIN(tst_splashScreen)
#include "tst_splashScreen.moc"
