#include "core/tcFileTail.h"

#include "core/tcLogWidget.h"
#include "core/tnWindows.h"

#include <QApplication>
#include <QFile>
#include <QTimerEvent>

namespace
{
// A first pass (or a pass after the file was replaced by a shorter one) starts this far before the end.
constexpr qint64 cnTailBytes = 4096;
} // namespace

tcFileTail::tcFileTail(tcLogWidget *apLogWidget, const QString &arPath, QObject *apParent, int anIntervalMs)
    : QObject(apParent), mpLogWidget(apLogWidget), mcPath(arPath)
{
    on_file_changed();
    mcTimer.start(anIntervalMs, this);
    if (apLogWidget)
        connect(apLogWidget, &tcLogWidget::paused, this, [this](bool abPaused) { mbPaused = abPaused; });
}

tcFileTail::~tcFileTail() = default;

tcLogWidget *tcFileTail::openViewer(const QString &arPath, int anIntervalMs)
{
    tcLogWidget *pWindow = new tcLogWidget(nullptr, false);
    pWindow->setAttribute(Qt::WA_DeleteOnClose);
    new tcFileTail(pWindow, arPath, pWindow, anIntervalMs);
    tnWindows::showBeside(pWindow, QApplication::activeWindow());
    return pWindow;
}

void tcFileTail::on_file_changed()
{
    if (!mpLogWidget)
        return;
    QFile cFile(mcPath);
    if (!cFile.open(QIODevice::ReadOnly)) {
        mpLogWidget->LogMessage(QStringLiteral("Tail failed, could not open file: %0").replace(QLatin1String("%0"), mcPath));
        return;
    }
    const qint64 nSize = cFile.size();
    if (!mbPositioned || nSize < mnPosition) {
        // First pass, or the file was replaced by a shorter one: show its tail from the next pass on.
        mnPosition = nSize > cnTailBytes ? nSize - cnTailBytes : 0;
        mbPositioned = true;
        return;
    }
    if (nSize == mnPosition || !cFile.seek(mnPosition))
        return;
    for (;;) {
        QByteArray cLine = cFile.readLine();
        // A line without its end is still being written: take it whole at the next pass.
        if (cLine.isEmpty() || !cLine.endsWith('\n'))
            break;
        mnPosition += cLine.size();
        cLine.chop(1);
        if (cLine.endsWith('\r'))
            cLine.chop(1);
        if (!cLine.isEmpty())
            mpLogWidget->LogMessage(QString::fromLocal8Bit(cLine));
    }
}

void tcFileTail::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() != mcTimer.timerId()) {
        QObject::timerEvent(apEvent);
        return;
    }
    if (!mbPaused)
        on_file_changed();
}
