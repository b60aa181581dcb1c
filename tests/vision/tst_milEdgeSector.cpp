#include <QtTest>
#include <cmath>

#include "platform/vision/tnMil.h"
#include "platform/vision/tnMilEdgeSector.h"
#include "tnLensFrames.h"

using namespace tnMil;

// Edge chains of an annulus sector and edges located along rays, on rendered discs whose outline is exact.
class tst_milEdgeSector : public QObject
{
    Q_OBJECT
    MIL_ID mnApp = 0;
    MIL_ID mnSys = 0;
    QStringList mcErrors;

    // A disc of radius anR at (cx, cy) of level anInside on a ground of anOutside, blurred, without noise
    // unless asked.
    MIL_ID disc(double cx, double cy, double anR, double anInside, double anOutside, double anNoise = 0)
    {
        cv::Mat cScene(200, 200, CV_32F, cv::Scalar(anOutside));
        tnLensFrames::paintEllipse(cScene, cx, cy, anR, anR, 0, anInside);
        std::mt19937 cRng(3);
        const cv::Mat cImg = tnLensFrames::expose(cScene, 1.6, anNoise, 0, 0, 0, cRng);
        const MIL_ID n = bufAlloc(mnSys, cImg.cols, cImg.rows, 1);
        bufPut(n, cImg.data, qsizetype(cImg.step[0]));
        return n;
    }

private slots:
    void initTestCase()
    {
        mnApp = appAlloc();
        appHookErrors(mnApp, [this](const QString &f, const QString &m, const QStringList &) { mcErrors << f + ": " + m; });
        mnSys = sysAlloc(mnApp);
        QVERIFY(mnApp && mnSys);
    }
    void cleanupTestCase() { appFree(mnApp); }
    void init() { mcErrors.clear(); }

    void sectorFindsTheOutline_data()
    {
        QTest::addColumn<double>("inside");
        QTest::addColumn<double>("outside");
        QTest::addColumn<double>("noise");
        QTest::addColumn<int>("filter");
        QTest::newRow("dark disc") << 60.0 << 200.0 << 0.0 << int(eEdgeShen);
        QTest::newRow("bright disc") << 200.0 << 60.0 << 0.0 << int(eEdgeShen);
        QTest::newRow("dark disc, noise, Gaussian") << 60.0 << 200.0 << 6.0 << int(eEdgeDeriche);
    }

    void sectorFindsTheOutline()
    {
        QFETCH(double, inside);
        QFETCH(double, outside);
        QFETCH(double, noise);
        QFETCH(int, filter);
        const double cx = 100.3, cy = 99.6, r = 70.37;
        const MIL_ID nBuf = disc(cx, cy, r, inside, outside, noise);
        tsSectorSpec s;
        s.mnCx = cx + 1.2; // a centre a little off, as a coarse search gives it
        s.mnCy = cy - 0.8;
        s.mnInner = 60;
        s.mnOuter = 80;
        s.mnMeanFrom = 74;
        s.mnStartAngle = 20;
        s.mnEndAngle = 50;
        s.mnSmoothness = 75;
        s.meFilter = teEdgeFilter(filter);
        s.mnMinStrength = 3;
        s.mnRelativeStrength = 0.25;
        tsSectorEdges e;
        QVERIFY(edgeFindSector(nBuf, s, e));
        QVERIFY(e.mbOk);
        // Outside the outline lies the ground only.
        QVERIFY2(std::abs(e.mnMean - outside) < 3, qPrintable(QString::number(e.mnMean)));
        QCOMPARE(int(e.mvChains.size()), 1);
        const tsEdgeChain &c = e.mvChains.front();
        // One point per ray about a pixel apart along the outline's arc of 30 degrees.
        QVERIFY(std::abs(double(c.mvPoints.size()) - r * M_PI / 6) < 3);
        for (const QPointF &p : c.mvPoints)
            QVERIFY2(std::abs(std::hypot(p.x() - cx, p.y() - cy) - r) < (noise > 0 ? 0.5 : 0.1),
                     qPrintable(QString::number(std::hypot(p.x() - cx, p.y() - cy) - r)));
        // The chain's line runs across the radius; its gradient points to the brighter side.
        const QPointF cRadial = (c.mcCentroid - QPointF(s.mnCx, s.mnCy)) / std::hypot(c.mcCentroid.x() - s.mnCx, c.mcCentroid.y() - s.mnCy);
        QVERIFY(std::abs(c.mnB * cRadial.x() - c.mnA * cRadial.y()) < 0.1);
        const double rOutward = c.mcGradient.x() * cRadial.x() + c.mcGradient.y() * cRadial.y();
        QVERIFY(inside < outside ? rOutward > 0.9 : rOutward < -0.9);
        QVERIFY(std::abs(c.mnLength - r * M_PI / 6) < 4);
        QVERIFY(mcErrors.isEmpty());
        objFree(nBuf);
    }

