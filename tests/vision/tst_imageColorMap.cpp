// Colour-map files: loading rules and their warnings, the look-up table over a grey-level window, saving.
#include "vision/tcImageFrameColorMap.h"

#include "tcMessageCapture.h"
#include "tnTestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// Loads small colour-map files with known content and compares the accepted colours and the
// 256-entry look-up table made from them. The text goes through load(), which keeps the usable
// lines as colours, then updateTable() spreads these over a window of grey levels, and save()
// writes the resulting table, not the loaded colours. Components are read with a small tolerance
// so that a saved table comes back unchanged. Warnings are caught by a message capture that has to
// exist before load() is called.
class tst_imageColorMap : public QObject
{
    Q_OBJECT
private slots:
    void loading_data();
    void loading();
    void components_data();
    void components();
    void malformedLinesAreReportedWithTheirNumber();
    void rejectedFileKeepsTheCurrentMap();
    void builtInMaps();
    void tableFollowsTheWindow();
    void equalHandlesGiveBlack();
    void saveWritesTheTableAndReadsBack();
    void failedSaveIsReported();
};

namespace
{
// Returns the path of the written file, so the call can stand directly inside load().
QString writeMap(const QString &arName, const QByteArray &arText)
{
    return tnTestFiles::writeFile(QDir(tnTestFiles::tmpDir()).filePath(arName), arText);
}

QByteArray grey(int anLines)
{
    QByteArray cText;
    // Only the first number rises. Dividing by 400 keeps 300 lines below 1, and different lines
    // stay distinct enough to tell which one was read last.
    for (int n = 0; n < anLines; ++n)
        cText += QByteArray::number(n / 400.0) + " 0 0\n";
    return cText;
}
} // namespace

void tst_imageColorMap::loading_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("colors");
    // Two colours are the least that is accepted. Rejected rows expect 0 colours because the map
    // starts empty.
    QTest::newRow("one colour is rejected") << QByteArray("0 0 0\n") << false << 0;
    QTest::newRow("two colours") << QByteArray("0 0 0\n1 1 1\n") << true << 2;
    QTest::newRow("CR LF line ends") << QByteArray("0 0 0\r\n1 1 1\r\n0.5 0.5 0.5\r\n") << true << 3;
    QTest::newRow("tabs and padding") << QByteArray("  0\t0\t0  \n\t1 \t 1   1\t\n") << true << 2;
    QTest::newRow("comment is skipped") << QByteArray("# jet\n0 0 0\n1 1 1\n") << true << 2;
    // The file ends at its empty second line, which leaves one colour, too few to accept.
    QTest::newRow("empty second line ends the file") << QByteArray("0 0 0\n\n1 1 1\n") << false << 0;
    // Here the second line holds spaces, so it is not empty: it adds no colour and reading goes on
    // to the next line.
    QTest::newRow("later blank line does not end it") << QByteArray("0 0 0\n   \n1 1 1\n") << true << 2;
    // A malformed line is dropped and does not spoil the file: the two good lines around it are
    // enough.
    QTest::newRow("two numbers are malformed") << QByteArray("0 0 0\n1 1\n1 1 1\n") << true << 2;
    QTest::newRow("four numbers are malformed") << QByteArray("0 0 0\n1 1 1 1\n1 1 1\n") << true << 2;
    // Were words read as 0, this file would have two colours and be accepted.
    QTest::newRow("words are malformed, not black") << QByteArray("0 0 0\nred green blue\n") << false << 0;
    QTest::newRow("not a finite number") << QByteArray("0 0 0\nnan 0 0\ninf 0 0\n") << false << 0;
    // Colours after the 257th are dropped without rejecting the file.
    QTest::newRow("300 lines use the first 257") << grey(300) << true << 257;
    QTest::newRow("missing file") << QByteArray() << false << 0;
}

void tst_imageColorMap::loading()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(int, colors);
    tcMessageCapture cCapture;
    tcImageFrameColorMap cMap;
    // An empty text stands for a file that does not exist, so no row can test an existing empty
    // file.
    const QString cPath = text.isEmpty() ? QStringLiteral("/nonexistent/map.txt") : writeMap("map.txt", text);
    QCOMPARE(cMap.load(cPath), accepted);
    QCOMPARE(cMap.colors().size(), colors);
    // An accepted map fills all 256 entries, whether it has 2 colours or 257.
    QCOMPARE(cMap.table().size(), accepted ? 256 : 0);
    // The 257th line has n = 256: 256 / 400 = 0.64, and 0.64 x 255 = 163.2 is cut to 163.
    if (colors == 257)
        QCOMPARE(cMap.colors().last(), qRgb(int(256 / 400.0 * 255), 0, 0));
}

