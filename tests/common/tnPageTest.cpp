#include "tnPageTest.h"

#include "core/tcSettings.h"

#include <QSettings>

void tnPageTest::store(const QString &arKey, const QVariant &arValue)
{
    tcSettings::getSettings()->setValue(arKey, arValue);
}

QVariant tnPageTest::stored(const QString &arKey)
{
    tcSettings::getSettings()->sync();
    QSettings cFile(tcSettings::applicationSettingsPath(), QSettings::IniFormat);
    return cFile.value(arKey);
}
