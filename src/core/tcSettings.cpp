/*
 * Reads and writes INI settings through short-lived objects handed out by getSettings(). value()
 * passes what is stored through the settings table, which may refuse it and supply a default;
 * storedValue() bypasses the table and serves the date, point, scrambled-text and widget helpers.
 * Keys are relative to the current group, so a caller's beginGroup() decides which entry is meant.
 * The application path is shared by the whole process and must be set before the first settings
 * object is requested.
 */
#include "core/tcSettings.h"

#include "core/tnSettingsTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QSpinBox>

namespace
{
// Written once by start-up before any worker thread exists; read-only afterwards.
QString gsApplicationSettingsPath;

QString widgetKey(const QObject *apObject, const char *apKey)
{
    return apKey ? QString::fromLatin1(apKey) : apObject->objectName();
}

// Sets the box from arKey when the key is there and its value reads as a number (afRead: QVariant::toInt,
// QVariant::toDouble); otherwise the box keeps its value.
template <typename tBox, typename tValue>
void restoreNumber(const QSettings &arSettings, tBox *apBox, const QString &arKey, tValue (QVariant::*afRead)(bool *) const)
{
    if (!arSettings.contains(arKey))
        return;
    bool bOk = false;
    const tValue nValue = (arSettings.value(arKey).*afRead)(&bOk);
    // setValue() clamps to the box's range: a stored 500 shows as 100 in a box whose maximum is
    // 100.
    if (bOk)
        apBox->setValue(nValue);
}
} // namespace

tcSettings::tcSettings(const QString &arFile) : QSettings(arFile, QSettings::IniFormat) {}

// The file is located by the application name, which must therefore be set before this runs.
tcSettings::tcSettings()
    : QSettings(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Kavro"),
                QCoreApplication::applicationName())
{
}

tcSettings::~tcSettings() = default;

void tcSettings::setApplicationSettingsPath(const QString &arPath)
{
    gsApplicationSettingsPath = arPath;
}

QString tcSettings::applicationSettingsPath()
{
    return gsApplicationSettingsPath;
}

tpSettings tcSettings::getSettings(const QString &arPath)
{
    QString cPath = arPath;
    if (cPath.isEmpty())
        cPath = gsApplicationSettingsPath;
    if (!cPath.isEmpty())
        return tpSettings(new tcSettings(cPath));
    return tpSettings(new tcSettings());
}

QVariant tcSettings::value(const QString &arKey) const
{
    const QString cGroup = group();
    const tsSettingSpec *pSpec = tnSettingsTable::find(cGroup, arKey);
    // The base class is named explicitly; a plain value() call would recurse into this method.
    const QVariant cStored = QSettings::value(arKey);
    if (!pSpec) {
        qWarning() << "tcSettings::value" << "Setting" << (cGroup.isEmpty() ? arKey : cGroup + QLatin1Char('/') + arKey)
                   << "is not in the settings table";
        return cStored;
    }
    QString cReason;
    const QVariant cValue = tnSettingsTable::resolve(*pSpec, cStored, cGroup, &cReason);
    // A reason means the stored value was refused; an invalid result then means that there is no
    // default to fall back on.
    if (!cReason.isEmpty())
        qWarning().noquote() << "tcSettings::value" << cReason
                             << (cValue.isValid() ? QStringLiteral("- the default \"%1\" is used").arg(cValue.toString())
                                                  : QStringLiteral("- it reads as not set"));
    return cValue;
}

bool tcSettings::accepted(const QString &arKey) const
{
    const tsSettingSpec *pSpec = tnSettingsTable::find(group(), arKey);
    // A key without a table entry has no rule to break and counts as accepted.
    return !pSpec || tnSettingsTable::accepts(*pSpec, QSettings::value(arKey));
}

QVariant tcSettings::groupValue(const QString &arGroup, const QString &arKey)
{
    // The group nests in the current one: inside "A", group "B" and key "c" read "A/B/c". It is
    // opened rather than joined to the key because value() looks up the table by group and key
    // separately.
    beginGroup(arGroup);
    QVariant cValue = value(arKey);
    endGroup();
    return cValue;
}

