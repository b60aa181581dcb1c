/*
 * Runs the lens search on rendered frames whose centre and axes are known, and checks the fitted
 * ellipse, the order of the signals, the busy state and the choice of parameters. A test writes
 * nominal diameters to a lens file with lensType(), connects a log to a finder and calls search(),
 * which hands over a frame, runs the finder on the global thread pool and lets the event loop
 * deliver the queued signals. Finders that run live on a test's stack, so auto-deletion is
 * switched off first. Their options come from the MIL group of one settings file, which init()
 * clears before every test and data row.
 */
#include <QtTest>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cmath>

#include "core/tcLensType.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "tcMessageCapture.h"
#include "tnLensFrames.h"
#include "vision/tcCircleFinder.h"

// Boxes the platform data raises about the machine's groups are answered at once.
class tcSilentBoxes : public tnSystem::tcMessageBoxPresenter
{
public:
    void present(QMessageBox &) override {}
};

// Records what the detector delivers, on the test thread (connected queued).
class tcFinderLog : public QObject
{
    Q_OBJECT
public:
    // The signals in order of arrival: "started", "complete", "null" for an empty result, or "fit"
    // with the index of the nominal diameter.
    QStringList mcEvents;
    // Holds the results that carry data; empty ones appear just in mcEvents.
    QList<tpWedgeDataList> mcLists;
    int mnMarkups = 0;
    QSize mcMarkupSize;
public slots:
    void started(MIL_ID, tpLensType) { mcEvents << "started"; }
    void complete() { mcEvents << "complete"; }
    void data(tpWedgeDataList apList)
    {
        // With the diameters 8.0 and 12.0, a lens found at 12.0 is logged as "fit1", as the index
        // counts from 0.
        mcEvents << (apList ? QStringLiteral("fit%1").arg(apList->mnDiameterIndex) : QStringLiteral("null"));
        if (apList)
            mcLists << apList;
    }
    void markup(QImage acImage)
    {
        ++mnMarkups;
        mcMarkupSize = acImage.size();
    }
};

// The lens detector on generated frames whose outline is known exactly.
class tst_circleFinder : public QObject
{
    Q_OBJECT
    QTemporaryDir mcDir;
    // The lens file, whose group T is written anew by each lensType() call.
    QString mcLenses;

    // Copied row by row, since the matrix and QImage may pad their lines differently. The matrix
    // must hold one 8-bit channel.
    static QImage toImage(const cv::Mat &arMat)
    {
        QImage cImage(arMat.cols, arMat.rows, QImage::Format_Grayscale8);
        for (int y = 0; y < arMat.rows; ++y)
            memcpy(cImage.scanLine(y), arMat.ptr(y), size_t(arMat.cols));
        return cImage;
    }

    // Writes a lens called T to the lens file and reads it back through tcLensType. The values in
    // arLensWide are stored beside the array of diameters and so apply to every diameter.
    tpLensType lensType(const QVector<double> &arDiameters, const QMap<QString, QVariant> &arLensWide = {})
    {
        QSettings s(mcLenses, QSettings::IniFormat);
        // Removes the entire group first; otherwise a value or a third diameter from an earlier
        // call would show up in this lens.
        s.remove(QStringLiteral("T"));
        s.beginGroup(QStringLiteral("T"));
        for (auto it = arLensWide.cbegin(); it != arLensWide.cend(); ++it)
            s.setValue(it.key(), it.value());
        s.beginWriteArray(QStringLiteral("diameters"), arDiameters.size());
        for (int i = 0; i < arDiameters.size(); ++i) {
            // QSettings numbers array elements from 1 in the file, so index 0 is stored as
            // T/diameters/1/diameterMM.
            s.setArrayIndex(i);
            s.setValue(QStringLiteral("diameterMM"), arDiameters[i]);
        }
        s.endArray();
        s.endGroup();
        // Brings the values into the file before the lens type is read from it.
        s.sync();
        return tpLensType(new tcLensType(QStringLiteral("T"), tcSettings::getSettings(mcLenses)));
    }

