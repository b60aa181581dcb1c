#pragma once

#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

#include "platform/gauge/tcBristolInProcess.h"

namespace tnGaugeWindow
{
// Makes every main window of the test program one with the in-process gauge as its only device: the settings
// file in arDir ("qel.ini", with arMore written on top), the operator an expert, message boxes acknowledged
// (a fresh settings file makes the configuration check warn), the gauge's stream not watched for silence.
// Returns the gauge the windows will talk to; null when arDir is not usable. Call once, from initTestCase.
std::shared_ptr<tnBristol::tcInProcessGauge> setUp(const QTemporaryDir &arDir, const QVariantMap &arMore = QVariantMap());
} // namespace tnGaugeWindow
