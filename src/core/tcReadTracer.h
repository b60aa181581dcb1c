#pragma once

#include <QString>
#include <QtGlobal>

#include "core/tcScopeTimer.h"

class QDataStream;

// Scope object of the stream operators: when printing, logs on leaving the scope how far the
// operator moved in the stream and how long it took.
class tcReadTracer
{
public:
    tcReadTracer(QDataStream *apStream, const QString &arLabel, bool abPrint);
    ~tcReadTracer();

    tcReadTracer(const tcReadTracer &) = delete;
    tcReadTracer &operator=(const tcReadTracer &) = delete;

    // "[ pos=%1 ]" when nothing moved, else "%1 -> %2 [ %3 bytes ]".
    static QString positionText(qint64 anStart, qint64 anNow);

private:
    tcScopeTimer mcTimer; // first: it ends, and prints its own line, after the trace line
    bool mbPrint;
    QString mcLabel;
    QDataStream *mpStream;
    qint64 mnStartPos;
};
