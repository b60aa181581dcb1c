/*
 * Talks to data-acquisition boards by sending one text line over a new TCP connection and turning
 * the reply line into a number, readings or text. A board call checks its arguments where it has
 * rules for them, joins them with args and hands the request to exchange, which finds the address,
 * keeps the time limits and matches the reply's id. The caller then parses the payload and fills
 * its output. A board must first be given an address with setBoardAddress, otherwise exchange
 * returns eBadBoard. The address table is guarded by a mutex and the settings are atomics, so
 * calls on different threads may overlap.
 */
#include "platform/daq/tnDaq.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<float> gnRevision{0.0f};
// Both start at 1, so errorsReturnedOnly is false until setErrorHandling(0, 0) has been called.
// The exchanges do not consult them.
std::atomic<int> gnReporting{1};
std::atomic<int> gnHandling{1};

struct tsBoard
{
    QHostAddress mcHost;
    quint16 mnPort = 0;
};

// Guards the board table only. Exchanges run side by side, each on its own connection, so a silent
// board never holds up a caller on another thread.
QMutex gcMutex;
QMap<int, tsBoard> gcBoards;
// Shared by all threads, so exchanges running side by side carry different ids.
std::atomic<quint32> gnNextId{1};
std::atomic<int> gnTimeoutMs{500};
std::atomic<int> gnGuiTimeoutMs{40};

// Without an application object every thread counts as a worker and gets the full time-out.
bool onGuiThread()
{
    const QCoreApplication *pApp = QCoreApplication::instance();
    return pApp && QThread::currentThread() == pApp->thread();
}

// A peer that sends more than this without a line feed gets eBadReply, so it cannot make the
// socket buffer grow until the deadline.
const int cnMaxLine = 1024;
const int cnMaxBoard = 99;
// Thermocouples measure from about -270 to 1800 degrees Celsius; anything beyond is no reading.
const double cdMinReading = -460.0;
// The limits are applied whatever scale was asked for, so they must hold for Fahrenheit too: -270
// Celsius is -454 Fahrenheit and 1800 Celsius is 3272.
const double cdMaxReading = 3300.0;

// Sends "<id> <request>" to the board and returns its error number; arPayload gets the reply's rest.
int exchange(int anBoard, const QByteArray &arRequest, QByteArray &arPayload)
{
    tsBoard sBoard;
    {
        QMutexLocker cLock(&gcMutex);
        const auto cIt = gcBoards.constFind(anBoard);
        if (cIt == gcBoards.constEnd())
            return tnDaq::eBadBoard;
        // Copied so that the lock is gone before the network waits begin; a change of address
        // reaches the next exchange, not this one.
        sBoard = *cIt;
    }
    // The GUI thread gets one short budget for the whole exchange; a worker may wait the full time-out
    // for the connection and again for the reply.
    const bool bGui = onGuiThread();
    // The smaller value wins on the GUI thread: 40 with the defaults, but 20 after
    // setReplyTimeout(20).
    const int nTimeout = bGui ? std::min(gnGuiTimeoutMs.load(), gnTimeoutMs.load()) : gnTimeoutMs.load();
    const QByteArray cId = QByteArray::number(gnNextId.fetch_add(1));

    QTcpSocket cSocket;
    QDeadlineTimer cDeadline(nTimeout);
    cSocket.connectToHost(sBoard.mcHost, sBoard.mnPort);
    if (!cSocket.waitForConnected(int(std::max<qint64>(1, cDeadline.remainingTime()))))
        return tnDaq::eNoResponse;
    // A worker's clock restarts here, so with the default 500 ms it may wait about 1000 ms in all.
    // The GUI thread keeps what is left: 30 ms spent connecting leaves 10 of 40.
    if (!bGui)
        cDeadline.setRemainingTime(nTimeout);
    cSocket.write(cId + ' ' + arRequest + '\n');
    // One wait may send only part of the buffer, hence the loop. Writing and reading share the
    // same deadline.
    while (cSocket.bytesToWrite() > 0) {
        const qint64 nLeft = cDeadline.remainingTime();
        if (nLeft <= 0 || !cSocket.waitForBytesWritten(int(nLeft)))
            return tnDaq::eNoResponse;
    }
    for (;;) {
        // A reply may arrive in pieces. Partial data and skipped old replies do not extend the
        // deadline, so a slow trickle still ends in eNoResponse.
        while (!cSocket.canReadLine()) {
            if (cSocket.bytesAvailable() > cnMaxLine)
                return tnDaq::eBadReply;
            const qint64 nLeft = cDeadline.remainingTime();
            if (nLeft <= 0 || !cSocket.waitForReadyRead(int(nLeft)))
                return tnDaq::eNoResponse;
        }
        QByteArray cLine = cSocket.readLine(cnMaxLine + 1);
        while (cLine.endsWith('\n') || cLine.endsWith('\r'))
            cLine.chop(1);
        const int nFirst = cLine.indexOf(' ');
        if (nFirst <= 0)
            return tnDaq::eBadReply;
        if (cLine.left(nFirst) != cId)
            continue; // the answer to an earlier, abandoned request
        // "17 0 23" splits into id 17, error 0 and payload "23"; "17 0" has no second blank and
        // gives an empty payload.
        const int nSecond = cLine.indexOf(' ', nFirst + 1);
        const QByteArray cError = nSecond < 0 ? cLine.mid(nFirst + 1) : cLine.mid(nFirst + 1, nSecond - nFirst - 1);
        bool bOk = false;
        const int nError = cError.toInt(&bOk);
        if (!bOk || nError < 0)
            return tnDaq::eBadReply;
        arPayload = nSecond < 0 ? QByteArray() : cLine.mid(nSecond + 1);
        cSocket.disconnectFromHost();
        // The board's own number is passed on unchanged, even one that teError does not list.
        return nError;
    }
}