    // One search as the lens controller runs it; waits until everything delivered has arrived.
    void search(tcCircleFinder &arFinder, tcFinderLog &arLog, const tpLensType &apLens, const QImage &arImage)
    {
        // The lens type is set before the run starts, because the search on the pool thread works
        // from it.
        arFinder.mpLensType = apLens;
        QVERIFY(arFinder.setImage(arImage));
        QThreadPool::globalInstance()->start(&arFinder, 0);
        QThreadPool::globalInstance()->waitForDone();
        // waitForDone() says that the run has ended, but its queued signals still wait in this
        // thread's event loop; polling lets them in.
        QTRY_VERIFY(arLog.mcEvents.contains("complete"));
        // A "null" can follow "complete", as signalOrder() expects when nothing is found, so
        // events are processed a little longer.
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }

    // The finder emits from a pool thread while the log belongs to the test thread. Queued
    // connections run the slots on the test thread, so the log needs no lock.
    void connectLog(tcCircleFinder &arFinder, tcFinderLog &arLog)
    {
        connect(&arFinder, &tcCircleFinder::processingStarted, &arLog, &tcFinderLog::started, Qt::QueuedConnection);
        connect(&arFinder, &tcCircleFinder::processingComplete, &arLog, &tcFinderLog::complete, Qt::QueuedConnection);
        connect(&arFinder, &tcCircleFinder::diameterFitData, &arLog, &tcFinderLog::data, Qt::QueuedConnection);
        connect(&arFinder, &tcCircleFinder::markupImageAvailable, &arLog, &tcFinderLog::markup, Qt::QueuedConnection);
    }

    // The fixed seed gives the same lens of 12.0 mm each time; anotherFrameSize() derives its
    // smaller lens from it.
    static tnLensFrames::tsLensSpec lens12()
    {
        tnLensFrames::tsLensSpec s = tnLensFrames::randomLens(4242, false, 12.0);
        return s;
    }

    // The frame of lens12, rendered once (a copy each time: the detector must not depend on sharing it).
    QImage mcFrame12;
    QImage frame12()
    {
        if (mcFrame12.isNull())
            mcFrame12 = toImage(tnLensFrames::renderLens(lens12()));
        return mcFrame12.copy();
    }

private slots:
    void initTestCase()
    {
        tnSystem::setMessageBoxPresenter(std::make_shared<tcSilentBoxes>());
        // Queued signals copy their arguments, which needs these types to be known to the
        // meta-object system.
        qRegisterMetaType<tpWedgeDataList>("tpWedgeDataList");
        qRegisterMetaType<tpLensType>("tpLensType");
        const QString cIni = mcDir.filePath("qel.ini");
        tcSettings::setApplicationSettingsPath(cIni);
        mcLenses = mcDir.filePath("lenses.ini");
        QSettings s(cIni, QSettings::IniFormat);
        // The scale that turns the lens file's millimetres into pixels: 12.0 mm is 1832.4 px.
        s.setValue("pixelsPerMm", 152.7);
        s.sync();
        // Loads the scale explicitly, after sync() has put it into the file.
        tcPlatformData::instance()->loadSettings(tcSettings::getSettings());
    }

