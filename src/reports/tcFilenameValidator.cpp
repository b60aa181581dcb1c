#include "reports/tcFilenameValidator.h"

#include "core/tnPathCheck.h"

#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

namespace
{
const QString &deviceNames()
{
    static const QString cNames = QStringLiteral("CON|AUX|PRN|COM1|COM2|LPT1|LPT2|NUL");
    return cNames;
}

bool isDeviceName(const QString &arName)
{
    static const QRegularExpression cDevice(QRegularExpression::anchoredPattern(deviceNames()),
                                            QRegularExpression::CaseInsensitiveOption);
    return cDevice.match(arName).hasMatch();
}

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

QValidator::State tcFilenameValidator::validate(QString &arInput, int &) const
{
    if (arInput.isEmpty())
        return Intermediate;
    if (!isSafeName(arInput)) {
        if (isDeviceName(arInput))
            qDebug().noquote() << QStringLiteral("The name must not match that of a MS Windows device. (%1).")
                                      .arg(QString(deviceNames()).replace(QLatin1Char('|'), QLatin1Char(',')));
        return Invalid;
    }
    if (!isNewReportName(arInput))
        return Intermediate;
    return Acceptable;
}

bool tcFilenameValidator::isNewReportName(const QString &arName) const
{
    return !QFileInfo::exists(QStringLiteral("%1/%2.%3").arg(mcDirectory, arName, QStringLiteral("qel4")));
}
