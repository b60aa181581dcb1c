// The status indicator driven headless: state, latch, blink, context menu and what it paints.
#include "devices/tcIndicator.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Checks the indicator by what it paints as well as by its getters: grab() renders it to an image,
// and the colour tests are applied to single pixels or counted over a rectangle with countIn().
// The icons are plain white or red files made in a temporary directory, so a mark, cross, dot or
// tag stands out against them. init() builds a new 32 by 32 indicator for each test and cleanup()
// destroys it, so no latched error, tooltip or blinking carries over. Changes driven by a timer or
// an event are polled with a timeout.
bool isBlack(QRgb anPixel)
{
    return qRed(anPixel) < 40 && qGreen(anPixel) < 40 && qBlue(anPixel) < 40;
}
// The ranges leave room for smoothed edges. Orange such as 255,165,0 passes; white fails on blue,
// and pure red fails because its green is not above 120.
bool isOrange(QRgb anPixel)
{
    return qRed(anPixel) > 200 && qGreen(anPixel) > 120 && qGreen(anPixel) < 210 && qBlue(anPixel) < 80;
}
// Green must be below 80 here and above 120 in isOrange(), so no pixel can count as both.
bool isRed(QRgb anPixel)
{
    return qRed(anPixel) > 150 && qGreen(anPixel) < 80 && qBlue(anPixel) < 80;
}
// The rectangle has to lie inside the image, since pixel() is not valid outside it. QRect's
// right() and bottom() are the last pixels inside, hence the <=: a rectangle at 26,16 of size 6 by
// 16 covers x 26 to 31 and y 16 to 31, which is 96 pixels.
int countIn(const QImage &arImage, const QRect &arRect, bool (*afTest)(QRgb))
{
    int nCount = 0;
    for (int y = arRect.top(); y <= arRect.bottom(); ++y)
        for (int x = arRect.left(); x <= arRect.right(); ++x)
            nCount += afTest(arImage.pixel(x, y)) ? 1 : 0;
    return nCount;
}
} // namespace

class tst_tcIndicator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void construction();
    void statusName_data();
    void statusName();
    void statusSetsEnabledAndTooltip();
    void errorLatchSurvivesConnectedUntilDoubleClick();
    void setErrorUnchangedKeepsTooltip();
    void disabledCrossIsPainted();
    void greyedWhileDown_data();
    void greyedWhileDown();
    void initializingDotHops();
    void blinkHidesIcon();
    void overlayPicture();
    void tagIsDrawn();
    void contextMenu_data();
    void contextMenu();
    void queuedStatusAcrossThreads();

private:
    // RGB32 gives each pixel full alpha, so it can be compared directly with a qRgb() value. The
    // coordinates used in the tests are image pixels and match widget coordinates at a device
    // pixel ratio of 1.
    QImage grab() { return mpIndicator->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // A plain red icon, whose greying shows.
    QString redIcon()
    {
        QImage cRed(48, 48, QImage::Format_RGB32);
        cRed.fill(Qt::red);
        const QString cPath = mcDir.filePath("red.png");
        // A failed save gives an empty path, so the indicator gets no red icon and the colour
        // checks fail.
        return cRed.save(cPath) ? cPath : QString();
    }

    QTemporaryDir mcDir;
    QString mcIcon;
    std::unique_ptr<tcIndicator> mpIndicator;
};

void tst_tcIndicator::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // A plain white icon, so that whatever is painted over it stands out.
    QImage cIcon(48, 48, QImage::Format_RGB32);
    cIcon.fill(Qt::white);
    mcIcon = mcDir.filePath("icon.png");
    QVERIFY(cIcon.save(mcIcon));
}

void tst_tcIndicator::init()
{
    mpIndicator.reset(new tcIndicator(mcIcon, "ZAR", QSize(32, 32)));
    // The pixel positions in the tests are worked out from a side of 32, so the size is set
    // exactly instead of being left to the window system.
    mpIndicator->resize(32, 32);
    mpIndicator->show();
    // show() only requests the window. Waiting here keeps the tests from starting before it is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(mpIndicator.get()));
}

