/*
 * Decides whether a text can name a new report journal and words the reason when it cannot.
 * isSafeName() joins the shared path check with the local tests for control characters, device
 * names and refused characters; validate() adds that no journal of that name exists in
 * mcDirectory, so the directory must be set first. problem() applies the same rules for the
 * operator and takes the characters to show from refusedIn().
 */
#include "reports/tcFilenameValidator.h"

#include "core/tnPathCheck.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace
{
const QString &deviceNames()
{
    static const QString cNames = QStringLiteral("CON|AUX|PRN|COM1|COM2|LPT1|LPT2|NUL");
    return cNames;
}

// The anchored pattern must match the whole name in either case: "con" is a device name, "Control"
// is not.
bool isDeviceName(const QString &arName)
{
    static const QRegularExpression cDevice(QRegularExpression::anchoredPattern(deviceNames()),
                                            QRegularExpression::CaseInsensitiveOption);
    return cDevice.match(arName).hasMatch();
}

// Covers invisible format characters too, such as the zero-width joiner U+200D, which would make
// two names look alike.
bool hasControl(const QString &arName)
{
    for (const QChar c : arName)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    return false;
}
} // namespace

tcFilenameValidator::tcFilenameValidator(QObject *apParent) : QValidator(apParent)
{
}

QString tcFilenameValidator::invalidChars()
{
    return QStringLiteral(";?:&*\"|#%<>/\\");
}

bool tcFilenameValidator::isSafeName(const QString &arName)
{
    // The shared path-component check first (empty, separators, "..", control characters); report names also
    // refuse format characters, device names and the characters below.
    if (!tnPathCheck::isSafeName(arName) || hasControl(arName) || isDeviceName(arName))
        return false;
    for (const QChar c : invalidChars())
        if (arName.contains(c))
            return false;
    return true;
}

QString tcFilenameValidator::problem(const QString &arName)
{
    if (arName.size() > cnMaxLength)
        return tr("A report name has at most %1 characters (this one has %2).").arg(cnMaxLength).arg(arName.size());
    // An empty name gets no message, although validate() does not accept it.
    if (isSafeName(arName) || arName.isEmpty())
        return QString();
    const QStringList lFound = refusedIn(arName);
    if (!lFound.isEmpty())
        return tr("Not allowed in a report name: %1").arg(lFound.join(QLatin1Char(' ')));
    if (isDeviceName(arName))
        return tr("The name must not match that of a MS Windows device (%1).")
            .arg(QString(deviceNames()).replace(QLatin1Char('|'), QLatin1String(", ")));
    // Reached when the name is refused but neither a listed character nor a device name explains
    // it.
    return tr("\"%1\" cannot be used as a report name.").arg(arName);
}

// Lists in the order of invalidChars(), not of the name: "a/b:c:" gives ":" and then "/".
QStringList tcFilenameValidator::refusedIn(const QString &arName)
{
    QStringList lFound;
    for (const QChar c : invalidChars())
        if (arName.contains(c))
            lFound << QString(c);
    if (arName.contains(QLatin1String("..")))
        lFound << QStringLiteral("..");
    // Characters that cannot be seen are named by their code.
    for (const QChar c : arName) {
        const QString cCode = QStringLiteral("U+%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        // U+2028 and U+2029 are separators by category, so hasControl() misses them and they are
        // tested by code. A tab shows as U+0009.
        if ((hasControl(QString(c)) || c.unicode() == 0x2028 || c.unicode() == 0x2029) && !lFound.contains(cCode))
            lFound << cCode;
    }
    return lFound;
}

QValidator::State tcFilenameValidator::validate(QString &arInput, int &) const
{
    if (arInput.isEmpty() || !isSafeName(arInput) || !isNewReportName(arInput))
        return Intermediate;
    return Acceptable;
}

// A folder of that name counts as existing too.
bool tcFilenameValidator::isNewReportName(const QString &arName) const
{
    return !QFileInfo::exists(QStringLiteral("%1/%2.%3").arg(mcDirectory, arName, QStringLiteral("qel4")));
}