    void init()
    {
        QSettings s(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        // Drops what an earlier test or row stored, so that the finder falls back to its defaults.
        s.remove("MIL");
    }

    void signalOrder_data()
    {
        QTest::addColumn<QVector<double>>("diameters");
        QTest::addColumn<bool>("withLens");
        QTest::addColumn<QStringList>("first");    // in this order
        QTest::addColumn<QStringList>("perDiameter"); // in any order, between started and complete
        QTest::addColumn<QStringList>("after");
        QTest::newRow("one found") << QVector<double>{12.0} << true << QStringList{"started"} << QStringList{"fit0"}
                                   << QStringList{"complete"};
        // The frame holds a 12 mm lens, so 8.0 at index 0 gives "null" and 12.0 at index 1 gives
        // "fit1".
        QTest::newRow("one found, one not") << QVector<double>{8.0, 12.0} << true << QStringList{"started"}
                                            << QStringList{"fit1", "null"} << QStringList{"complete"};
        // When no diameter is found, one more "null" follows "complete", so two diameters give
        // three of them.
        QTest::newRow("none found") << QVector<double>{8.0, 9.0} << true << QStringList{"started"}
                                    << QStringList{"null", "null"} << QStringList{"complete", "null"};
        // Without a lens type there is nothing to search, and just the closing "null" remains.
        QTest::newRow("no lens type") << QVector<double>{} << false << QStringList{"started"} << QStringList{}
                                      << QStringList{"complete", "null"};
    }

    void signalOrder()
    {
        QFETCH(QVector<double>, diameters);
        QFETCH(bool, withLens);
        QFETCH(QStringList, first);
        QFETCH(QStringList, perDiameter);
        QFETCH(QStringList, after);
        tcCircleFinder cFinder;
        cFinder.setAutoDelete(false);
        tcFinderLog cLog;
        connectLog(cFinder, cLog);
        search(cFinder, cLog, withLens ? lensType(diameters) : tpLensType(), frame12());
        QStringList cEvents = cLog.mcEvents;
        QCOMPARE(cEvents.mid(0, first.size()), first);
        QStringList cMiddle = cEvents.mid(first.size(), perDiameter.size());
        // Sorting both sides compares the results by content and number, whatever order the
        // diameters finish in.
        cMiddle.sort();
        QStringList cExpected = perDiameter;
        cExpected.sort();
        QCOMPARE(cMiddle, cExpected);
        // Takes everything up to the end, so a surplus signal fails the comparison too.
        QCOMPARE(cEvents.mid(first.size() + perDiameter.size()), after);
        QVERIFY(!cFinder.mbBusy);
    }

    void accuracyOnGeneratedFrames_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("hard");
        QTest::newRow("nominal a") << 11u << false;
        QTest::newRow("nominal b") << 12u << false;
        QTest::newRow("hard a") << 21u << true;
        QTest::newRow("hard b") << 22u << true;
    }

