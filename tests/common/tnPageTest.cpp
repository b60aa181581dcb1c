/*
 * Helpers that drive settings pages from a test and check the outcome from outside. Values go in
 * through the application's shared settings object and come back through a second QSettings on the
 * same file, so a test sees what was written, not what is cached. Widgets are looked up by object
 * name, so the names used here must exist in the dialog.
 */
#include "tnPageTest.h"

#include "core/tcSettings.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

void tnPageTest::store(const QString &arKey, const QVariant &arValue)
{
    tcSettings::getSettings()->setValue(arKey, arValue);
}

QVariant tnPageTest::stored(const QString &arKey)
{
    // Pending changes must reach the file before the second reader opens it.
    tcSettings::getSettings()->sync();
    QSettings cFile(tcSettings::applicationSettingsPath(), QSettings::IniFormat);
    return cFile.value(arKey);
}

void tnPageTest::enterNewPassword(QWidget &arDialog, const QString &arCurrent, const QString &arNew)
{
    child<QLineEdit>(arDialog, "lineEditOldPassword")->setText(arCurrent);
    child<QLineEdit>(arDialog, "lineEditNewPassword")->setText(arNew);
    QLineEdit *pVerify = child<QLineEdit>(arDialog, "lineEditVerifyPassword");
    pVerify->setText(arNew);
    // setText does not emit editingFinished, which Qt sends on Return or loss of focus, so it is
    // raised by hand before OK is pressed.
    emit pVerify->editingFinished();
    QTest::mouseClick(child<QPushButton>(arDialog, "pushButtonOK"), Qt::LeftButton);
}

QStringList tnPageTest::cutTexts(QWidget &arWindow)
{
    QStringList cCut;
    const auto check = [&](QWidget *apWidget, bool abHasText) {
        if (!abHasText || !apWidget->isVisibleTo(&arWindow))
            return;
        // A button 60 wide whose hint asks for 75 is listed as "name: 60 < 75"; it can be listed
        // again for crossing the edge.
        const int nNeeded = apWidget->minimumSizeHint().width();
        if (apWidget->width() < nNeeded)
            cCut << QStringLiteral("%1: %2 < %3").arg(apWidget->objectName()).arg(apWidget->width()).arg(nNeeded);
        // A window narrower than its layout needs pushes controls over its edge.
        const QRect cPlace(apWidget->mapTo(&arWindow, QPoint(0, 0)), apWidget->size());
        if (!arWindow.rect().contains(cPlace))
            cCut << QStringLiteral("%1: beyond the window's edge").arg(apWidget->objectName());
    };
    // Wrapped labels can break their text over lines and scaled ones fit their contents to the
    // label, so neither is measured.
    for (QLabel *pLabel : arWindow.findChildren<QLabel *>())
        check(pLabel, !pLabel->text().isEmpty() && !pLabel->wordWrap() && !pLabel->hasScaledContents());
    for (QAbstractButton *pButton : arWindow.findChildren<QAbstractButton *>())
        check(pButton, !pButton->text().isEmpty());
    return cCut;
}

void tnPageTest::saveScreenshot(QWidget &arWindow, const QString &arName)
{
    const QString cFolder = QStringLiteral(RIZE4_BIN_DIR "/Testing/screenshots");
    QDir().mkpath(cFolder);
    arWindow.grab().save(QStringLiteral("%1/%2.png").arg(cFolder, arName));
}
