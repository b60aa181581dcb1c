/*
 * Turns measurement records into two comma-separated formats. writeMeasurement() walks one column
 * table for both header and row, and opens and closes the file within each call. writeRawHeader()
 * and logMeasurement() instead write to a stream the caller provides and share no table, so a
 * change to the cell groups of one has to be made in the other as well. Failures of the first
 * format go through reportFailure(), which stays quiet about a path until a row succeeds there.
 */
#include "engine/tcDataLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"
#include "engine/tcCalcEngine.h"

namespace
{
// QString::number() uses a decimal point whatever the system locale, so a value cannot bring in a
// comma of its own; 14.2 becomes 14.200.
QString number(double anValue)
{
    return QString::number(anValue, 'f', 3);
}

// A channel the record has no reading of (no sensor, or none read yet) is not known: an empty cell, never 0.
QString temperature(const tcMeasurement &arRecord, int anChannel, int anDecimals)
{
    const auto it = arRecord.mvTempValues.constFind(anChannel);
    return it == arRecord.mvTempValues.constEnd() ? QString() : QString::number(it.value(), 'f', anDecimals);
}
} // namespace

tcDataLogger::tcDataLogger(QObject *apParent) : QObject(apParent), tcDebugSource("DataLogger")
{
    typedef tcCalcEngine E;
    typedef tcMeasurement M;
    // The order here is the order of both header and cells. A file that already exists keeps its
    // old header, so inserting or moving a column puts new rows out of step with it. Without a
    // current lens type the name cell is empty and Lens RI reads 0.000. Major and Minor are full
    // axes, twice the ellipse radii.
    mvColumns = {
        {QStringLiteral("Group"), [](const E &e, const M &) { return e.groupName(); }},
        {QStringLiteral("Lens Type"), [](const E &e, const M &) { return e.lensType() ? e.lensType()->name() : QString(); }},
        {QStringLiteral("Lens ID"), [](const E &e, const M &) { return e.lensId(); }},
        {QStringLiteral("Lens No."), [](const E &e, const M &) { return e.lensNumber(); }},
        {QStringLiteral("Operator"), [](const E &e, const M &) { return e.operatorName(); }},
        {QStringLiteral("Date/Time"),
         [](const E &, const M &m) { return QLocale::c().toString(m.getTimestamp(), tnSystem::dateTimeFormat()); }},
        {QStringLiteral("Saline RI"), [](const E &, const M &m) { return number(m.getSalineRI()); }},
        {QStringLiteral("Lens RI"),
         [](const E &e, const M &) { return number(e.lensType() ? e.lensType()->getGroupIndex(0) : 0.0); }},
        {QStringLiteral("CT"), [](const E &, const M &m) { return number(m.getLensCT()); }},
        {QStringLiteral("PSag"), [](const E &, const M &m) { return number(m.getCorrectedPSag()); }},
        {QStringLiteral("Diameter"), [](const E &, const M &m) { return number(m.getLensDiameter(0)); }},
        {QStringLiteral("Major"), [](const E &, const M &m) { return number(2.0 * m.getEllipse().getMajorRadius()); }},
        {QStringLiteral("Minor"), [](const E &, const M &m) { return number(2.0 * m.getEllipse().getMinorRadius()); }},
        {QStringLiteral("OOR"), [](const E &, const M &m) { return number(m.mnOOR); }},
    };
    // Adds P0, A0 to P9, A9, each pair from the x and y of one peak. The index is captured by
    // value because the functions run long after the loop has ended.
    for (int i = 0; i < 10; ++i) {
        mvColumns.append({QStringLiteral("P%1").arg(i), [i](const E &, const M &m) { return number(m.getPeak(i).x()); }});
        mvColumns.append({QStringLiteral("A%1").arg(i), [i](const E &, const M &m) { return number(m.getPeak(i).y()); }});
    }
    for (int i = 0; i < 4; ++i)
        mvColumns.append({QStringLiteral("T%1").arg(i), [i](const E &, const M &m) { return temperature(m, i, 3); }});
}

tcDataLogger::~tcDataLogger() = default;

QString tcDataLogger::csvCell(const QString &arText)
{
    // The first special character settles it: the whole text is quoted and returned at once. Inner
    // quotes are doubled before the outer ones are added, otherwise the outer pair would be
    // doubled too. For example, a"b,c becomes "a""b,c".
    for (const QChar cChar : arText) {
        if (cChar == QLatin1Char(',') || cChar == QLatin1Char('"') || cChar == QLatin1Char('\n') ||
            cChar == QLatin1Char('\r')) {
            QString cQuoted = arText;
            cQuoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            return QLatin1Char('"') + cQuoted + QLatin1Char('"');
        }
    }
    return arText;
}

void tcDataLogger::reportFailure(const QString &arPath, const QString &arError)
{
    // A full disk or a locked file would otherwise raise the same message for each saved lens. The
    // path alone is the key, so a different error on the same path stays silent too.
    if (mcFailedPaths.contains(arPath))
        return;
    mcFailedPaths.insert(arPath);
    const QString cText = QStringLiteral("%1:%2").arg(arPath, arError);
    qWarning().noquote() << "tcDataLogger::writeMeasurement" << cText;
    emit errString(cText);
}