void tst_tcIndicator::cleanup()
{
    mpIndicator.reset();
}

void tst_tcIndicator::construction()
{
    QCOMPARE(mpIndicator->objectName(), QString("ZAR"));
    QCOMPARE(mpIndicator->status(), tcIndicator::Offline);
    QVERIFY(mpIndicator->isDeviceEnabled());
    QVERIFY(!mpIndicator->hasError());
    QVERIFY(!mpIndicator->isBlinking());
    QCOMPARE(mpIndicator->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(mpIndicator->maximumSize(), QSize(32, 32));
    // The status type must be known to the meta-object system, or a queued call could not carry it
    // to another thread.
    QVERIFY(QMetaType::type("tcIndicator::teStatus") != QMetaType::UnknownType);

    tcIndicator cDefault(mcIcon, "Camera", QSize());
    // QSize() is an invalid size, and the indicator falls back to 24 by 24 for it.
    QCOMPARE(cDefault.maximumSize(), QSize(24, 24));
    cDefault.show();
    QVERIFY(cDefault.width() <= 24 && cDefault.height() <= 24);
}

void tst_tcIndicator::statusName_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "Disabled";
    QTest::newRow("1") << 1 << "Initializing";
    QTest::newRow("2") << 2 << "Connected";
    QTest::newRow("3") << 3 << "Offline";
    QTest::newRow("4") << 4 << "Warning";
    QTest::newRow("5") << 5 << "Error";
    // Numbers outside 0 to 5 give a text that contains the number, also when it is negative.
    QTest::newRow("9") << 9 << "ERROR unknown status 9";
    QTest::newRow("-1") << -1 << "ERROR unknown status -1";
}

void tst_tcIndicator::statusName()
{
    QFETCH(int, status);
    QFETCH(QString, name);
    QCOMPARE(tcIndicator::statusName(status), name);
}

void tst_tcIndicator::statusSetsEnabledAndTooltip()
{
    mpIndicator->setStatus(tcIndicator::Disabled, "ZAR disabled");
    // The status drives the device-enabled flag in both directions: Disabled clears it, and
    // Connected below sets it again without a call to setDeviceEnabled().
    QVERIFY(!mpIndicator->isDeviceEnabled());
    QCOMPARE(mpIndicator->toolTip(), QString("ZAR disabled"));
    mpIndicator->setStatus(tcIndicator::Connected);
    QVERIFY(mpIndicator->isDeviceEnabled());
    QCOMPARE(mpIndicator->status(), tcIndicator::Connected);
    QCOMPARE(mpIndicator->toolTip(), QString("ZAR disabled")); // an empty message keeps the tooltip
    QVERIFY(!mpIndicator->hasError());
}

void tst_tcIndicator::errorLatchSurvivesConnectedUntilDoubleClick()
{
    // The strip at the bottom right where the exclamation mark is drawn: x 26 to 31, y 16 to 31.
    const QRect cMark(32 - 6, 32 - 16, 6, 16);
    QCOMPARE(countIn(grab(), cMark, isRed), 0);
    mpIndicator->setStatus(tcIndicator::Error, "Lost connection");
    // Connected replaces the status and the tooltip but not the latch, so a fault that has passed
    // can still be noticed.
    mpIndicator->setStatus(tcIndicator::Connected, "Connected again");
    QVERIFY(mpIndicator->hasError());
    QCOMPARE(mpIndicator->toolTip(), QString("Connected again"));
    QVERIFY(countIn(grab(), cMark, isRed) > 0);

    // The double click is the acknowledgement. It clears the latch, the mark and the tooltip in
    // one go.
    QTest::mouseDClick(mpIndicator.get(), Qt::LeftButton);
    QVERIFY(!mpIndicator->hasError());
    QCOMPARE(mpIndicator->toolTip(), QString());
    QCOMPARE(countIn(grab(), cMark, isRed), 0);

    // A warning latches too.
    mpIndicator->setStatus(tcIndicator::Warning, "Drift");
    QVERIFY(mpIndicator->hasError());
}

