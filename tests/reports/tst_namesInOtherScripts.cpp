// Names written in Chinese and Japanese: on screen every character has a glyph of some installed font (none
// is drawn as a box), and they come back out of the PDF report as the characters they are, in a font the PDF
// carries with it (read back with pdftotext and pdffonts).

#include <QApplication>
#include <QGlyphRun>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

#include "core/tcSettings.h"
#include "reportfixtures.h"
#include "reports/tcFileIOPdf.h"
#include "tnPdfText.h"

using namespace reportfixtures;

namespace
{
// pdffonts' table: one line per font after the two heading lines.
QStringList pdfFonts(const QString &arPath)
{
    QProcess cProcess;
    cProcess.start(QStringLiteral("/usr/bin/pdffonts"), {arPath});
    if (!cProcess.waitForFinished(60000) || cProcess.exitCode() != 0)
        return QStringList();
    return QString::fromUtf8(cProcess.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
}
} // namespace

class tst_NamesInOtherScripts : public QObject
{
    Q_OBJECT

private slots:
    void onScreen_data() { names(); }
    void onScreen();
    void inThePdfReport_data() { names(); }
    void inThePdfReport();

private:
    void names();
};

void tst_NamesInOtherScripts::names()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("lens");
    QTest::newRow("Chinese") << QStringLiteral("批次七号") << QStringLiteral("镜片-甲");
    QTest::newRow("Japanese") << QStringLiteral("ロット七") << QStringLiteral("レンズ一号");
    QTest::newRow("mixed with Latin") << QStringLiteral("Lot 七 東京") << QStringLiteral("A1-こんにちは");
}

// The widgets' font with the fonts it falls back on, as a label lays the name out.
void tst_NamesInOtherScripts::onScreen()
{
    QFETCH(QString, group);
    QFETCH(QString, lens);
    for (const QString &rName : {group, lens}) {
        QTextLayout cLayout(rName, QApplication::font());
        cLayout.beginLayout();
        cLayout.createLine();
        cLayout.endLayout();
        int nGlyphs = 0;
        for (const QGlyphRun &rRun : cLayout.glyphRuns()) {
            const QVector<quint32> vGlyphs = rRun.glyphIndexes();
            nGlyphs += vGlyphs.size();
            // Glyph 0 is the font's "missing" box.
            QVERIFY2(!vGlyphs.contains(0), qPrintable(rName + QStringLiteral(" in ") + rRun.rawFont().familyName()));
        }
        QVERIFY(nGlyphs >= rName.size() - rName.count(QLatin1Char(' ')));
    }
}

void tst_NamesInOtherScripts::inThePdfReport()
{
    QFETCH(QString, group);
    QFETCH(QString, lens);
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    tcSettings::getSettings()->clear();

    tcWorkRequest cRoot(cDir.path(), QStringLiteral("WR-1"));
    cRoot.touch(QStringLiteral("2020.12.2"), QStringLiteral("ann"), QStringLiteral("QEL-7"));
    tcReportGroup *pGroup = addGroup(cRoot, group);
    addMeasurement(cRoot, addLens(cRoot, pGroup, lens), 10);
    const QString cPath = cDir.path() + "/r.pdf";
    tcFileIOPdf cWriter;
    QCOMPARE(cWriter.write(cPath, &cRoot), 0);

    const QString cText = tnTest::pdfText(cPath);
    QVERIFY2(!cText.isEmpty(), "pdftotext read nothing");
    QVERIFY2(cText.contains(QStringLiteral("Group: %1").arg(group)), qPrintable(cText.left(400)));
    QVERIFY2(cText.contains(lens), qPrintable(cText.left(600)));
    // Every font the text is set in travels inside the file: a reader without these fonts shows the same.
    const QStringList cFonts = pdfFonts(cPath);
    QVERIFY(!cFonts.isEmpty());
    for (const QString &rFont : cFonts) {
        const QStringList cColumns = rFont.simplified().split(QLatin1Char(' '));
        QVERIFY2(cColumns.size() >= 5 && cColumns.at(cColumns.size() - 5) == QLatin1String("yes"), qPrintable(rFont));
    }
}

QTEST_MAIN(tst_NamesInOtherScripts)
#include "tst_namesInOtherScripts.moc"
