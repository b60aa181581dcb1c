/*
 * Sends each complete line back unchanged, or a fixed huge number under the OutOfRange fault.
 */
#include "sim/lib/tcSimEchoEndpoint.h"

void tcSimEchoEndpoint::handle(const QByteArray &arData)
{
    for (const QByteArray &rLine : takeFrames(arData, '\n')) {
        if (fault() == teFault::OutOfRange)
            reply(QByteArray("9.99e+99\n"));
        else
            reply(rLine);
    }
}