QVariant tcSettings::storedValue(const QString &arKey, const QVariant &arDefault) const
{
    return QSettings::value(arKey, arDefault);
}


QDateTime tcSettings::dateTimeValue(const QString &arKey)
{
    const QVariant cValue = storedValue(arKey);
    QDateTime cDate = cValue.toDateTime();
    if (!cDate.isValid())
        cDate = QDateTime::fromString(cValue.toString(), Qt::ISODate);
    return cDate;
}

bool tcSettings::pointValue(const QString &arKey, QPointF &arPoint)
{
    // QSettings reads an unquoted 12.5,3 as a list of two, and a quoted "12.5,3" as one text that
    // is split below. Whenever false is returned, arPoint is unchanged.
    QStringList cParts = storedValue(arKey).toStringList();
    // A quoted value reads as one text (a list of one), not as a list.
    if (cParts.size() <= 1) {
        QString cText = cParts.isEmpty() ? storedValue(arKey).toString() : cParts.first();
        if (cText.startsWith(QLatin1Char('"')))
            cText.remove(0, 1);
        if (cText.endsWith(QLatin1Char('"')))
            cText.chop(1);
        if (cText.isEmpty())
            return false;
        cParts = cText.split(QLatin1Char(','), Qt::KeepEmptyParts);
    }
    if (cParts.size() != 2)
        return false;
    arPoint = QPointF(cParts.at(0).toDouble(), cParts.at(1).toDouble());
    return true;
}

QString tcSettings::scrambledValue(const QString &arKey)
{
    QByteArray cBytes = storedValue(arKey).toByteArray();
    for (char &c : cBytes) {
        // Swaps the two halves of each byte, 0x4A becoming 0xA4, to recover the Base64 text. The
        // unsigned copy keeps the shift from dragging in sign bits where char is signed.
        const unsigned char u = static_cast<unsigned char>(c);
        c = static_cast<char>(((u & 0x0F) << 4) | (u >> 4));
    }
    const auto cDecoded = QByteArray::fromBase64Encoding(cBytes, QByteArray::AbortOnBase64DecodingErrors);
    // Malformed Base64 gives an empty string, as a missing key does, so callers cannot tell the
    // two apart.
    if (cDecoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return QString();
    // Earlier installations scrambled the Latin-1 bytes of the text.
    return QString::fromLatin1(cDecoded.decoded);
}

void tcSettings::restoreChecked(QAction *apAction, const char *apKey)
{
    if (!apAction || !apAction->isCheckable())
        return;
    const QString cKey = widgetKey(apAction, apKey);
    // Without a stored key the action keeps its state. A change of state emits toggled(), so
    // handlers already connected will run.
    if (contains(cKey))
        apAction->setChecked(storedValue(cKey).toBool());
}

void tcSettings::saveChecked(QAction *apAction, const char *apKey)
{
    if (!apAction || !apAction->isCheckable())
        return;
    setValue(widgetKey(apAction, apKey), apAction->isChecked());
}

void tcSettings::restoreSpinBox(QSpinBox *apBox, const char *apKey)
{
    // The stored text "2.5" does not read as an int, so the box would keep its value.
    if (apBox)
        restoreNumber(*this, apBox, widgetKey(apBox, apKey), &QVariant::toInt);
}

void tcSettings::saveSpinBox(QSpinBox *apBox, const char *apKey)
{
    if (apBox)
        setValue(widgetKey(apBox, apKey), apBox->value());
}

void tcSettings::restoreDoubleSpinBox(QDoubleSpinBox *apBox, const char *apKey)
{
    if (apBox)
        restoreNumber(*this, apBox, widgetKey(apBox, apKey), &QVariant::toDouble);
}

void tcSettings::saveDoubleSpinBox(QDoubleSpinBox *apBox, const char *apKey)
{
    // The box rounds to its number of decimals: 1.239 restored into a two-decimal box is saved
    // back as 1.24.
    if (apBox)
        setValue(widgetKey(apBox, apKey), apBox->value());
}
