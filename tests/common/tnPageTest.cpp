#include "tnPageTest.h"

#include "core/tcSettings.h"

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
    emit pVerify->editingFinished();
    QTest::mouseClick(child<QPushButton>(arDialog, "pushButtonOK"), Qt::LeftButton);
}
