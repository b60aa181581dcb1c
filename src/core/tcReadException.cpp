/*
 * Keeps the message twice, as text for message() and as local 8-bit bytes made at construction, so
 * what() converts nothing and its pointer stays valid.
 */
#include "core/tcReadException.h"

tcReadException::tcReadException(const QString &arMessage, const QString &arFile, int anLine,
                                 const QString &arFunction)
    : mcLocalMessage(arMessage.toLocal8Bit()), mcMessage(arMessage), mcFile(arFile), mnLine(anLine),
      mcFunction(arFunction)
{
}

tcReadException::~tcReadException() = default;

const char *tcReadException::what() const noexcept
{
    return mcLocalMessage.constData();
}

QString tcReadException::message() const
{
    return mcMessage;
}
