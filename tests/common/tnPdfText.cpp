/*
 * Reads PDFs through the external programs pdftotext and pdfinfo, both started by one runner that
 * turns each kind of failure into an empty string.
 */
#include "tnPdfText.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace tnTest
{
namespace
{
QString run(const QString &arProgram, const QStringList &arArguments)
{
    QProcess cProcess;
    cProcess.start(arProgram, arArguments);
    // A program that cannot start also ends here, since waitForFinished then returns false.
    if (!cProcess.waitForFinished(60000) || cProcess.exitStatus() != QProcess::NormalExit || cProcess.exitCode() != 0)
        return QString();
    return QString::fromUtf8(cProcess.readAllStandardOutput());
}
} // namespace

QString pdfText(const QString &arPath)
{
    // Ligatures the PDF engine set ("fi") read back as the letters.
    return run(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-layout"), arPath, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC);
}

int pdfPages(const QString &arPath)
{
    // Multiline lets ^ match at the line "Pages: 12" inside the output, giving 12; empty output
    // matches nothing.
    const QRegularExpressionMatch cMatch =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(run(QStringLiteral("/usr/bin/pdfinfo"), {arPath}));
    return cMatch.hasMatch() ? cMatch.captured(1).toInt() : -1;
}
} // namespace tnTest
