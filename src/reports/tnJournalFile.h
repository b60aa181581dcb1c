#pragma once

#include <QByteArray>
#include <QString>

// Durable appends to the report journal: one write per record, flushed to the device before it counts.
namespace tnJournalFile
{
// Appends arData with a single write and fdatasync. On any failure (open, short or failed write, flush)
// the file is cut back to its length before the call, a file created here is removed again, arError
// names the cause and the answer is false. A journal therefore never ends inside a record.
bool append(const QString &arPath, const QByteArray &arData, QString &arError);

// Keeps a damaged journal usable: a byte-exact copy of the whole file goes to arCopyPath (created, never
// overwritten), then the journal is cut back to its first anKeep bytes (its last whole record), so that
// later appends follow readable records. The copy and the cut are on the device before the answer is
// true; on false (arError says why) the journal is as it was.
bool setAside(const QString &arPath, qint64 anKeep, const QString &arCopyPath, QString &arError);
} // namespace tnJournalFile