void tst_tcIndicator::setErrorUnchangedKeepsTooltip()
{
    mpIndicator->setStatus(tcIndicator::Connected, "All well");
    // The latch is already false, so this changes nothing and must not touch the text. Only the
    // step from true to false, at the end of this test, empties the tooltip.
    mpIndicator->setError(false);
    QCOMPARE(mpIndicator->toolTip(), QString("All well"));
    mpIndicator->setError(true);
    QVERIFY(mpIndicator->hasError());
    QCOMPARE(mpIndicator->toolTip(), QString("All well"));
    mpIndicator->setError(false);
    QCOMPARE(mpIndicator->toolTip(), QString());
}

void tst_tcIndicator::disabledCrossIsPainted()
{
    // Points on each diagonal of the cross, and one off both diagonals.
    const QList<QPoint> cOnCross{{16, 16}, {8, 8}, {24, 24}, {8, 24}, {24, 8}};
    // At y 5 the diagonals pass near x 5 and x 27, so x 16 is well clear of both strokes.
    const QPoint cOff(16, 5);
    QImage cImage = grab();
    for (const QPoint &rPoint : cOnCross)
        QVERIFY(!isBlack(cImage.pixel(rPoint)));

    mpIndicator->setStatus(tcIndicator::Disabled, "Disabled by configuration");
    cImage = grab();
    for (const QPoint &rPoint : cOnCross)
        QVERIFY2(isBlack(cImage.pixel(rPoint)), qPrintable(QString("%1,%2").arg(rPoint.x()).arg(rPoint.y())));
    QVERIFY(!isBlack(cImage.pixel(cOff)));

    mpIndicator->setStatus(tcIndicator::Offline);
    cImage = grab();
    for (const QPoint &rPoint : cOnCross)
        QVERIFY(!isBlack(cImage.pixel(rPoint)));

    // The device-enabled flag alone crosses it as well.
    mpIndicator->setDeviceEnabled(false);
    QVERIFY(isBlack(grab().pixel(16, 16)));

    // Greyed: a coloured icon loses its colour while the device is disabled.
    tcIndicator cColoured(redIcon(), "Lighting", QSize(32, 32));
    cColoured.resize(32, 32);
    QVERIFY(isRed(cColoured.grab().toImage().pixel(cOff)));
    cColoured.setDeviceEnabled(false);
    // Sampled off the cross, whose black would pass as grey. Grey has nearly equal red and green;
    // for the pure red icon the difference is 255, far above the 40 allowed.
    const QRgb nGreyed = cColoured.grab().toImage().pixel(cOff);
    QVERIFY2(qAbs(qRed(nGreyed) - qGreen(nGreyed)) < 40, qPrintable(QString::number(nGreyed, 16)));
}

void tst_tcIndicator::greyedWhileDown_data()
{
    QTest::addColumn<tcIndicator::teStatus>("status");
    QTest::addColumn<bool>("greyed");
    QTest::newRow("connected") << tcIndicator::Connected << false;
    // A warning means the device still works, so it keeps its colour, unlike Error.
    QTest::newRow("warning: connected, with a fault") << tcIndicator::Warning << false;
    QTest::newRow("initializing") << tcIndicator::Initializing << true;
    QTest::newRow("offline") << tcIndicator::Offline << true;
    QTest::newRow("error") << tcIndicator::Error << true;
    QTest::newRow("disabled") << tcIndicator::Disabled << true;
}

