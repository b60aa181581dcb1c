/*
 * Keeps the measurements of one lens: it numbers and names new ones, holds their average in the
 * lens's own record, and journals the lens type by name, which a read looks up again through
 * tcPlatformData.
 */
#include "reports/tcReportLens.h"

#include <QDataStream>

#include "core/tcPlatformData.h"
#include "core/tnDataStream.h"
#include "reports/tcReportMeasurement.h"

tcReportLens::tcReportLens() : tcReportItem(eLens)
{
}

void tcReportLens::addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement, const QString &arOperator)
{
    if (!apMeasurement)
        return;
    const int n = childCount();
    // The index counts from 0 and the name from 1, so the third measurement gets index 2 and the
    // name MEAS3, whatever name it came with.
    apMeasurement->measurement().mnIndex = n;
    apMeasurement->setOperatorName(arOperator);
    apMeasurement->setName(QStringLiteral("MEAS%1").arg(n + 1));
    attachChild(std::move(apMeasurement));
    update();
}

QString tcReportLens::description() const
{
    return QStringLiteral("Lens %1 - %2 children").arg(name()).arg(childCount());
}

void tcReportLens::update()
{
    averageChildren();
}

void tcReportLens::write(QDataStream &arStream)
{
    tcReportItem::write(arStream);
    arStream << snVersion << (mpLensType ? mpLensType->name() : QString(QLatin1String("")));
}

void tcReportLens::read(QDataStream &arStream)
{
    tcReportItem::read(arStream);
    quint32 nVersion = 0;
    QString cLensType;
    arStream >> nVersion;
    // A short read leaves the lens type as it was.
    if (arStream.status() != QDataStream::Ok || !tnDataStream::readString(arStream, cLensType))
        return;
    mpLensType = cLensType.isEmpty() ? tpLensType() : tcPlatformData::instance()->findLensType(cLensType);
}
