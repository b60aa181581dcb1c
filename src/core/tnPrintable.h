#pragma once

#include <QString>

namespace tnPrintable
{
// A reply from a device as it may be shown or logged: at most 40 characters, and what does not print
// (noise on a serial line) given as "\xNN".
inline QString text(const QString &arText)
{
    QString cText;
    for (const QChar cChar : arText.left(40))
        cText += cChar.unicode() >= 0x20 && cChar.unicode() < 0x7F
                     ? QString(cChar)
                     : QStringLiteral("\\x%1").arg(cChar.unicode(), 2, 16, QLatin1Char('0'));
    return cText;
}
} // namespace tnPrintable
