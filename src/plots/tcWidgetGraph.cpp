/*
 * Builds a page with the plot and a bar for logging scans to a text file. Each scan goes to the
 * plot first and is then appended to the log if one runs. A non-null mpLogFile is what "logging"
 * means, and the browse button's checked state mirrors it, so startLog and stopLog change both
 * together. The file is closed between scans.
 */
#include "plots/tcWidgetGraph.h"

#include "core/tnMessageBoxes.h"
#include "plots/tcPlotWidget.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QTextStream>
#include <QVBoxLayout>

tcWidgetGraph::tcWidgetGraph(QWidget *apParent) : tcTabbedWidget(apParent)
{
    setObjectName(QStringLiteral("tcWidgetGraph"));
    setWindowTitle(tr("Graph"));
    resize(726, 675);
    mpLayout = new QVBoxLayout(this);
    mpLayout->setObjectName(QStringLiteral("verticalLayout"));
    mpGraph = new tcPlotWidget(this);
    mpGraph->setObjectName(QStringLiteral("graph"));
    QSizePolicy cPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Gives the plot the spare height, so the logging bar stays at the height it needs.
    cPolicy.setVerticalStretch(1);
    mpGraph->setSizePolicy(cPolicy);
    mpLayout->addWidget(mpGraph, 1);

    mpLoggingBar = new QGroupBox(this);
    mpLoggingBar->setObjectName(QStringLiteral("groupBoxLogging"));
    mpLoggingBar->setFlat(true);
    auto *pGrid = new QGridLayout(mpLoggingBar);
    pGrid->setObjectName(QStringLiteral("gridLayout"));
    pGrid->setContentsMargins(0, 3, 0, 3);
    mpLogFileEdit = new QLineEdit(mpLoggingBar);
    mpLogFileEdit->setObjectName(QStringLiteral("lineEditLogFile"));
    mpLogFileEdit->setReadOnly(true);
    mpLogFileEdit->setPlaceholderText(tr("<ZAR data log file>"));
    pGrid->addWidget(mpLogFileEdit, 0, 0);
    mpRawData = new QCheckBox(tr("Raw Data"), mpLoggingBar);
    mpRawData->setObjectName(QStringLiteral("checkBoxRawData"));
    pGrid->addWidget(mpRawData, 0, 1);
    mpBrowseLog = new QPushButton(QStringLiteral("..."), mpLoggingBar);
    mpBrowseLog->setObjectName(QStringLiteral("pushButtonBrowseLog"));
    mpBrowseLog->setCheckable(true);
    mpBrowseLog->setMaximumWidth(22);
    pGrid->addWidget(mpBrowseLog, 0, 2);
    mpLayout->addWidget(mpLoggingBar);
    // clicked is sent for user clicks and not for setChecked, so startLog and stopLog can set the
    // button without coming back here.
    connect(mpBrowseLog, &QPushButton::clicked, this, &tcWidgetGraph::browseLogClicked);
}

tcWidgetGraph::~tcWidgetGraph() = default;

// The widget goes below the logging bar, and the layout makes it a child of this page.
void tcWidgetGraph::addWidget(QWidget *apWidget)
{
    mpLayout->addWidget(apWidget);
}

void tcWidgetGraph::setThresholdPoints(const QVector<QPointF> &arPoints)
{
    mpGraph->setThresholdPoints(arPoints);
}

// Hides the bar alone; a log that is running goes on.
void tcWidgetGraph::setExpertMode(bool abExpert)
{
    mpLoggingBar->setVisible(abExpert);
}

void tcWidgetGraph::slot_updateSettings()
{
    mpGraph->updateSettings();
}

// The click has already flipped the button, so abChecked is the new state: true asks for a log,
// false ends the running one.
void tcWidgetGraph::browseLogClicked(bool abChecked)
{
    if (!abChecked) {
        stopLog();
        return;
    }
    // stopLog leaves the path in the field, so the dialog opens at the last file used and at the
    // documents folder the first time.
    const QString cStart = mpLogFileEdit->text().isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : mpLogFileEdit->text();
    const QString cPath = QFileDialog::getSaveFileName(this, tr("Select Log File"), cStart,
                                                       tr("CSV files (*.csv);;Text files (*.txt)"));
    if (cPath.isEmpty()) {
        // No file, no log: the button says so.
        stopLog();
        return;
    }
    startLog(cPath);
}

