/*
 * Builds CSV text from measurements and appends it to a file. header(), banner() and row() only
 * make text, while open() and writeRow() hand it to write(), which flushes each piece and closes
 * the file on failure. row() must keep the column order of header(), so the two change together.
 * writeRow() does nothing until open() has succeeded.
 */
#include "mainwindow/tcMeasurementCsv.h"

#include <QDateTime>

namespace
{
QString number(double arValue)
{
    // QString::number ignores the system locale, so the decimal sign is a dot and cannot clash
    // with the comma between columns.
    return QString::number(arValue, 'f', 6);
}
} // namespace

QString tcMeasurementCsv::header()
{
    QString cText = QStringLiteral("X,Y,");
    for (int i = 0; i < cnTemperatures; ++i)
        cText += QStringLiteral("Temp%1,").arg(i);
    for (int i = 0; i < cnPeaks; ++i)
        cText += QStringLiteral("Peak%1,Ampl%1,").arg(i);
    for (int i = 0; i < cnPeaks - 1; ++i)
        cText += QStringLiteral("OPD%1,").arg(i);
    return cText + QLatin1Char('\n');
}

QString tcMeasurementCsv::banner(const QDateTime &arOpened)
{
    const QString cLine(54, QLatin1Char('#'));
    return cLine + QStringLiteral("\n#\n# ") + arOpened.toString() + QStringLiteral("\n#\n") + cLine + QLatin1Char('\n');
}

QString tcMeasurementCsv::row(const tpMeasurement &apMeasurement, const QVector<QPointF> &arPeaks)
{
    if (!apMeasurement)
        return QString();
    const QPointF cPosition = apMeasurement->getPosition();
    QString cText = number(cPosition.x()) + QLatin1Char(',') + number(cPosition.y()) + QLatin1Char(',');
    // Ascending channel order; the columns under the header's four, no more.
    const QMap<int, double> cTemps = apMeasurement->getTempValues();
    int nWritten = 0;
    for (auto it = cTemps.cbegin(); it != cTemps.cend() && nWritten < cnTemperatures; ++it, ++nWritten)
        cText += number(it.value()) + QLatin1Char(',');
    // Missing temperatures become empty fields so the peak columns do not shift: two readings give
    // two values, then two bare commas.
    for (; nWritten < cnTemperatures; ++nWritten)
        cText += QLatin1Char(',');
    const int nPeaks = qMin(cnPeaks, arPeaks.size());
    for (int i = 0; i < cnPeaks; ++i) {
        if (i < nPeaks)
            cText += number(arPeaks.at(i).x()) + QLatin1Char(',') + number(arPeaks.at(i).y()) + QLatin1Char(',');
        else
            cText += QStringLiteral(",,");
    }
    // Three peaks give two differences and the line ends there; these are the last columns, so
    // nothing after them can shift.
    for (int i = 1; i < nPeaks; ++i)
        cText += number(arPeaks.at(i).x() - arPeaks.at(i - 1).x()) + QLatin1Char(',');
    return cText + QLatin1Char('\n');
}

bool tcMeasurementCsv::open(const QString &arPath)
{
    // QFile must not be given a new name while it is open.
    close();
    mcFile.setFileName(arPath);
    if (!mcFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        mcError = mcFile.errorString();
        return false;
    }
    return write(banner(QDateTime::currentDateTime()) + header());
}

void tcMeasurementCsv::close()
{
    if (mcFile.isOpen())
        mcFile.close();
}

bool tcMeasurementCsv::writeRow(const tpMeasurement &apMeasurement, const QVector<QPointF> &arPeaks)
{
    if (!mcFile.isOpen() || !apMeasurement)
        return false;
    return write(row(apMeasurement, arPeaks));
}

bool tcMeasurementCsv::write(const QString &arText)
{
    const QByteArray cBytes = arText.toUtf8();
    if (mcFile.write(cBytes) != cBytes.size() || !mcFile.flush()) {
        // The error text is fetched first because closing resets it. With the file closed, later
        // writeRow() calls return false at their first check.
        mcError = mcFile.errorString();
        mcFile.close();
        return false;
    }
    return true;
}
