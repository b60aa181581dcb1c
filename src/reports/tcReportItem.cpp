/*
 * Implements the tree node behind a report: ownership and search of children, averaging of results
 * from the bottom up, and the common part of a journal record. A write emits the header, the
 * shared fields and the measurement. A read starts after the header, because the type found there
 * decides which object has to be created first. Subclasses such as the lens add their own fields
 * behind the base part, so their read and write call the base version first. A stream has to go
 * through prepareStream before either direction.
 */
#include "reports/tcReportItem.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

#include "core/tcReadException.h"
#include "core/tnDataStream.h"

namespace
{
// Without a device the offset is given as 0, so building an error message does not dereference
// null.
qint64 streamPos(QDataStream &arStream)
{
    return arStream.device() ? arStream.device()->pos() : 0;
}

// Callers have filled %1 already, so the offset goes into the remaining %2. It is the position
// after the field was read: a wrong magic number in the first four bytes is reported at offset 4.
[[noreturn]] void fail(QDataStream &arStream, const QString &arMessage, int anLine, const char *apFunction)
{
    arStream.setStatus(QDataStream::ReadCorruptData);
    throw tcReadException(arMessage.arg(streamPos(arStream)), QStringLiteral(__FILE__), anLine,
                          QString::fromLatin1(apFunction));
}

// Pads with zeros to the eight digits of a 32-bit value: 0x2112 becomes 00002112.
QString hex8(quint32 anValue)
{
    return QStringLiteral("%1").arg(anValue, 8, 16, QLatin1Char('0'));
}
} // namespace