// Joins the values with single blanks: {3, 0, 7} becomes "3 0 7".
QByteArray args(std::initializer_list<int> acValues)
{
    QByteArray cText;
    for (int n : acValues) {
        if (!cText.isEmpty())
            cText += ' ';
        cText += QByteArray::number(n);
    }
    return cText;
}

// Copies a reply text into a caller's buffer of anSize bytes, without control characters, terminated.
int copyText(const QByteArray &arText, char *apBuffer, int anSize)
{
    // anSize must be at least 1, as the terminator is always written; a size of 1 gives an empty
    // text. Skipped characters take no room, and the returned length leaves out the terminator.
    int nLength = 0;
    for (char c : arText) {
        if (nLength >= anSize - 1)
            break;
        // The cast keeps bytes above 0x7f: where char is signed they would be negative and be
        // dropped as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            continue;
        apBuffer[nLength++] = c;
    }
    apBuffer[nLength] = '\0';
    return nLength;
}
} // namespace

int tnDaq::declareRevision(float *apRevision)
{
    if (apRevision)
        gnRevision.store(*apRevision);
    return 0;
}

int tnDaq::setErrorHandling(int anReporting, int anHandling)
{
    gnReporting.store(anReporting);
    gnHandling.store(anHandling);
    return 0;
}

float tnDaq::declaredRevision()
{
    return gnRevision.load();
}

bool tnDaq::errorsReturnedOnly()
{
    return gnReporting.load() == 0 && gnHandling.load() == 0;
}

bool tnDaq::setBoardAddress(int anBoard, const QString &arAddress)
{
    if (anBoard < 0 || anBoard > cnMaxBoard)
        return false;
    QMutexLocker cLock(&gcMutex);
    // The old entry goes before the new text is parsed, so a malformed address leaves the board
    // unconfigured instead of on its former address. A board number out of range changes nothing.
    gcBoards.remove(anBoard);
    // The last colon separates the port, so an IPv6 address may contain colons of its own.
    const int nColon = arAddress.lastIndexOf(QLatin1Char(':'));
    if (nColon <= 0)
        return false;
    tsBoard sBoard;
    // Accepts numeric addresses only; a host name is not looked up and makes the call fail.
    if (!sBoard.mcHost.setAddress(arAddress.left(nColon)))
        return false;
    bool bOk = false;
    const uint nPort = arAddress.mid(nColon + 1).toUInt(&bOk);
    if (!bOk || nPort == 0 || nPort > 65535)
        return false;
    sBoard.mnPort = quint16(nPort);
    gcBoards.insert(anBoard, sBoard);
    return true;
}

QString tnDaq::boardAddress(int anBoard)
{
    QMutexLocker cLock(&gcMutex);
    const auto cIt = gcBoards.constFind(anBoard);
    if (cIt == gcBoards.constEnd())
        return QString();
    return QStringLiteral("%1:%2").arg(cIt->mcHost.toString()).arg(cIt->mnPort);
}

void tnDaq::setReplyTimeout(int anMs)
{
    // Kept at 1 or more because a QDeadlineTimer made with -1 would never expire.
    gnTimeoutMs.store(qMax(1, anMs));
}

void tnDaq::setGuiReplyTimeout(int anMs)
{
    gnGuiTimeoutMs.store(qMax(1, anMs));
}

int tnDaq::getConfig(int anInfoType, int anBoard, int anDevice, int anItem, int *apValue)
{
    // Wrong arguments are refused before any connection is made, and *apValue is written only on
    // success.
    if (!apValue || anInfoType != ceBoardInfo || anDevice != 0)
        return eBadArgument;
    QByteArray cPayload;
    const int nError = exchange(anBoard, "CFG " + args({anBoard, anItem}), cPayload);
    if (nError != eNoErrors)
        return nError;
    bool bOk = false;
    const int nValue = cPayload.trimmed().toInt(&bOk);
    if (!bOk)
        return eBadReply;
    *apValue = nValue;
    return eNoErrors;
}

