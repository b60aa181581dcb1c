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
} // namespace tnJournalFile
