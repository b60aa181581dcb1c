#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>

#include "core/tcMeasurement.h"

class QDataStream;

// One node of a report's tree: report, group, lens or measurement (comment and text records exist only in the
// journal). A node owns its children; nodes are only ever attached, never detached. GUI thread only.
class tcReportItem
{
public:
    enum teType : qint32
    {
        eNoItem = 0,
        eReport = 1,
        eGroup = 2,
        eLens = 3,
        eMeasurement = 4,
        eComment = 5,
        eText = 6
    };

    static constexpr quint32 snMagic = 0x67122112;
    static constexpr qint32 snDSVersion = 17; // QDataStream::Qt_5_6
    static constexpr quint32 snHdrVersion = 0x01000000;
    static constexpr quint32 snCmnVersion = 0x01000001;

    // Journal streams: version 17, big-endian, 64-bit doubles.
    static void prepareStream(QDataStream &arStream);

    // The 16-byte header in front of every journal record.
    struct tsHeader
    {
        quint32 mnMagic = snMagic;
        qint32 mnDSVersion = snDSVersion;
        quint32 mnHdrVersion = snHdrVersion;
        qint32 meType = 0;

        void write(QDataStream &arStream) const;
        // Throws tcReadException, with the stream's status set to ReadCorruptData, at the first bad field.
        void read(QDataStream &arStream);
    };

    typedef std::function<bool(const tcReportItem *, const tcReportItem *)> tfLessThan;
    typedef std::function<double(const tcReportItem *)> tfValue;

    explicit tcReportItem(qint32 aeType);
    virtual ~tcReportItem();
    tcReportItem(const tcReportItem &) = delete;
    tcReportItem &operator=(const tcReportItem &) = delete;

    static QString typeName(qint32 aeType);

    qint32 type() const { return meType; }
    QUuid uuid() const { return mcUuid; }
    QUuid parentUuid() const { return mcParentUuid; }
    QString name() const { return mcName; }
    QString comment() const { return mcComment; }
    QDateTime timestamp() const { return mcTimestamp; }
    QString operatorName() const { return mcOperator; }
    qint32 flags() const { return mnFlags; }
    tcMeasurement &measurement() { return mcRecord; }
    const tcMeasurement &measurement() const { return mcRecord; }

    void setName(const QString &arName) { mcName = arName; }
    void setComment(const QString &arComment) { mcComment = arComment; }
    void setOperatorName(const QString &arName) { mcOperator = arName; }
    void setParentUuid(const QUuid &arUuid) { mcParentUuid = arUuid; }
    void addFlags(qint32 anFlags) { mnFlags |= anFlags; }

    tcReportItem *parent() const { return mpParent; }
    int childCount() const { return int(mvChildren.size()); }
    tcReportItem *child(int anIndex) const;
    int indexOf(const tcReportItem *apItem) const;
    tcReportItem *findItem(const QUuid &arUuid);
    void attachChild(std::unique_ptr<tcReportItem> apChild);
    // Takes a child out again (an addition whose journal record could not be written); null when absent.
    std::unique_ptr<tcReportItem> detachChild(tcReportItem *apChild);
    void sortChildren(const tfLessThan &afLessThan);
    void averageChildren();
    QVector<double> childValues(const tfValue &afValue) const;
    QString dumpTree(int anDepth) const;

    virtual QString description() const = 0;
    virtual void update();
    // Appends the item's whole record; the item's time stamp becomes the time of writing.
    virtual void write(QDataStream &arStream);
    // Reads the record's body (everything after the header). The stream's status tells whether it was whole.
    virtual void read(QDataStream &arStream);

protected:
    // Children as the concrete type of a subclass that knows them.
    template <typename T>
    QList<T *> childrenAs() const
    {
        QList<T *> lItems;
        lItems.reserve(int(mvChildren.size()));
        for (const auto &rChild : mvChildren)
            lItems.append(static_cast<T *>(rChild.get()));
        return lItems;
    }

private:
    qint32 meType;
    QUuid mcUuid;
    QUuid mcParentUuid;
    QString mcName;
    QString mcComment;
    QDateTime mcTimestamp;
    QString mcOperator;
    qint32 mnFlags = 0;
    tcMeasurement mcRecord;
    tcReportItem *mpParent = nullptr;
    std::vector<std::unique_ptr<tcReportItem>> mvChildren;
};