bool tcDataLogger::writeMeasurement(const QString &arPath, const tcCalcEngine *apEngine, const tpMeasurement &apRecord)
{
    if (!apEngine || !apRecord)
        return false;
    QFile cFile(arPath);
    if (!cFile.exists()) {
        // WriteOnly empties a file, which is harmless here because this branch runs only when none
        // exists at the path.
        if (!cFile.open(QIODevice::WriteOnly)) {
            reportFailure(arPath, cFile.errorString());
            return false;
        }
        QByteArray cHeader;
        for (const tsColumn &rColumn : qAsConst(mvColumns))
            cHeader += csvCell(rColumn.mcName).toUtf8() + ',';
        cHeader += '\n';
        // write() may only fill a buffer, so the flush is part of the success test; without it a
        // full disk could go unnoticed until close().
        const bool bWritten = cFile.write(cHeader) == cHeader.size() && cFile.flush();
        // Taken before close(), which resets the error string.
        const QString cError = cFile.errorString();
        cFile.close();
        if (!bWritten) {
            reportFailure(arPath, cError);
            return false;
        }
    }
    // Append keeps the rows already present, where WriteOnly alone would discard them. The open is
    // needed for a new file too, since the header step has closed it.
    if (!cFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        reportFailure(arPath, cFile.errorString());
        return false;
    }
    QByteArray cRow;
    for (const tsColumn &rColumn : qAsConst(mvColumns)) {
        // The cell functions receive references, which is why both pointers are checked at the
        // top.
        const QString cCell = rColumn.mfCell(*apEngine, *apRecord);
        DBGLINE(2) << rColumn.mcName << cCell;
        cRow += csvCell(cCell).toUtf8() + ',';
    }
    cRow += '\n';
    const bool bWritten = cFile.write(cRow) == cRow.size() && cFile.flush();
    const QString cError = cFile.errorString();
    cFile.close();
    if (!bWritten) {
        reportFailure(arPath, cError);
        return false;
    }
    // Success re-arms the report, so a later failure on this path is shown again.
    mcFailedPaths.remove(arPath);
    emit logString(tr("Saved measurement file %1").arg(arPath));
    return true;
}

void tcDataLogger::writeRawHeader(QTextStream &arStream) const
{
    // These settings stay on the caller's stream after the return.
    arStream.setRealNumberNotation(QTextStream::FixedNotation);
    arStream.setRealNumberPrecision(6);
    arStream << "Lens Type,X,Y,";
    for (int i = 0; i < 5; ++i)
        arStream << "P" << i << "," << "A" << i << ",";
    // Without layer names, four generic headings stand in for the path differences.
    if (mlLayerNames.isEmpty())
        arStream << "OPD1,OPD2,OPD3,OPD4,";
    else
        for (const QString &rName : mlLayerNames)
            arStream << csvCell(rName) << ",";
    for (const QString &rName : tcPlatformData::instance()->temperatureChannelNames())
        arStream << csvCell(rName) << ",";
    arStream << "Diameter,OOR,CT,PSag,BCE,TimeStamp,ms since epoch,\n";
}

void tcDataLogger::logMeasurement(const tpMeasurement &apRecord, QTextStream &arStream, const QString &arLensType) const
{
    if (!apRecord)
        return;
    const tcMeasurement &rRecord = *apRecord;
    arStream.setRealNumberNotation(QTextStream::FixedNotation);
    arStream.setRealNumberPrecision(6);
    // The lens type comes from the caller and is the only free text in the row, hence the only
    // cell that needs csvCell().
    arStream << csvCell(arLensType) << "," << rRecord.mcPosition.x() << "," << rRecord.mcPosition.y() << ",";

    const QVector<QPointF> vPeaks = rRecord.getPeaks(tcMeasurement::eMillimetres);
    if (vPeaks.isEmpty())
        qWarning() << "tcDataLogger::logMeasurement"
                   << "no peaks";
    // The header has room for five peaks; further ones are dropped.
    const int nPeaks = std::min(vPeaks.size(), 5);
    for (int i = 0; i < nPeaks; ++i)
        arStream << vPeaks.at(i).x() << "," << vPeaks.at(i).y() << ",";
    // Each missing peak still takes two empty cells, so the following columns keep their place:
    // three peaks give six values and then four empty cells.
    for (int i = nPeaks; i < 5; ++i)
        arStream << ",,";

    int nCount = 0;
    for (const QString &rName : mlLayerNames) {
        const auto it = rRecord.mvOpdMap.constFind(rName);
        if (it != rRecord.mvOpdMap.constEnd() && it.value() > 0.0) {
            arStream << it.value() << ",";
            ++nCount;
        }
    }
    if (nCount == 0) {
        for (auto it = rRecord.mvOpdMap.constBegin(); it != rRecord.mvOpdMap.constEnd() && nCount < 4; ++it, ++nCount)
            if (it.value() > 0.0)
                arStream << it.value() << ",";
    }
    for (int i = nCount; i < 4; ++i)
        arStream << ",";

    // A channel's number is its position in the platform's name list, the same list that supplies
    // the headings.
    const int nChannels = tcPlatformData::instance()->temperatureChannelNames().size();
    for (int i = 0; i < nChannels; ++i)
        arStream << temperature(rRecord, i, 6) << ",";

    arStream << rRecord.getLensDiameter(0) << "," << rRecord.mnOOR << "," << rRecord.getLensCT() << ","
             << rRecord.getCorrectedPSag() << "," << rRecord.mnBCE << ",";
    // The C locale keeps the text the same on each machine. The milliseconds repeat the same
    // instant as an integer, which the six-decimal setting does not touch.
    arStream << QLocale::c().toString(rRecord.getTimestamp(), QStringLiteral("yyyy-MM-dd_HH_mm_ss.zzz")) << ","
             << rRecord.getTimestamp().toMSecsSinceEpoch() << ",\n";
}
