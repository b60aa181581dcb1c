/*
 * Small file helpers that report failure through an empty result instead of an error code.
 */
#include "tnTestFiles.h"

#include <QDir>
#include <QFile>

QString tnTestFiles::tmpDir()
{
    return qEnvironmentVariable("RIZE4_TEST_TMP", QDir::tempPath());
}

QByteArray tnTestFiles::readAll(const QString &arPath)
{
    QFile cFile(arPath);
    return cFile.open(QIODevice::ReadOnly) ? cFile.readAll() : QByteArray();
}

QString tnTestFiles::writeFile(const QString &arPath, const QByteArray &arBytes)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::WriteOnly) || cFile.write(arBytes) != arBytes.size())
        return QString();
    // Closing flushes buffered bytes, so a late write error shows only afterwards.
    cFile.close();
    return cFile.error() == QFileDevice::NoError ? arPath : QString();
}
