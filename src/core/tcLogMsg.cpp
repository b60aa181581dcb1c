/*
 * Turns a log line's type number into a three-letter label; the case numbers must match
 * tcLogEvent::teEventLogType.
 */
#include "core/tcLogMsg.h"

QString tcLogMsg::typeLabel(int anType)
{
    switch (anType) {
    case 0:
        return QStringLiteral("DBG");
    case 1:
        return QStringLiteral("JNL");
    case 2:
        return QStringLiteral("ERR");
    case 3:
        return QStringLiteral("EVT");
    default:
        return QStringLiteral("UNK");
    }
}
