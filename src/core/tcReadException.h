#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one exception of the system: raised by the report journal's record-header reader on a
// malformed record; the report reader catches it and turns it into its reading error.
class tcReadException : public std::exception
{
public:
    tcReadException(const QString &arMessage, const QString &arFile, int anLine, const QString &arFunction);
    ~tcReadException() override;

    // The message in the local 8-bit encoding; valid while the exception lives.
    const char *what() const noexcept override;
    virtual QString message() const;

    QString sourceFile() const { return mcFile; }
    int line() const { return mnLine; }
    QString function() const { return mcFunction; }

private:
    QByteArray mcLocalMessage;
    QString mcMessage;
    QString mcFile;
    int mnLine;
    QString mcFunction;
};
