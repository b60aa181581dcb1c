#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the text of every Qt message (from any thread) while it lives; the handler installed before
// it comes back when it is destroyed. One at a time.
class tcMessageCapture
{
public:
    tcMessageCapture();
    ~tcMessageCapture();
    tcMessageCapture(const tcMessageCapture &) = delete;
    tcMessageCapture &operator=(const tcMessageCapture &) = delete;

    // The lines collected since the last call.
    QStringList take();

private:
    QtMessageHandler mfPrevious = nullptr;
};
