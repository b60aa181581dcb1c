#pragma once

#include <QByteArray>
#include <QString>

class QFile;
class QObject;
class QWidget;

// The CSV log of the live charts: one file appended to once a tick until it is stopped or its time is up.
// The charts write their own rows; asking, opening, ending and write failures are the same for all of them.
namespace tnChartLog
{
constexpr int cnMaxMinutes = 86400;

// Asks the file (proposing arProposed) and how many minutes to log (0: until stopped). False when the operator
// cancels the file.
bool ask(QWidget *apParent, const QString &arProposed, QString &arPath, int &arMinutes);
// Opens arPath for appending as a child of apOwner; null with the text for the operator in arFailure.
QFile *open(QObject *apOwner, const QString &arPath, QString &arFailure);
// The end of a log of anMinutes started at anNowMs, 0 for none, and its text for the window title.
qint64 endMs(qint64 anNowMs, int anMinutes);
QString endText(qint64 anEndMs);
// A row's time stamp.
QByteArray timeStamp(qint64 anMs);
// Appends and flushes arText: empty, else the text for the operator (the caller stops the log and shows it).
QString append(QFile &arFile, const QByteArray &arText);
} // namespace tnChartLog
