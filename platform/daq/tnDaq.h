#pragma once

#include <QString>

// Data-acquisition board layer (in place of the Measurement Computing Universal Library). Start-up declares
// the library revision the system was written against and switches error handling to "return codes only".
// The board operations reach the board service (the simulator's, or any peer speaking the same framing)
// over TCP; every operation returns 0 on success or one of the error numbers below, whose text getErrMsg
// gives. Thread-safe: every call makes its own connection, so calls from the GUI thread and the temperature
// monitor's worker run side by side; the GUI thread gets a short time-out of its own.
//
// Framing, one line each way, ASCII, ended by a line feed (at most 1024 bytes):
//   request  "<id> <OP> <board> <args...>"     reply  "<id> <error>[ <payload>]"
//   CFG  board item             -> int value          TIN  board low high scale options -> floats
//   NAME board                  -> text (rest of line) CFGS board item                  -> text
//   DCFG board port bit dir     -> (none)             DOUT board port bit value        -> (none)
// The id is echoed, so a late reply to an abandoned request is never taken for the current one.
namespace tnDaq
{
// Returns 0, as the library does for a revision it supports.
int declareRevision(float *apRevision);
// anReporting: 0 no printing; anHandling: 0 never stop the process. Returns 0.
int setErrorHandling(int anReporting, int anHandling);

// What was declared; 0 before the first declaration.
float declaredRevision();
// True when errors are only returned (no printing, no stopping), which is what the callers rely on.
bool errorsReturnedOnly();

// Error numbers of this layer.
enum teError : int {
    eNoErrors = 0,
    eBadBoard = 1,       // no board with that number is configured or served
    eNoResponse = 2,     // the board service cannot be reached or did not answer in time
    eBadReply = 3,       // the board's answer could not be understood
    eBadChannel = 4,
    eBadConfigItem = 5,
    eReadFailed = 6,     // the board reported a failed thermocouple reading
    eOutOfRange = 7,     // a reading outside what a thermocouple can measure
    eBadDigitalBit = 8,
    eBitNotOutput = 9,
    eBadArgument = 10,
};

// Values of the calls' arguments that the system uses.
constexpr int ceBoardInfo = 2;       // information type of getConfig / getConfigString
constexpr int ceTempScaleItem = 280; // getConfig: 0 Celsius, 1 Fahrenheit
constexpr int ceMacAddressItem = 364;
constexpr int ceFirmwareItem = 0;
constexpr int ceCelsius = 0;
constexpr int ceFahrenheit = 1;
constexpr int ceWaitForNewData = 0x2000;
constexpr int ceAuxPort = 1;
constexpr int ceDigitalOut = 1;
constexpr int ceBoardNameLength = 64; // buffers of getBoardName and getConfigString
constexpr int ceErrTextLength = 256;  // buffer of getErrMsg

// Where board anBoard is served: "host:port" (a loopback address is expected). An empty or malformed
// address removes the board; false then. Board numbers are 0 to 99.
bool setBoardAddress(int anBoard, const QString &arAddress);
QString boardAddress(int anBoard);
// Longest wait for a connection and for each reply, in ms (default 500: the board service answers within
// milliseconds, so that a silent one is told well within two seconds of the last reading).
void setReplyTimeout(int anMs);
// Longest wait of a whole exchange asked on the GUI thread, in ms (default 40; never above the above).
void setGuiReplyTimeout(int anMs);

int getConfig(int anInfoType, int anBoard, int anDevice, int anItem, int *apValue);
// Channels anLow to anHigh (0 to 7) into apData, in degrees of anScale.
int tInScan(int anBoard, int anLow, int anHigh, int anScale, float *apData, int anOptions);
// apName holds ceBoardNameLength bytes; always terminated.
int getBoardName(int anBoard, char *apName);
// *apLength: the buffer's size in; the text's length out.
int getConfigString(int anInfoType, int anBoard, int anDevice, int anItem, char *apText, int *apLength);
int dConfigBit(int anBoard, int anPortType, int anBit, int anDirection);
int dBitOut(int anBoard, int anPortType, int anBit, int anValue);
// apText holds ceErrTextLength bytes; always terminated. Unknown numbers give "Unknown error %d".
int getErrMsg(int anError, char *apText);
} // namespace tnDaq
