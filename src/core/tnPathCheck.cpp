/*
 * Vets a single name first and then, as a second barrier, compares the cleaned joined path with
 * its cleaned base folder.
 */
#include "core/tnPathCheck.h"

#include <QDir>

namespace tnPathCheck
{
bool isSafeName(const QString &arName)
{
    if (arName.isEmpty() || arName.contains(QLatin1String("..")))
        return false;
    for (const QChar cChar : arName) {
        const ushort nCode = cChar.unicode();
        if (cChar == QLatin1Char('/') || cChar == QLatin1Char('\\') || nCode < 0x20 ||
            (nCode >= 0x7f && nCode <= 0x9f) || nCode == 0x2028 || nCode == 0x2029)
            return false;
    }
    return arName != QLatin1String(".");
}

QString childPath(const QString &arFolder, const QString &arName)
{
    if (!isSafeName(arName))
        return QString();
    const QString cBase = QDir::cleanPath(arFolder.isEmpty() ? QStringLiteral(".") : arFolder);
    const QString cPath = QDir::cleanPath(cBase + QLatin1Char('/') + arName);
    // The closing slash makes the comparison stop at a folder boundary: base "/data" must not
    // accept "/database". The root "/" already ends in one and gets no second.
    const QString cPrefix = cBase.endsWith(QLatin1Char('/')) ? cBase : cBase + QLatin1Char('/');
    if (!cPath.startsWith(cPrefix))
        return QString();
    return cPath;
}
} // namespace tnPathCheck
