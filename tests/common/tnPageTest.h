#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

// Helpers for the tests of settings pages: find a page's widgets by name, put values into the
// application's settings and read back what reached its file.
namespace tnPageTest
{
template <typename T>
T *child(QWidget &arPage, const char *apName)
{
    return arPage.findChild<T *>(QLatin1String(apName));
}
// Sets a key in the application's settings.
void store(const QString &arKey, const QVariant &arValue);
// The key as the application's settings file holds it (synced first), read by a separate reader.
QVariant stored(const QString &arKey);
// Types the current password and the new one twice into the change-password dialog and presses OK.
void enterNewPassword(QWidget &arDialog, const QString &arCurrent, const QString &arNew);
// Labels and buttons of a shown window whose text does not fit them ("name: width < needed") or that reach
// over the window's edge ("name: beyond the window's edge"), and the window's grab saved as NAME.png among
// the test screenshots (build folder, Testing/screenshots).
QStringList cutTexts(QWidget &arWindow);
void saveScreenshot(QWidget &arWindow, const QString &arName);
} // namespace tnPageTest
