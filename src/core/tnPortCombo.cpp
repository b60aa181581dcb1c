/*
 * Fills a combo box with serial ports and selects one by its item data, so the visible text can
 * change without affecting the selection.
 */
#include "core/tnPortCombo.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QSerialPortInfo>

void tnPortCombo::fill(QComboBox *apCombo)
{
    apCombo->clear();
    apCombo->addItem(QCoreApplication::translate("tnPortCombo", "Select a COM port"));
    for (const QSerialPortInfo &rPort : QSerialPortInfo::availablePorts())
        apCombo->addItem(QStringLiteral("%1:%2").arg(rPort.portName(), rPort.description()), rPort.portName());
}

void tnPortCombo::select(QComboBox *apCombo, const QString &arPort)
{
    if (arPort.isEmpty())
        return;
    // The search goes by port name, not by the text shown. A missing port is appended, which makes
    // count() - 1 its index.
    int nIndex = apCombo->findData(arPort);
    if (nIndex < 0) {
        apCombo->addItem(QCoreApplication::translate("tnPortCombo", "%1 (not listed)").arg(arPort), arPort);
        nIndex = apCombo->count() - 1;
    }
    apCombo->setCurrentIndex(nIndex);
}
