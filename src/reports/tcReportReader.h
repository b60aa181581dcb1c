#pragma once

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <memory>

#include "core/tcDebugSource.h"
#include "reports/tcReportVisitor.h"

class tcReportItem;
class tcWorkRequest;

// Reads a report journal back into a tree. One reader reads one file once; it keeps the file open until
// it is destroyed.
class tcReportReader : public tcReportVisitor, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcReportReader(tcWorkRequest *apRoot, QObject *apParent = nullptr);
    ~tcReportReader() override;

    // The file position when the whole file was read; 0 when it cannot be opened; -1 when it is not a
    // journal; otherwise minus the offset of the first record that is incomplete or damaged, every record
    // before it being in the tree. A record that has no place in the tree (its parent is not in the report)
    // is such damage. An empty name reads the root's own journal. A record of an item already read (the same
    // identifier) is left out with an error() naming its offset, and reading goes on.
    qint64 readRIzE4(const QString &arFileName = QString());
    qint64 fileSize() const;

    // The next record as a new item; null for a report record. Throws tcReadException on a bad header.
    std::unique_ptr<tcReportItem> readItem(QDataStream &arStream);

private:
    // False when the record has no place in the tree (it is not placed).
    bool place(std::unique_ptr<tcReportItem> apItem);
    qint64 stopAt(qint64 anOffset, const QString &arWhy);
    // A record left out while reading goes on.
    void refuseAt(qint64 anOffset, const QString &arWhy);
    void report(const QString &arText);

    tcWorkRequest *mpRoot; // not owned
    std::unique_ptr<QFile> mpFile;
    // The journal is read from memory: size checks of every count stay cheap.
    QByteArray mcContent;
    QBuffer mcBuffer;
    QDataStream mcStream;
    tcReportItem *mpCurrent = nullptr;
    QSet<QUuid> mcSeen; // the root and every item placed so far
};