int tnDaq::tInScan(int anBoard, int anLow, int anHigh, int anScale, float *apData, int anOptions)
{
    // A channel outside 0 to 7 gives eBadChannel, even if apData is null as well; a null buffer or
    // a reversed range such as 5 to 2 gives eBadArgument.
    if (!apData || anLow < 0 || anHigh > 7 || anLow > anHigh)
        return anLow < 0 || anHigh > 7 ? eBadChannel : eBadArgument;
    QByteArray cPayload;
    const int nError = exchange(anBoard, "TIN " + args({anBoard, anLow, anHigh, anScale, anOptions}), cPayload);
    if (nError != eNoErrors)
        return nError;
    const QList<QByteArray> cValues = cPayload.simplified().split(' ');
    const int nCount = anHigh - anLow + 1;
    // Values are matched to channels by position, so the number must fit exactly: channels 2 to 4
    // need three, and the first goes to apData[0].
    if (cValues.size() != nCount)
        return eBadReply;
    // Collected here first so that a bad value late in the reply leaves apData untouched. Eight
    // places suffice for channels 0 to 7.
    float aValues[8];
    for (int n = 0; n < nCount; ++n) {
        bool bOk = false;
        const double dValue = cValues.at(n).toDouble(&bOk);
        // NaN must be caught here, since both range comparisons below would be false for it.
        if (!bOk || !std::isfinite(dValue))
            return eBadReply;
        if (dValue < cdMinReading || dValue > cdMaxReading)
            return eOutOfRange;
        aValues[n] = float(dValue);
    }
    std::memcpy(apData, aValues, sizeof(float) * size_t(nCount));
    return eNoErrors;
}

int tnDaq::getBoardName(int anBoard, char *apName)
{
    if (!apName)
        return eBadArgument;
    // Emptied first, so the caller finds a terminated text even when the exchange fails.
    apName[0] = '\0';
    QByteArray cPayload;
    const int nError = exchange(anBoard, "NAME " + args({anBoard}), cPayload);
    if (nError != eNoErrors)
        return nError;
    copyText(cPayload, apName, ceBoardNameLength);
    return eNoErrors;
}

int tnDaq::getConfigString(int anInfoType, int anBoard, int anDevice, int anItem, char *apText, int *apLength)
{
    // A positive size guarantees room for the terminator. On failure *apLength still holds the
    // buffer's size, not a text length.
    if (!apText || !apLength || *apLength <= 0 || anInfoType != ceBoardInfo || anDevice != 0)
        return eBadArgument;
    apText[0] = '\0';
    QByteArray cPayload;
    const int nError = exchange(anBoard, "CFGS " + args({anBoard, anItem}), cPayload);
    if (nError != eNoErrors)
        return nError;
    *apLength = copyText(cPayload, apText, *apLength);
    return eNoErrors;
}

// Port, bit and direction are not checked here; the board judges them and its error number is
// returned. A payload is ignored.
int tnDaq::dConfigBit(int anBoard, int anPortType, int anBit, int anDirection)
{
    QByteArray cPayload;
    return exchange(anBoard, "DCFG " + args({anBoard, anPortType, anBit, anDirection}), cPayload);
}

int tnDaq::dBitOut(int anBoard, int anPortType, int anBit, int anValue)
{
    QByteArray cPayload;
    return exchange(anBoard, "DOUT " + args({anBoard, anPortType, anBit, anValue}), cPayload);
}

int tnDaq::getErrMsg(int anError, char *apText)
{
    if (!apText)
        return eBadArgument;
    const char *pText = nullptr;
    switch (anError) {
    case eNoErrors: pText = "No error has occurred."; break;
    case eBadBoard: pText = "Invalid board number."; break;
    case eNoResponse: pText = "Board is not responding."; break;
    case eBadReply: pText = "Board reply could not be understood."; break;
    case eBadChannel: pText = "Invalid channel number."; break;
    case eBadConfigItem: pText = "Invalid configuration item."; break;
    case eReadFailed: pText = "Thermocouple reading failed (open or shorted sensor)."; break;
    case eOutOfRange: pText = "Reading out of the thermocouple's range."; break;
    case eBadDigitalBit: pText = "Invalid digital port or bit."; break;
    case eBitNotOutput: pText = "Digital bit is not configured for output."; break;
    case eBadArgument: pText = "Invalid argument."; break;
    default: break;
    }
    // A board may send numbers outside the list: 42 gives "Unknown error 42".
    if (pText)
        std::snprintf(apText, ceErrTextLength, "%s", pText);
    else
        std::snprintf(apText, ceErrTextLength, "Unknown error %d", anError);
    return eNoErrors;
}
