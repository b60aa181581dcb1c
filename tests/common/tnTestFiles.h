#pragma once

#include <QByteArray>
#include <QString>

// File helpers shared by the tests.
namespace tnTestFiles
{
// The test's own temporary folder (RIZE4_TEST_TMP, set by the test runner).
QString tmpDir();
// The file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &arPath);
// Writes arBytes as the whole file and returns arPath; empty when the file cannot be written.
QString writeFile(const QString &arPath, const QByteArray &arBytes);
} // namespace tnTestFiles
