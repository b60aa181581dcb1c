#pragma once

// Kinds of log-window lines; the values are stored in tcLogMsg::mnType.
class tcLogEvent
{
public:
    enum teEventLogType { eDebug = 0, eJournal = 1, eError = 2, eEvent = 3 };
};
