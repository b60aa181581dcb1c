/*
 * Holds the steps a chart goes through to keep a timed log: ask for file and duration, open the
 * file, work out the end, then append stamped rows. Nothing is remembered between calls, so the
 * caller keeps the file and the end time and compares the clock itself. Failures come back as text
 * rather than being shown here.
 */
#include "plots/tnChartLog.h"

#include "core/tnSystem.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLocale>

#include <algorithm>

namespace
{
// A namespace has no tr of its own; this one supplies the translation context.
QString tr(const char *apText)
{
    return QCoreApplication::translate("tnChartLog", apText);
}
} // namespace

bool tnChartLog::ask(QWidget *apParent, const QString &arProposed, QString &arPath, int &arMinutes)
{
    arPath = QFileDialog::getSaveFileName(apParent, tr("Select File to save data to..."), arProposed,
                                          QStringLiteral("csv files (*.csv);; Text file (*.txt)"));
    if (arPath.isEmpty())
        return false;
    // Cancelling this second dialog returns the initial 0, so the log still starts and has no end.
    arMinutes = QInputDialog::getInt(apParent, tr("Log for how long (0 == forever)"), tr("Minutes:"), 0, 0, cnMaxMinutes, 1);
    return true;
}

QFile *tnChartLog::open(QObject *apOwner, const QString &arPath, QString &arFailure)
{
    auto *pFile = new QFile(arPath, apOwner);
    if (pFile->open(QIODevice::WriteOnly | QIODevice::Append))
        return pFile;
    // The error text has to be taken before the file object is deleted.
    arFailure = tr("Unable to open file \"%1\"<br>%2").arg(QDir::toNativeSeparators(arPath), pFile->errorString());
    delete pFile;
    return nullptr;
}

qint64 tnChartLog::endMs(qint64 anNowMs, int anMinutes)
{
    // Timed by the chart's own tick against an end time: no 32-bit millisecond timer to overflow.
    return anMinutes > 0 ? anNowMs + qint64(std::min(anMinutes, cnMaxMinutes)) * 60000 : 0;
}

QString tnChartLog::endText(qint64 anEndMs)
{
    if (anEndMs <= 0)
        return QString();
    return tr(" - End: %1").arg(QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(anEndMs), QStringLiteral("hh:mm:ss a")));
}

QByteArray tnChartLog::timeStamp(qint64 anMs)
{
    // The C locale keeps the stamps the same whatever language the system is set to.
    return QLocale::c().toString(QDateTime::fromMSecsSinceEpoch(anMs), tnSystem::dateTimeFormat()).toUtf8();
}

QString tnChartLog::append(QFile &arFile, const QByteArray &arText)
{
    // A write may only fill QFile's buffer, so a full device can first show in the flush.
    if (arFile.write(arText) == arText.size() && arFile.flush())
        return QString();
    return tr("Unable to write to file \"%1\"<br>%2<br>Logging stopped.")
        .arg(QDir::toNativeSeparators(arFile.fileName()), arFile.errorString());
}