void tst_imageColorMap::components_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("component");
    QTest::newRow("1.0") << "1.0" << 255;
    // 0.999 x 255 = 254.7 is cut to 254, not rounded up.
    QTest::newRow("0.999") << "0.999" << 254;
    // 1.2 x 255 = 306, and 306 - 256 = 50.
    QTest::newRow("1.2 keeps the low 8 bits") << "1.2" << 50;
    QTest::newRow("0") << "0" << 0;
    // 127 / 255 saved with six digits is 0.498039, which times 255 gives 126.99994. Plain cutting
    // would make that 126, so a small tolerance is needed to get 127 back.
    QTest::newRow("written 127") << "0.498039" << 127;
    QTest::newRow("written 1") << "0.00392157" << 1;
    // 0.49803 x 255 = 126.998 lies too far below 127 for the tolerance, which limits how large it
    // may be.
    QTest::newRow("just below 127") << "0.49803" << 126;
}

void tst_imageColorMap::components()
{
    QFETCH(QString, field);
    QFETCH(int, component);
    // Starts at a value that no row expects, so a call that answers true without setting it is
    // noticed.
    int nValue = -1;
    QVERIFY(tcImageFrameColorMap::componentOf(field, nValue));
    QCOMPARE(nValue, component);
}

void tst_imageColorMap::malformedLinesAreReportedWithTheirNumber()
{
    // Comment lines count in the numbering: the two bad lines are reported as 3 and 4, and two
    // good ones are left, enough for the map to load.
    const QString cPath = writeMap("bad.txt", "0 0 0\n# comment\n1 2\n1 1 1 1\n1 1 1\n");
    tcMessageCapture cCapture;
    tcImageFrameColorMap cMap;
    QVERIFY(cMap.load(cPath));
    const QString cLog = cCapture.take().join('\n');
    QVERIFY2(cLog.contains(QStringLiteral("%1.3 - malformed line - 1 2").arg(cPath)), qPrintable(cLog));
    QVERIFY2(cLog.contains(QStringLiteral("%1.4 - malformed line - 1 1 1 1").arg(cPath)), qPrintable(cLog));
    QVERIFY(cLog.contains("tcImageFrame::LoadColorMap"));
}

void tst_imageColorMap::rejectedFileKeepsTheCurrentMap()
{
    tcMessageCapture cCapture;
    tcImageFrameColorMap cMap;
    QVERIFY(cMap.load(":/Resources/colormap_jet.txt"));
    // Kept from before the rejected load, to show that neither the table nor the colours are
    // touched by it.
    const QVector<QRgb> cTable = cMap.table();
    const QVector<QRgb> cColors = cMap.colors();
    QVERIFY(!cMap.load(writeMap("short.txt", "0 0 0\n")));
    QCOMPARE(cMap.table(), cTable);
    QCOMPARE(cMap.colors(), cColors);
    const QString cLog = cCapture.take().join('\n');
    QVERIFY2(cLog.contains(QRegularExpression("Not enough entries in colormap file .* 256 required, 1 found")),
             qPrintable(cLog));
}

void tst_imageColorMap::builtInMaps()
{
    tcImageFrameColorMap cMap;
    QVERIFY(cMap.load(":/Resources/colormap_jet.txt"));
    QCOMPARE(cMap.colors().size(), 256);
    // The probes sit where the ramps turn: blue is full at 32, green close to full at 95, red full
    // at 223 and back down to 127 at the end.
    QCOMPARE(cMap.colors()[0], qRgb(0, 0, 127));
    QCOMPARE(cMap.colors()[32], qRgb(0, 0, 255));
    QCOMPARE(cMap.colors()[95], qRgb(0, 252, 255));
    QCOMPARE(cMap.colors()[96], qRgb(1, 255, 253));
    QCOMPARE(cMap.colors()[159], qRgb(253, 255, 1));
    QCOMPARE(cMap.colors()[223], qRgb(255, 0, 0));
    QCOMPARE(cMap.colors()[255], qRgb(127, 0, 0));
    // Loads into the same object, so the new map must replace the old one and not be added to it.
    QVERIFY(cMap.load(":/Resources/colormap_cividis.txt"));
    QCOMPARE(cMap.colors().size(), 256);
    QCOMPARE(cMap.colors().first(), qRgb(0, 34, 77));
    QCOMPARE(cMap.colors().last(), qRgb(253, 231, 55));
}

namespace
{
bool near(QRgb anA, QRgb anB)
{
    // One step per channel is allowed for rounding in the blend. Alpha is not compared here.
    return qAbs(qRed(anA) - qRed(anB)) <= 1 && qAbs(qGreen(anA) - qGreen(anB)) <= 1
           && qAbs(qBlue(anA) - qBlue(anB)) <= 1;
}
} // namespace