// Ends a running log first, so after a failure none is active and the button is released. The
// field shows the new path in either case.
bool tcWidgetGraph::startLog(const QString &arPath)
{
    mpLogFileEdit->setText(arPath);
    stopLog();
    auto *pFile = new QFile(arPath, this);
    // Opening right away reports a bad path when the user picks it and not at the first scan.
    // Append mode keeps what the file already holds.
    if (!pFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        const QString cError = pFile->errorString();
        delete pFile;
        tnSystem::warningDialog(tr("Unable to open file \"%1\"<br>%2").arg(QDir::toNativeSeparators(arPath), cError));
        return false;
    }
    // The file exists now; each scan opens, appends and closes it.
    pFile->close();
    mpLogFile = pFile;
    const QSignalBlocker cBlock(mpBrowseLog);
    mpBrowseLog->setChecked(true);
    return true;
}

// The pointer is cleared at once, so isLogging is false immediately, while the file object itself
// is deleted later by the event loop.
void tcWidgetGraph::stopLog()
{
    if (mpLogFile) {
        mpLogFile->deleteLater();
        mpLogFile = nullptr;
    }
    const QSignalBlocker cBlock(mpBrowseLog);
    mpBrowseLog->setChecked(false);
}

void tcWidgetGraph::slot_onChannelUpdate(tpDataZar apData)
{
    mpGraph->onChannelUpdate(apData);
    // A null scan still reaches the plot but is not logged.
    if (mpLogFile && apData)
        appendToLog(*apData);
}

// Writes a scan as a line with time, index, temperature and scaling, then "P" and "A" lines, each
// with a count and its values, and a "D" line if raw data is wanted. Two peaks give "P,2,x1,x2".
void tcWidgetGraph::appendToLog(const tsDataZar &arScan)
{
    QString cText;
    {
        QTextStream cOut(&cText);
        cOut << QDateTime::currentMSecsSinceEpoch() << ',' << arScan.scan_index << ',' << arScan.temperature << ','
             << arScan.scaling << '\n';
        // Counts are bounded by the record, whatever it claims.
        const int nPeaks = arScan.peakCount();
        cOut << "P," << nPeaks;
        for (int i = 0; i < nPeaks; ++i)
            cOut << ',' << arScan.peaks[i];
        cOut << "\nA," << nPeaks;
        for (int i = 0; i < nPeaks; ++i)
            cOut << ',' << arScan.amplitudes[i];
        cOut << '\n';
        // The box is read for each scan, so changing it takes effect within a running log.
        if (mpRawData->isChecked()) {
            const int nSamples = arScan.sampleCount();
            cOut << "D," << nSamples;
            for (int i = 0; i < nSamples; ++i)
                cOut << ',' << arScan.samples[i];
            cOut << '\n';
        }
    }
    const QByteArray cBytes = cText.toUtf8();
    QFile &rFile = *mpLogFile;
    // The steps stop at the first failure. flush() is part of the test because write() may just
    // fill a buffer, and a full disk would otherwise show up in close(), whose outcome is not
    // checked.
    const bool bOk = rFile.open(QIODevice::WriteOnly | QIODevice::Append) && rFile.write(cBytes) == cBytes.size() &&
                     rFile.flush();
    // Read before close(), which can reset the error text.
    const QString cError = rFile.errorString();
    rFile.close();
    if (!bOk) {
        // A log that silently loses scans is worse than none: stop, release the button and say so.
        const QString cPath = QDir::toNativeSeparators(rFile.fileName());
        // rFile must not be used after this call, as its object is now due for deletion; the path
        // was copied for the message.
        stopLog();
        tnSystem::warningDialog(tr("Unable to write to file \"%1\"<br>%2<br>Gauge scan logging stopped.").arg(cPath, cError));
    }
}

bool tcWidgetGraph::isLogging() const
{
    return !mpLogFile.isNull();
}