void tst_tcIndicator::greyedWhileDown()
{
    QFETCH(tcIndicator::teStatus, status);
    QFETCH(bool, greyed);
    tcIndicator cIndicator(redIcon(), "Camera", QSize(32, 32));
    cIndicator.resize(32, 32);
    // The pixel 16,5 lies off the cross, so the Disabled row measures the icon and not a black
    // stroke.
    auto isColoured = [&cIndicator] {
        const QRgb nPixel = cIndicator.grab().toImage().pixel(16, 5);
        return qAbs(qRed(nPixel) - qGreen(nPixel)) >= 40;
    };
    cIndicator.setStatus(status, QStringLiteral("why"));
    // Without being asked, only a disabled device is greyed.
    QCOMPARE(cIndicator.isGreyed(), status == tcIndicator::Disabled);
    QCOMPARE(isColoured(), status != tcIndicator::Disabled);
    // Takes effect at once for the status already set; no new setStatus() is needed.
    cIndicator.setGreyedWhileDown(true);
    QCOMPARE(cIndicator.isGreyed(), greyed);
    QCOMPARE(isColoured(), !greyed);
    QCOMPARE(cIndicator.toolTip(), QStringLiteral("why"));
    // Back up: coloured again.
    cIndicator.setStatus(tcIndicator::Connected);
    QVERIFY(!cIndicator.isGreyed());
    QVERIFY(isColoured());
}

void tst_tcIndicator::initializingDotHops()
{
    // Integer division gives 10, so the dot positions are centred on x 10 and x 20. The rectangles
    // cover x 8 to 12 and x 18 to 22, at y 27 to 31, and do not overlap.
    const int nThird = 32 / 3;
    const QRect cFirst(nThird - 2, 32 - 5, 5, 5);
    const QRect cSecond(2 * nThird - 2, 32 - 5, 5, 5);
    mpIndicator->setStatus(tcIndicator::Initializing, "Connecting");
    QVERIFY(mpIndicator->isBlinking());
    // Both places are counted in one image; with two grabs the dot could hop in between.
    QImage cImage = grab();
    QVERIFY(countIn(cImage, cFirst, isOrange) > 0);
    QCOMPARE(countIn(cImage, cSecond, isOrange), 0);
    QTRY_VERIFY_WITH_TIMEOUT(countIn(grab(), cSecond, isOrange) > 0, 10000);
    QCOMPARE(countIn(grab(), cFirst, isOrange), 0);
    // Seeing the dot return to the first place shows that it alternates and does not just move
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(countIn(grab(), cFirst, isOrange) > 0, 10000);

    mpIndicator->setStatus(tcIndicator::Connected, "Connected");
    QVERIFY(!mpIndicator->isBlinking());
    cImage = grab();
    QCOMPARE(countIn(cImage, cFirst, isOrange) + countIn(cImage, cSecond, isOrange), 0);
    QCOMPARE(cImage.pixel(16, 16), qRgb(255, 255, 255));
}

void tst_tcIndicator::blinkHidesIcon()
{
    mpIndicator->setStatus(tcIndicator::Connected);
    mpIndicator->setBlink(true);
    QVERIFY(mpIndicator->isBlinking());
    const QRgb nWindow = mpIndicator->palette().window().color().rgb();
    // If the window background were white, a hidden icon could not be told from the white one, and
    // the wait below would prove nothing.
    QVERIFY(nWindow != qRgb(255, 255, 255));
    QTRY_COMPARE_WITH_TIMEOUT(grab().pixel(16, 16), nWindow, 10000);
    // Blinking is stopped right after the icon was seen hidden, so this also checks that stopping
    // in that phase brings the icon back.
    mpIndicator->setBlink(false);
    QVERIFY(!mpIndicator->isBlinking());
    QCOMPARE(grab().pixel(16, 16), qRgb(255, 255, 255));
}

void tst_tcIndicator::overlayPicture()
{
    QPixmap cOverlay(64, 64);
    cOverlay.fill(Qt::blue);
    mpIndicator->setOverlayPixmap(cOverlay);
    QImage cImage = grab();
    // The 64 by 64 picture is shrunk into the lower right part: 20,20 is covered by it, while
    // 12,12 still shows the icon.
    QCOMPARE(cImage.pixel(20, 20), qRgb(0, 0, 255));
    QCOMPARE(cImage.pixel(12, 12), qRgb(255, 255, 255));
    // The exclamation mark takes the overlay's place.
    mpIndicator->setStatus(tcIndicator::Error, "Failed");
    QVERIFY(grab().pixel(20, 20) != qRgb(0, 0, 255));
    // Dropping the latch removes the mark although the status remains Error. With the overlay
    // cleared too, the white icon is visible again.
    mpIndicator->setError(false);
    mpIndicator->clearOverlayPixmap();
    QCOMPARE(grab().pixel(20, 20), qRgb(255, 255, 255));
}

