/*
 * Keeps the lenses of a group with the lens type and saline data they share, and streams the
 * group's own fields. addLens() hands the group's type on to each lens it takes in. write() and
 * read() must keep the same field order, after the base item's data.
 */
#include "reports/tcReportGroup.h"

#include <QDataStream>

#include "core/tcPlatformData.h"
#include "core/tnDataStream.h"
#include "core/tnSystem.h"
#include "reports/tcReportLens.h"

tcReportGroup::tcReportGroup() : tcReportItem(eGroup)
{
}

tcReportGroup::tcReportGroup(const QString &arName, const QString &arComment, const QString &arSalineLot,
                             const QDate &arSalineExpiry, const tpLensType &apLensType)
    : tcReportItem(eGroup), mpLensType(apLensType), mcSalineLot(arSalineLot), mcSalineExpiry(arSalineExpiry)
{
    setName(arName);
    setComment(arComment);
}

// Takes ownership of the lens; null is ignored. The group's lens type and the given operator
// replace what the lens carried.
void tcReportGroup::addLens(std::unique_ptr<tcReportLens> apLens, const QString &arOperator)
{
    if (!apLens)
        return;
    apLens->setLensType(mpLensType);
    apLens->setOperatorName(arOperator);
    attachChild(std::move(apLens));
    sortChildren([](const tcReportItem *a, const tcReportItem *b) { return tnSystem::versionLessThan(a->name(), b->name()); });
}

// Exact, case-sensitive match; the first hit wins, and null means none. The cast relies on the
// children being lenses, which is what addLens() attaches.
tcReportLens *tcReportGroup::findLensByName(const QString &arName) const
{
    for (int i = 0; i < childCount(); ++i)
        if (child(i)->name() == arName)
            return static_cast<tcReportLens *>(child(i));
    return nullptr;
}

QString tcReportGroup::description() const
{
    return QStringLiteral("Group %1 - %2 children").arg(name()).arg(childCount());
}

void tcReportGroup::update()
{
    tcReportItem::update();
    sortChildren([](const tcReportItem *a, const tcReportItem *b) { return a->name() < b->name(); });
}

void tcReportGroup::write(QDataStream &arStream)
{
    tcReportItem::write(arStream);
    // A missing lens type is written as an empty name, which read() turns back into no type.
    arStream << snVersion << (mpLensType ? mpLensType->name() : QString(QLatin1String(""))) << mcSalineLot
             << mcSalineExpiry;
}

void tcReportGroup::read(QDataStream &arStream)
{
    tcReportItem::read(arStream);
    quint32 nVersion = 0;
    QString cLensType;
    arStream >> nVersion;
    // A failed read returns before the lens type is looked up, so mpLensType and mcMissingLensType
    // keep their earlier values; the caller sees the failure in the stream's status.
    if (arStream.status() != QDataStream::Ok || !tnDataStream::readString(arStream, cLensType) ||
        !tnDataStream::readString(arStream, mcSalineLot))
        return;
    arStream >> mcSalineExpiry;
    if (arStream.status() != QDataStream::Ok)
        return;
    // An empty name is a group without lens type. One the installation lacks is kept by name for whoever
    // asked for the read to tell the operator, once for the whole journal.
    mpLensType = cLensType.isEmpty() ? tpLensType() : tcPlatformData::instance()->findLensType(cLensType);
    mcMissingLensType = mpLensType ? QString() : cLensType;
}
