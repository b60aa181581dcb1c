/*
 * Gathers Qt's messages in a file-wide list, because a message handler is a plain function with no
 * object to write to; a mutex lets several threads append while take() copies and empties it.
 */
#include "tcMessageCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
QMutex gcLinesMutex;
QStringList gcLines;

void captureHandler(QtMsgType, const QMessageLogContext &, const QString &arText)
{
    QMutexLocker cLock(&gcLinesMutex);
    gcLines.append(arText);
}
} // namespace

tcMessageCapture::tcMessageCapture()
{
    take();
    mfPrevious = qInstallMessageHandler(&captureHandler);
}

tcMessageCapture::~tcMessageCapture()
{
    // The handler goes back first, so that later messages no longer reach the list that take()
    // then empties.
    qInstallMessageHandler(mfPrevious);
    take();
}

QStringList tcMessageCapture::take()
{
    QMutexLocker cLock(&gcLinesMutex);
    QStringList cLines = gcLines;
    gcLines.clear();
    return cLines;
}