    void accuracyOnGeneratedFrames()
    {
        QFETCH(unsigned, seed);
        QFETCH(bool, hard);
        const tnLensFrames::tsLensSpec s = tnLensFrames::randomLens(seed, hard);
        // The mean of the two axes in pixels; mnMajor and mnMinor are full lengths, not radii.
        const double rTruthD = (s.mnMajor + s.mnMinor) / 2;
        tcCircleFinder cFinder;
        cFinder.setAutoDelete(false);
        tcFinderLog cLog;
        connectLog(cFinder, cLog);
        // The nominal diameter is the true one rounded to 0.1 mm, as a lens file would give it:
        // 1700 px / 152.7 = 11.13 becomes 11.1. The search thus starts up to 0.05 mm, or 7.6 px,
        // away from the truth.
        search(cFinder, cLog, lensType({std::round(rTruthD / 152.7 * 10) / 10}), toImage(tnLensFrames::renderLens(s)));
        QCOMPARE(cLog.mcLists.size(), 1);
        const tpWedgeDataList p = cLog.mcLists.front();
        QVERIFY(p->mbFitOk);
        const tcEllipse &e = p->mcEllipse;
        // Loose bounds: the benchmark gives the real figures; a regression of the fine fit fails here.
        QVERIFY2(std::hypot(e.getCenter().x() - s.mnCx, e.getCenter().y() - s.mnCy) < 0.1,
                 qPrintable(QString("centre %1,%2 truth %3,%4").arg(e.getCenter().x()).arg(e.getCenter().y()).arg(s.mnCx).arg(s.mnCy)));
        QVERIFY2(std::abs(e.getAveDiameter() - rTruthD) < 0.1, qPrintable(QString::number(e.getAveDiameter() - rTruthD)));
        // The radii are doubled to compare the difference of the axes with that of the true
        // lengths, so a round fit to an oval lens fails even when its mean diameter is right.
        QVERIFY2(std::abs(2 * (e.getMajorRadius() - e.getMinorRadius()) - (s.mnMajor - s.mnMinor)) < 0.1,
                 qPrintable(QString::number(2 * (e.getMajorRadius() - e.getMinorRadius()) - (s.mnMajor - s.mnMinor))));
        // The list carries the wedges' edge points and the interpolated residual curve.
        QCOMPARE(int(p->mvWedges.size()), 120);
        int nEdges = 0, nInFrame = 0;
        // Counts the wedges that lie entirely inside the 2048 by 2048 frame; the others cannot be
        // expected to find an edge.
        for (const CWedgeData &w : p->mvWedges)
            nInFrame += QRectF(0, 0, 2048, 2048).contains(w.bRect) ? 1 : 0;
        for (const CWedgeData &w : p->mvWedges)
            if (w.mnEdgeIndex >= 0) {
                ++nEdges;
                // A negative index means that no edge was found. The radius of the outline differs
                // from the mean by at most (major - minor) / 4: axes of 1840 and 1830 px give
                // radii of 915 to 920 around 917.5, so 2.5. One pixel is allowed on top.
                QVERIFY(std::abs(std::hypot(w.edgePt.x() - s.mnCx, w.edgePt.y() - s.mnCy) - rTruthD / 2) < (s.mnMajor - s.mnMinor) / 4 + 1.0);
            }
        // A lens larger than the frame has wedges outside it; of those inside nearly all find the edge.
        QVERIFY2(nEdges >= (hard ? 0.7 : 0.9) * nInFrame, qPrintable(QString("%1 of %2").arg(nEdges).arg(nInFrame)));
        // One point per wedge, also where no edge was found, since the curve is interpolated.
        QCOMPARE(int(e.mvPoints.size()), 120);
        QVERIFY(p->statsText("processing complete").startsWith("processing complete Wedge data list stats (120 total vertices)\n"));
    }

