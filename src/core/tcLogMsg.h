#pragma once

#include <QMetaType>
#include <QString>

// One log-window line before formatting.
struct tcLogMsg
{
    int mnType = 0;          // tcLogEvent::teEventLogType; other values show as "UNK"
    qint64 mnSeconds = 0;    // seconds since 1970 (UTC)
    int mnMilliseconds = 0;  // milliseconds of that time
    int mnErrorNumber = 0;   // errno when the message was made
    QString mcSource;        // "INTERNAL" for messages made inside the system
    QString mcText;
    QString mcSender;        // object name of the sending object, or "Logger"

    static QString typeLabel(int anType);
};

Q_DECLARE_METATYPE(tcLogMsg)