void tcReportItem::prepareStream(QDataStream &arStream)
{
    // QDataStream otherwise follows the newest format of the Qt in use, and types such as
    // QDateTime are encoded differently between formats. Without the fixed version, a build with
    // another Qt could not read existing journals.
    arStream.setVersion(snDSVersion);
    arStream.setByteOrder(QDataStream::BigEndian);
    arStream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

void tcReportItem::tsHeader::write(QDataStream &arStream) const
{
    // Four 32-bit fields make up the 16 bytes; read takes them in this same order.
    arStream << mnMagic << mnDSVersion << mnHdrVersion << meType;
}

void tcReportItem::tsHeader::read(QDataStream &arStream)
{
    arStream >> mnMagic;
    // The status is tested with the value, so a header that is cut short fails in the same way as
    // one with wrong content.
    if (arStream.status() != QDataStream::Ok || mnMagic != snMagic)
        fail(arStream, QStringLiteral("Bad Magic Number [0x%1] at offset %2").arg(hex8(mnMagic)), __LINE__, Q_FUNC_INFO);
    arStream >> mnDSVersion;
    if (arStream.status() != QDataStream::Ok || mnDSVersion != snDSVersion)
        fail(arStream, QStringLiteral("Bad DS Version [%1] at offset %2").arg(mnDSVersion), __LINE__, Q_FUNC_INFO);
    arStream >> mnHdrVersion;
    // Older header versions pass and newer ones are rejected, whereas the magic number and the
    // stream version must match exactly.
    if (arStream.status() != QDataStream::Ok || mnHdrVersion > snHdrVersion)
        fail(arStream, QStringLiteral("Bad Magic Number [0x%1] at offset %2").arg(hex8(mnHdrVersion)), __LINE__,
             Q_FUNC_INFO);
    arStream >> meType;
    // Accepts eReport (1) to eText (6); eNoItem, the value a header starts with, is refused.
    if (arStream.status() != QDataStream::Ok || meType < 1 || meType > 6)
        fail(arStream, QStringLiteral("Bad Magic Number [%1] at offset %2").arg(meType), __LINE__, Q_FUNC_INFO);
}

// A new item gets a fresh identifier. read overwrites it with the one in the journal, so that the
// parent identifiers of later records still match.
tcReportItem::tcReportItem(qint32 aeType) : meType(aeType), mcUuid(QUuid::createUuid()), mcRecord(tcMeasurement::eNone)
{
}

// Children go first, each through its own virtual destructor (unique_ptr), then the fields.
tcReportItem::~tcReportItem()
{
    mvChildren.clear();
}

QString tcReportItem::typeName(qint32 aeType)
{
    switch (aeType) {
    case eNoItem:
        return QStringLiteral("no item");
    case eReport:
        return QStringLiteral("Report");
    case eGroup:
        return QStringLiteral("Group");
    case eLens:
        return QStringLiteral("Lens");
    case eMeasurement:
        return QStringLiteral("Measurement");
    case eComment:
        return QStringLiteral("Comment");
    case eText:
        return QStringLiteral("Text Block");
    default:
        return QStringLiteral("ERROR! unknown type %1").arg(aeType);
    }
}

tcReportItem *tcReportItem::child(int anIndex) const
{
    if (anIndex < 0 || anIndex >= childCount())
        return nullptr;
    return mvChildren[size_t(anIndex)].get();
}

int tcReportItem::indexOf(const tcReportItem *apItem) const
{
    if (!apItem)
        return -1;
    // The tree model asks an item for its own row.
    if (apItem == this && mpParent)
        return mpParent->indexOf(this);
    // Only direct children are compared. A root asked for its own row also gets here and ends with
    // -1.
    for (size_t i = 0; i < mvChildren.size(); ++i)
        if (mvChildren[i].get() == apItem)
            return int(i);
    return -1;
}

// Searches depth first and starts with the item itself, so a call on the root can return the root.
tcReportItem *tcReportItem::findItem(const QUuid &arUuid)
{
    if (mcUuid == arUuid)
        return this;
    for (const auto &rChild : mvChildren)
        if (tcReportItem *pFound = rChild->findItem(arUuid))
            return pFound;
    return nullptr;
}

std::unique_ptr<tcReportItem> tcReportItem::detachChild(tcReportItem *apChild)
{
    for (auto it = mvChildren.begin(); it != mvChildren.end(); ++it) {
        if (it->get() == apChild) {
            // Ownership moves out before the erase, which would otherwise destroy the child along
            // with its slot.
            std::unique_ptr<tcReportItem> pChild = std::move(*it);
            mvChildren.erase(it);
            pChild->mpParent = nullptr;
            return pChild;
        }
    }
    return nullptr;
}

void tcReportItem::attachChild(std::unique_ptr<tcReportItem> apChild)
{
    if (!apChild)
        return;
    apChild->mpParent = this;
    // The pointer serves the tree in memory, the identifier the journal, where it is the only link
    // to the parent. An item therefore has to be attached before it is written.
    apChild->mcParentUuid = mcUuid;
    mvChildren.push_back(std::move(apChild));
}

// Stable, so that names that compare equal keep their order; a merge sort also stays in bounds with
// comparisons that are not a strict weak order.
void tcReportItem::sortChildren(const tfLessThan &afLessThan)
{
    std::stable_sort(mvChildren.begin(), mvChildren.end(),
                     [&afLessThan](const std::unique_ptr<tcReportItem> &a, const std::unique_ptr<tcReportItem> &b) {
                         return afLessThan(a.get(), b.get());
                     });
}

// Children without a result (status 0: a lens without measurements) are left out, so an item without
// results keeps status 0 and zero values instead of averages of nothing.
void tcReportItem::averageChildren()
{
    double nCT = 0.0, nPSag = 0.0, nOOR = 0.0, nBCE = 0.0, nEdgeFlat = 0.0, nDiameter = 0.0;
    QMap<int, double> vTemps;
    QMap<int, int> vTempCounts;
    int n = 0;
    for (const auto &rChild : mvChildren) {
        // Updating the child first makes its record current before it is summed. Each child then
        // weighs the same, however many measurements are under it: a lens at 10 with one
        // measurement and a lens at 20 with three average to 15.
        rChild->update();
        const tcMeasurement &rRecord = rChild->mcRecord;
        if (rRecord.meStatus == 0)
            continue;
        ++n;
        nCT += rRecord.mnLensCT;
        nPSag += rRecord.mnPSag;
        nOOR += rRecord.mnOOR;
        nBCE += rRecord.mnBCE;
        nEdgeFlat += rRecord.mnEdgeFlat;
        nDiameter += rRecord.getLensDiameter(0);
        for (auto it = rRecord.mvTempValues.constBegin(); it != rRecord.mvTempValues.constEnd(); ++it) {
            // QMap's operator[] starts an unknown channel at zero, so sums and counts need no
            // preparation.
            vTemps[it.key()] += it.value();
            ++vTempCounts[it.key()];
        }
    }
    // The old averages have to be cleared: an item whose only measured child was detached would
    // otherwise keep showing that child's result.
    if (n == 0) {
        mcRecord.mnLensCT = mcRecord.mnPSag = mcRecord.mnOOR = mcRecord.mnBCE = mcRecord.mnEdgeFlat = 0.0;
        mcRecord.mvLensDiameters.clear();
        mcRecord.mvTempValues.clear();
        mcRecord.meStatus = 0;
        return;
    }
    const double nCount = double(n);
    mcRecord.mnLensCT = nCT / nCount;
    mcRecord.mnPSag = nPSag / nCount;
    mcRecord.mnOOR = nOOR / nCount;
    mcRecord.mnBCE = nBCE / nCount;
    mcRecord.mnEdgeFlat = nEdgeFlat / nCount;
    mcRecord.mvLensDiameters = {nDiameter / nCount};
    // A channel missing in some children is not known there: it averages over the children that read it.
    for (auto it = vTemps.begin(); it != vTemps.end(); ++it)
        it.value() /= double(vTempCounts.value(it.key()));
    // For example, a channel read as 20 and 22 by two of three children becomes 42 / 2 = 21, not
    // 42 / 3 = 14.
    mcRecord.mvTempValues = vTemps;
    mcRecord.meStatus = 1;
}

// Gives one value per direct child in tree order, including children without a result, which
// averageChildren leaves out.
QVector<double> tcReportItem::childValues(const tfValue &afValue) const
{
    QVector<double> vValues;
    vValues.reserve(childCount());
    for (const auto &rChild : mvChildren)
        vValues.append(afValue(rChild.get()));
    return vValues;
}

QString tcReportItem::dumpTree(int anDepth) const
{
    QString cText(anDepth, QLatin1Char('\t'));
    if (mvChildren.empty()) {
        cText += QStringLiteral("%1 has no children.\n").arg(mcName);
    } else {
        cText += QStringLiteral("%1 has %2 %3...\n")
                     .arg(mcName)
                     .arg(mvChildren.size())
                     .arg(mvChildren.size() > 1 ? QStringLiteral("children") : QStringLiteral("child"));
        for (const auto &rChild : mvChildren) {
            cText += QString(anDepth + 1, QLatin1Char('\t'));
            cText += QStringLiteral("%1 %2\n").arg(typeName(rChild->meType), rChild->mcName);
            cText += rChild->dumpTree(anDepth + 1);
        }
    }
    cText += QLatin1Char('\n');
    return cText;
}

// The base version only passes the call down and leaves the item's own record alone, so a
// measurement keeps its values.
void tcReportItem::update()
{
    for (const auto &rChild : mvChildren)
        rChild->update();
}

void tcReportItem::write(QDataStream &arStream)
{
    mcTimestamp = QDateTime::currentDateTime();
    tsHeader cHeader;
    cHeader.meType = meType;
    cHeader.write(arStream);
    // read depends on this exact order. A further field needs a higher snCmnVersion and a version
    // test in read, like the one for the flags.
    arStream << snCmnVersion << mcUuid << mcParentUuid << mcName << mcComment << mcTimestamp << mcOperator << mnFlags;
    arStream << mcRecord;
}

void tcReportItem::read(QDataStream &arStream)
{
    quint32 nVersion = 0;
    arStream >> nVersion >> mcUuid >> mcParentUuid;
    if (!tnDataStream::readString(arStream, mcName) || !tnDataStream::readString(arStream, mcComment))
        return;
    if (!tnDataStream::readDateTime(arStream, mcTimestamp) || !tnDataStream::readString(arStream, mcOperator))
        return;
    // Records of a lower version hold no flags; reading them anyway would swallow the first bytes
    // of the measurement that follows.
    if (nVersion >= snCmnVersion)
        arStream >> mnFlags;
    if (arStream.status() != QDataStream::Ok)
        return;
    arStream >> mcRecord;
}
