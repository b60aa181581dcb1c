#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// CSV files read back by Python's csv module, an independent reader.
namespace tnPythonCsv
{
// Every row of the file as csv.reader sees it; ok is false when Python failed.
QList<QStringList> read(const QString &arPath, bool *apOk = nullptr);
} // namespace tnPythonCsv