void tst_imageColorMap::tableFollowsTheWindow()
{
    tcImageFrameColorMap cMap;
    // Three colours over the full window: only the first and the last are used.
    QVERIFY(cMap.load(writeMap("rgb.txt", "1 0 0\n0 1 0\n0 0 1\n")));
    QVERIFY(near(cMap.table()[0], qRgb(255, 0, 0)));
    QVERIFY(near(cMap.table()[255], qRgb(0, 0, 255)));
    // Entry 128 lies halfway between red and blue: blue has risen to 255 x 128 / 255 = 128 and red
    // has fallen to 127. The green in the middle of the file does not show.
    QVERIFY(near(cMap.table()[128], qRgb(127, 0, 128)));

    // Five colours in the window 50..100: stops at 50 and 60, then a blend into the last colour.
    QVERIFY(cMap.load(writeMap("five.txt", "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n")));
    cMap.updateTable(50, 100);
    const QVector<QRgb> &rTable = cMap.table();
    QCOMPARE(rTable.size(), 256);
    QVERIFY(near(rTable[0], qRgb(0, 0, 0)));
    // Below the window the first colour blends into the second: 25 of 50 levels gives half of 255,
    // cut to 127.
    QVERIFY(near(rTable[25], qRgb(127, 0, 0)));
    QVERIFY(near(rTable[50], qRgb(255, 0, 0)));
    // The third colour sits at 60, ten levels into the window.
    QVERIFY(near(rTable[60], qRgb(0, 255, 0)));
    QVERIFY(near(rTable[255], qRgb(255, 255, 255)));
    for (QRgb nEntry : rTable)
        QCOMPARE(qAlpha(nEntry), 255);
}

void tst_imageColorMap::equalHandlesGiveBlack()
{
    tcImageFrameColorMap cMap;
    QVERIFY(cMap.load(":/Resources/colormap_jet.txt"));
    cMap.updateTable(80, 80);
    // A window without width gives 256 entries of plain 0, alpha included, unlike the opaque
    // entries of a normal table.
    QCOMPARE(cMap.table(), QVector<QRgb>(256, 0u));
}

void tst_imageColorMap::saveWritesTheTableAndReadsBack()
{
    tcImageFrameColorMap cMap;
    QVERIFY(cMap.load(writeMap("five.txt", "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n")));
    // A narrower window makes the table differ from the five loaded colours, so the file shows
    // which of the two was saved.
    cMap.updateTable(20, 200);
    const QString cPath = QDir(tnTestFiles::tmpDir()).filePath("saved.txt");
    QVERIFY(cMap.save(cPath));

    const QByteArray cText = tnTestFiles::readAll(cPath);
    QVERIFY(!cText.contains('\r'));
    const QList<QByteArray> cLines = cText.split('\n');
    QCOMPARE(cLines.size(), 257); // 256 lines, each ended
    QVERIFY(cLines.last().isEmpty());
    // Three fields with a single tab between them and nothing after the last; an exponent is
    // allowed because the numbers are written in 'g' format.
    const QRegularExpression cLine("^[0-9.e-]+\\t[0-9.e-]+\\t[0-9.e-]+$");
    for (int n = 0; n < 256; ++n) {
        QVERIFY2(cLine.match(QString::fromLatin1(cLines[n])).hasMatch(), cLines[n].constData());
        const QList<QByteArray> cFields = cLines[n].split('\t');
        for (int k = 0; k < 3; ++k) {
            const int nComponent = k == 0 ? qRed(cMap.table()[n]) : k == 1 ? qGreen(cMap.table()[n]) : qBlue(cMap.table()[n]);
            // Six significant digits: a component of 127 is written as 0.498039.
            QCOMPARE(cFields[k], QString::number(nComponent / 255.0, 'g', 6).toLatin1());
        }
    }

    tcImageFrameColorMap cBack;
    QVERIFY(cBack.load(cPath));
    // An exact comparison: the 256 lines stay within the 257 that load() uses, and its tolerance
    // brings back each component that the six digits put slightly too low.
    QCOMPARE(cBack.colors(), cMap.table());
}

void tst_imageColorMap::failedSaveIsReported()
{
    tcImageFrameColorMap cMap;
    QVERIFY(cMap.load(":/Resources/colormap_jet.txt"));
    QString cError;
    // save() does not create missing folders; it answers false and puts a reason into the text
    // passed in.
    QVERIFY(!cMap.save(QDir(tnTestFiles::tmpDir()).filePath("missing/dir/map.txt"), &cError));
    QVERIFY(!cError.isEmpty());
}

QTEST_MAIN(tst_imageColorMap)
#include "tst_imageColorMap.moc"