    void busyRefusesFrames()
    {
        tcCircleFinder cFinder;
        cFinder.setAutoDelete(false);
        tcFinderLog cLog;
        connectLog(cFinder, cLog);
        const QImage cImage = frame12();
        QVERIFY(cFinder.setImage(cImage));
        // Accepted and not yet searched: a further frame is refused.
        QVERIFY(cFinder.mbBusy);
        QVERIFY(!cFinder.setImage(cImage));
        cFinder.mpLensType = lensType({12.0});
        // Started directly and not through search(), which would hand over a frame of its own and
        // be refused.
        QThreadPool::globalInstance()->start(&cFinder, 0);
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!cFinder.mbBusy);
        // The finished run has released the finder, so it takes the next frame.
        QVERIFY(cFinder.setImage(cImage));
    }

    void markupOnlyWhenAsked()
    {
        for (bool bMarkup : {false, true}) {
            QSettings s(mcDir.filePath("qel.ini"), QSettings::IniFormat);
            s.setValue("MIL/doMarkup", bMarkup);
            // Written out before the finder is built and run, so that this pass works with its own
            // value.
            s.sync();
            tcCircleFinder cFinder;
            cFinder.setAutoDelete(false);
            tcFinderLog cLog;
            connectLog(cFinder, cLog);
            search(cFinder, cLog, lensType({12.0, 8.0}), frame12());
            // One markup image for the search and not one per diameter, although two diameters are
            // given.
            QCOMPARE(cLog.mnMarkups, bMarkup ? 1 : 0);
            if (bMarkup)
                QCOMPARE(cLog.mcMarkupSize, QSize(2048, 2048));
        }
    }

    void anotherFrameSize()
    {
        // A smaller frame after a full-size one: the reduced copy follows the frame's size.
        tcCircleFinder cFinder;
        cFinder.setAutoDelete(false);
        tcFinderLog cLog;
        connectLog(cFinder, cLog);
        search(cFinder, cLog, lensType({12.0}), frame12());
        tnLensFrames::tsLensSpec s = lens12();
        // Frame, axes and ring are halved while the pixels per millimetre stay, so the nominal
        // diameter given below is 6.0 and no longer 12.0.
        s.mnSize = 1024;
        s.mnCx = 500.3;
        s.mnCy = 530.6;
        s.mnMajor /= 2;
        s.mnMinor /= 2;
        s.mnRing /= 2;
        // The same finder and log serve both searches, so the first results are cleared before the
        // second is checked.
        cLog.mcEvents.clear();
        cLog.mcLists.clear();
        search(cFinder, cLog, lensType({6.0}), toImage(tnLensFrames::renderLens(s)));
        QCOMPARE(cLog.mcLists.size(), 1);
        QVERIFY(std::hypot(cLog.mcLists[0]->mcEllipse.getCenter().x() - s.mnCx, cLog.mcLists[0]->mcEllipse.getCenter().y() - s.mnCy) < 0.1);
    }

    void framesOfOneSizeInTurn()
    {
        // The second frame goes into the first one's memory: its own lens is found, not the first one's.
        tcCircleFinder cFinder;
        cFinder.setAutoDelete(false);
        tcFinderLog cLog;
        connectLog(cFinder, cLog);
        QImage cFirst = frame12();
        search(cFinder, cLog, lensType({12.0}), cFirst);
        // Another seed with the same nominal diameter: the lens type gives no hint, and the centre
        // shows which of the two lenses was found.
        const tnLensFrames::tsLensSpec s = tnLensFrames::randomLens(4343, false, 12.0);
        cFirst.fill(0); // the caller's frame changes after it was handed over
        cLog.mcEvents.clear();
        cLog.mcLists.clear();
        search(cFinder, cLog, lensType({12.0}), toImage(tnLensFrames::renderLens(s)));
        QCOMPARE(cLog.mcLists.size(), 1);
        const QPointF c = cLog.mcLists[0]->mcEllipse.getCenter();
        QVERIFY2(std::hypot(c.x() - s.mnCx, c.y() - s.mnCy) < 0.1, qPrintable(QString("%1,%2").arg(c.x()).arg(c.y())));
    }

    void parameterLookup_data()
    {
        QTest::addColumn<QString>("lensWide");   // lens-file value for every diameter, empty = none
        QTest::addColumn<int>("arraySize");      // stored size of MIL/diameters
        QTest::addColumn<QVariant>("expected1"); // DesiredNumEdgePoints for diameter index 1
        QTest::addColumn<QVariant>("expected0");
        // With a size of 0 the test stores nothing, and the default of 120 passed to getParam()
        // comes back.
        QTest::newRow("defaults") << QString() << 0 << QVariant(120) << QVariant(120);
        // Array elements count from 1, so index 1 reads MIL/diameters/2 and gets 60. Index 0 would
        // read element 1, which does not exist, and falls back to the 90 of the group.
        QTest::newRow("element 2 for index 1") << QString() << 2 << QVariant(60) << QVariant(90);
        // Element 2 is still in the file, but a stored size of 1 ends the array before it, so
        // index 1 also falls back to 90.
        QTest::newRow("element beyond the size") << QString() << 1 << QVariant(90) << QVariant(90);
        // A value in the lens file goes before both the array element and the group.
        QTest::newRow("lens file wins") << QString("30") << 2 << QVariant(30) << QVariant(30);
    }

    void parameterLookup()
    {
        QFETCH(QString, lensWide);
        QFETCH(int, arraySize);
        QFETCH(QVariant, expected1);
        QFETCH(QVariant, expected0);
        {
            QSettings s(mcDir.filePath("qel.ini"), QSettings::IniFormat);
            if (arraySize > 0) {
                s.setValue("MIL/DesiredNumEdgePoints", 90);
                // The keys are written by hand, because beginWriteArray() would not allow a size
                // that disagrees with the elements present.
                s.setValue("MIL/diameters/size", arraySize);
                s.setValue("MIL/diameters/2/DesiredNumEdgePoints", 60);
            }
            s.sync();
        }
        tcCircleFinder cFinder;
        QMap<QString, QVariant> cWide;
        if (!lensWide.isEmpty())
            cWide.insert("DesiredNumEdgePoints", lensWide);
        cFinder.mpLensType = lensType({12.0, 11.0}, cWide);
        tpSettings cSettings = tcSettings::getSettings();
        // getParam() is called with the MIL group already open, as the key is passed without it.
        cSettings->beginGroup("MIL");
        QCOMPARE(cFinder.getParam(cSettings, "DesiredNumEdgePoints", 1, 120).toInt(), expected1.toInt());
        QCOMPARE(cFinder.getParam(cSettings, "DesiredNumEdgePoints", 0, 120).toInt(), expected0.toInt());
    }

    void coarseOutsideNominalWarns()
    {
        QSettings s(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        // Widens the range of the coarse search so that it reaches the lens: 12.0 / 10.4 = 1.15
        // lies within 1.3 but far from the nominal size.
        s.setValue("MIL/M_SCALE_MAX_FACTOR", 1.3);
        s.sync();
        tcCircleFinder cFinder;
        cFinder.setAutoDelete(false);
        tcFinderLog cLog;
        connectLog(cFinder, cLog);
        tcMessageCapture cCapture;
        search(cFinder, cLog, lensType({10.4}), frame12());
        QCOMPARE(cLog.mcLists.size(), 1); // still delivered
        QVERIFY(cCapture.take().filter("Calculation error :").size() == 1);
    }

    void ellipseDistanceSigns()
    {
        const QPointF c(100, 50);
        // These are half axes: 40 to the right of the centre at 100 lies the point 140, which is
        // on the ellipse.
        const QSizeF cAxes(40, 20);
        // On, outside and inside the ellipse along its major axis (angle 0).
        QVERIFY(std::abs(ellipseDistance(c, cAxes, 0, QPointF(140, 50))) < 1e-3);
        // The distance is positive outside the ellipse and negative inside: 145 lies 5 beyond the
        // edge and 135 lies 5 within it.
        QVERIFY(std::abs(ellipseDistance(c, cAxes, 0, QPointF(145, 50)) - 5) < 1e-3);
        QVERIFY(std::abs(ellipseDistance(c, cAxes, 0, QPointF(135, 50)) + 5) < 1e-3);
        // Along the minor axis the edge is at y = 70, so the point at 75 is 5 outside.
        QVERIFY(ellipseDistance(c, cAxes, 0, QPointF(100, 75)) > 4.9);
    }

    void residualFilterKeepsInsidePoints()
    {
        // Sigma of (0.1, 0.1, 0.1, 5) is about 2.1: with scale 3 nothing is culled.
        CWedgeDataList cList(0);
        cList.mvWedges.resize(4);
        const double a[4] = {0.1, 0.1, 0.1, 5};
        for (int i = 0; i < 4; ++i) {
            // An index of 0 or more marks a wedge that has found its edge, so that its residual
            // counts.
            cList.mvWedges[size_t(i)].mnEdgeIndex = 0;
            cList.mvWedges[size_t(i)].mnResidual = a[i];
        }
        // The mean is 5.3 / 4 = 1.325 and the squared deviations add up to 18.01. Divided by 4 and
        // not by 3, the root is 2.122; division by 3 would give 2.45 and fail. Three times 2.122
        // is 6.37, above the largest residual of 5.
        QVERIFY(std::abs(cList.residualSigma() - 2.122) < 0.01);
    }
};

QTEST_MAIN(tst_circleFinder)
#include "tst_circleFinder.moc"