    void sectorChainAcrossTheRadius()
    {
        // A straight edge through the sector at 45 degrees to its rays: found, and seen as running along them.
        cv::Mat cScene(200, 200, CV_32F);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const double d = ((x - 170.0) + (y - 100.0)) / std::sqrt(2.0); // through (170, 100)
                cScene.at<float>(y, x) = float(60 + 140 * 0.5 * (1 + std::erf(d / (1.6 * std::sqrt(2.0)))));
            }
        cv::Mat cImg;
        cScene.convertTo(cImg, CV_8U);
        const MIL_ID nBuf = bufAlloc(mnSys, 200, 200, 1);
        bufPut(nBuf, cImg.data, qsizetype(cImg.step[0]));
        tsSectorSpec s;
        s.mnCx = 100;
        s.mnCy = 100;
        s.mnInner = 55;
        s.mnOuter = 85;
        s.mnStartAngle = -10;
        s.mnEndAngle = 10;
        s.mnMinStrength = 3;
        s.mnLinkTolerance = 3;
        tsSectorEdges e;
        QVERIFY(edgeFindSector(nBuf, s, e));
        QVERIFY(!e.mvChains.empty());
        for (const tsEdgeChain &c : e.mvChains) {
            const QPointF u = (c.mcCentroid - QPointF(100, 100)) / std::hypot(c.mcCentroid.x() - 100, c.mcCentroid.y() - 100);
            QVERIFY2(std::abs(std::abs(c.mnB * u.x() - c.mnA * u.y()) - std::sqrt(0.5)) < 0.1,
                     qPrintable(QString::number(c.mnB * u.x() - c.mnA * u.y())));
        }
        objFree(nBuf);
    }

    void locateOnRays()
    {
        const double cx = 99.7, cy = 100.45, r = 70.61;
        const MIL_ID nBuf = disc(cx, cy, r, 60, 200);
        std::vector<double> vAngles, vExpected;
        for (int i = 0; i < 36; ++i) {
            vAngles.push_back(i * 10.0 + 3.0);
            vExpected.push_back(r + 1.3 * std::sin(i)); // expectations up to 1.3 px off
        }
        std::vector<double> vFound;
        edgeLocateOnRays(nBuf, cx, cy, vAngles, vExpected, 1, 2.0, 1.5, 3.0, vFound);
        QCOMPARE(vFound.size(), vAngles.size());
        // Each within a few hundredths of a pixel (the 8-bit steps of the image), and no bias beyond the blur's
        // own pull of the peak towards the centre (1.6^2 / 2r, about 0.02 px).
        double rMean = 0;
        for (size_t i = 0; i < vFound.size(); ++i) {
            QVERIFY2(std::abs(vFound[i] - r) < 0.05, qPrintable(QString("%1: %2").arg(vAngles[i]).arg(vFound[i] - r)));
            rMean += (vFound[i] - r) / double(vFound.size());
        }
        QVERIFY2(rMean > -0.03 && rMean < 0.01, qPrintable(QString::number(rMean)));
        // No edge of that sign, no edge within the range, a ray out of the image: no radius.
        edgeLocateOnRays(nBuf, cx, cy, vAngles, vExpected, -1, 2.0, 1.5, 3.0, vFound);
        QVERIFY(std::all_of(vFound.begin(), vFound.end(), [](double v) { return std::isnan(v); }));
        edgeLocateOnRays(nBuf, cx, cy, {0.0, 90.0}, {r - 8, r + 8}, 1, 2.0, 1.5, 3.0, vFound);
        QVERIFY(std::isnan(vFound[0]) && std::isnan(vFound[1]));
        edgeLocateOnRays(nBuf, cx, cy, {0.0}, {r + 40}, 1, 2.0, 1.5, 3.0, vFound);
        QVERIFY(std::isnan(vFound[0]));
        QVERIFY(mcErrors.isEmpty());
        objFree(nBuf);
    }

    void badInput()
    {
        tsSectorSpec s;
        s.mnInner = 10;
        s.mnOuter = 20;
        s.mnEndAngle = 10;
        tsSectorEdges e;
        QVERIFY(!edgeFindSector(987654, s, e));
        QVERIFY(!e.mbOk && e.mvChains.empty());
        QCOMPARE(mcErrors.size(), 1);
        // A sector wholly outside the image is no search.
        const MIL_ID nBuf = bufAlloc(mnSys, 50, 50, 1);
        s.mnCx = 500;
        QVERIFY(!edgeFindSector(nBuf, s, e));
        // A reversed band is refused.
        s.mnCx = 25;
        s.mnInner = 20;
        s.mnOuter = 10;
        QVERIFY(!edgeFindSector(nBuf, s, e));
        QCOMPARE(mcErrors.size(), 2);
        std::vector<double> vFound;
        edgeLocateOnRays(nBuf, 25, 25, {0.0}, {}, 1, 2.0, 1.5, 3.0, vFound);
        QCOMPARE(mcErrors.size(), 3);
        QVERIFY(vFound.size() == 1 && std::isnan(vFound[0]));
        objFree(nBuf);
    }
};

QTEST_MAIN(tst_milEdgeSector)
#include "tst_milEdgeSector.moc"