void tst_tcIndicator::tagIsDrawn()
{
    auto isDarkGreen = [](QRgb anPixel) { return qGreen(anPixel) > 60 && qRed(anPixel) < 60 && qBlue(anPixel) < 60; };
    // The lower left quarter, x 0 to 15 and y 16 to 31. The upper right quarter is checked at the
    // end to show that the tag stays in its corner.
    const QRect cCorner(0, 16, 16, 16);
    QCOMPARE(countIn(grab(), cCorner, isDarkGreen), 0);
    mpIndicator->setTag("VW");
    QCOMPARE(mpIndicator->tag(), QString("VW"));
    mpIndicator->update();
    QTRY_VERIFY_WITH_TIMEOUT(countIn(grab(), cCorner, isDarkGreen) > 0, 10000);
    QCOMPARE(countIn(grab(), QRect(16, 0, 16, 16), isDarkGreen), 0);
}

void tst_tcIndicator::contextMenu_data()
{
    QTest::addColumn<bool>("expert");
    QTest::addColumn<bool>("withAction");
    QTest::addColumn<bool>("menu");
    QTest::newRow("expert with action") << true << true << true;
    QTest::newRow("not expert") << false << true << false;
    QTest::newRow("expert without action") << true << false << false;
}

void tst_tcIndicator::contextMenu()
{
    QFETCH(bool, expert);
    QFETCH(bool, withAction);
    QFETCH(bool, menu);
    QAction cAction("Configuration App...");
    // Null entries are dropped: a list of a null and one action counts 1, and a list with just a
    // null counts 0, which means no menu.
    mpIndicator->setActions(withAction ? QList<QAction *>{nullptr, &cAction} : QList<QAction *>{nullptr});
    QCOMPARE(mpIndicator->indicatorActions().size(), withAction ? 1 : 0);
    mpIndicator->setContextMenuEnabled(expert);
    // The event is built by hand and sent directly, so the handler has finished when sendEvent()
    // returns and the accepted flag can be read.
    QContextMenuEvent cEvent(QContextMenuEvent::Mouse, QPoint(5, 5), mpIndicator->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(mpIndicator.get(), &cEvent);
    QCOMPARE(cEvent.isAccepted(), menu);
    QMenu *pMenu = mpIndicator->findChild<QMenu *>();
    QCOMPARE(pMenu != nullptr, menu);
    if (pMenu) {
        QCOMPARE(pMenu->actions(), QList<QAction *>{&cAction});
        QTRY_VERIFY(pMenu->isVisible());
        // The guard turns null when the menu is deleted. The deletion may come a little after
        // close(), so it is polled, and pMenu must not be used from there on.
        QPointer<QMenu> pGuard(pMenu);
        pMenu->close();
        QTRY_VERIFY(!pGuard); // deleted when closed
    }
}

void tst_tcIndicator::queuedStatusAcrossThreads()
{
    // What devices do: emit from a worker thread through a queued connection.
    QThread *pThread = QThread::create([this] {
        // The method is looked up by name at run time, so the name and the argument types must
        // match the declaration of setStatus(); a mismatch would not stop the build.
        QMetaObject::invokeMethod(mpIndicator.get(), "setStatus", Qt::QueuedConnection,
                                  Q_ARG(tcIndicator::teStatus, tcIndicator::Warning), Q_ARG(QString, "from a worker"));
    });
    pThread->start();
    // wait() does not run this thread's event loop, so the call is still queued afterwards and is
    // delivered while the check below polls.
    QVERIFY(pThread->wait(10000));
    delete pThread;
    QTRY_COMPARE_WITH_TIMEOUT(mpIndicator->status(), tcIndicator::Warning, 10000);
    QCOMPARE(mpIndicator->toolTip(), QString("from a worker"));
    QVERIFY(mpIndicator->hasError());
}

QTEST_MAIN(tst_tcIndicator)
#include "tst_tcIndicator.moc"
