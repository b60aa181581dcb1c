// The main window's About box and text, and window screenshots (from the menu or from another program).
#include "mainwindow/tcMainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSysInfo>
#include <QTextDocument>

#include <qwt_global.h>

#include "camera/tcDeviceRegistry.h"
#include "core/tcLensType.h"
#include "core/tcPlatformData.h"
#include "core/tcReportForm.h"
#include "core/tcSettings.h"
#include "core/tnBuildInfo.h"
#include "core/tnSystem.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"
#include "devices/tcZARInterface.h"
#include "platform/posix/signalpipe.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
// Builds one row of the two-column table. Both cells are inserted as they are, so HTML in them
// takes effect and plain text must be prepared by the caller. The two strings go in with a single
// arg() call, so a "%1" inside the first is not taken for a placeholder.
QString row(const QString &arFirst, const QString &arSecond = QString())
{
    return QStringLiteral("<tr><td>%1</td><td>%2</td></tr>").arg(arFirst, arSecond);
}

// apHeading is the untranslated English text; it is looked up here in the tcMainWindow context, so
// it must match an entry there. Without a controller the whole cell is empty, heading included.
QString controllerCell(const tcTempCtrlInterface *apCtrl, const char *apHeading)
{
    if (!apCtrl)
        return QString();
    return QStringLiteral("<b>%1</b><br>").arg(QCoreApplication::translate("tcMainWindow", apHeading)) +
           apCtrl->infoText();
}
} // namespace

// Collects the text row by row as one HTML table. A missing ZAR, stage or temperature monitor
// keeps its heading with nothing after it, so the text can be built with any of these devices
// absent.
QString tcMainWindow::aboutText() const
{
    // Split at the space into date and time; value() yields an empty string for a missing part
    // instead of failing.
    const QStringList cBuilt = tnSystem::buildTimeText().split(QLatin1Char(' '));
    const QString cBuildDate = cBuilt.value(0);
    const QString cBuildTime = cBuilt.value(1);
    QString cText = QStringLiteral("<table cellspacing=\"10\">");

    const QString cVersion = tnSystem::versionString(true) + QStringLiteral("<br>%1 %2").arg(cBuildDate, cBuildTime);
    // The Qt that runs the program, which may be newer than the one it was built with.
    cText += row(tr("<b>%4 Display</b><br>Version %1<br>Built with <a href=\"https://www.qt.io/\">Qt %2</a> and "
                    "<a href=\"https://qwt.sourceforge.io/\">Qwt %3</a>")
                     .arg(cVersion, QString::fromLatin1(qVersion()), QStringLiteral(QWT_VERSION_STR),
                          QString::fromLatin1(tnSystem::appCaption)),
                 tr("<b>ZAR Instrument</b>") + (mpZar ? mpZar->deviceInfo() : QString()));

    // The camera's text is plain, and HTML would fold its line breaks into spaces.
    QString cCamera = cameraInfoText();
    cCamera.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    cText += row(tr("<b>Camera</b><br>") + cCamera,
                 tr("<b>XY Controller</b><br>") + (mpXYCtrl ? mpXYCtrl->infoText() : QString()));

    // Both the registry and its monitor may be null here.
    const tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
    const tcTempMonitor *pMonitor = pRegistry ? pRegistry->tempMonitor() : nullptr;
    cText += row(tr("<b>Temp Monitor</b><br>") + (pMonitor ? pMonitor->boardInfo() : QString()),
                 controllerCell(tempCtrlOfKind(tnSystem::eTempCtrlLensHolder), "Lens Holder Temperature Controller"));
    // The vial controller shares the cuvette's row, so the cuvette controller alone decides
    // whether the row appears.
    if (const tcTempCtrlInterface *pCuvette = tempCtrlOfKind(tnSystem::eTempCtrlCuvette))
        cText += row(controllerCell(pCuvette, "Cuvette Temperature Controller"),
                     controllerCell(tempCtrlOfKind(tnSystem::eTempCtrlVial), "Vial Temperature Controller"));
    if (mpLighting)
        cText += row(lightingInfoText());
    cText += row(tr("<b>Lens File version:</b><br>"), tcLensType::fileVersion());

    QString cSystem = tr("<b>System</b><br>") + QStringLiteral("%1 bit %2 [%3]")
                                                     .arg(64)
                                                     .arg(QSysInfo::prettyProductName(),
                                                          QSysInfo::currentCpuArchitecture());
    const quint64 nMemory = tcPlatformData::totalPhysicalMemory();
    // Rounds to the nearest whole unit of 2^30 bytes by adding half a unit before the shift:
    // 17000000000 bytes are about 15.8 units and show as 16. A size of 0 leaves the entry out.
    if (nMemory != 0)
        cSystem += tr("<br>RAM: %1 GB").arg((nMemory + (quint64(1) << 29)) >> 30);
    cText += row(cSystem, tr("Build time: %1 %2").arg(cBuildDate, cBuildTime));

    // The C locale keeps both dates below independent of the user's language settings.
    cText += tr("<tr><td>Last Calibration:</td><td>%1</td></tr>")
                 .arg(QLocale::c().toString(tcPlatformData::instance()->calibrationDate(), tnSystem::dateTimeFormat()));
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("instrument"));
    // The key is relative to the group opened above, which must be closed again after reading.
    const QDateTime cVerified = pSettings->dateTimeValue(QStringLiteral("diamVerifyDate"));
    pSettings->endGroup();
    cText += tr("<tr><td>Last Diameter Verify:</td><td>%1</td></tr>")
                 .arg(QLocale::c().toString(cVerified, tnSystem::dateTimeFormat()));
    cText += QStringLiteral("</table>");
    return cText;
}

// The box lives on the stack and exec() blocks until it closes, so the lambdas may hold it by
// reference.
void tcMainWindow::ShowAbout()
{
    QMessageBox cBox;
    cBox.setText(aboutText());
    cBox.setWindowTitle(tr("About %1").arg(QGuiApplication::applicationDisplayName()));
    QPushButton *pModules = cBox.addButton(tr("Module info..."), QMessageBox::ActionRole);
    QPushButton *pCopy = cBox.addButton(tr("Copy to clipboard"), QMessageBox::ActionRole);
    cBox.setDefaultButton(cBox.addButton(QMessageBox::Close));
    // The action buttons would close the box; they act and leave it open.
    pModules->disconnect();
    pCopy->disconnect();
    // Must come after the disconnect() calls, which drop every connection of the button, including
    // this one.
    connect(pModules, &QPushButton::clicked, &cBox, [&cBox]() {
        // The document outlives the form that shows it.
        QTextDocument cDocument;
        cDocument.setHtml(tnSystem::moduleVersionTable());
        tcReportForm cForm(&cBox);
        cForm.SetDocument(&cDocument);
        cForm.SetTitle(tr("Module Info"));
        cForm.exec();
    });
    // text() returns the string that was set, so the clipboard receives the HTML source as plain
    // text.
    connect(pCopy, &QPushButton::clicked, &cBox,
            [&cBox]() { QGuiApplication::clipboard()->setText(cBox.text()); });
    cBox.adjustSize();
    cBox.exec();
}

void tcMainWindow::createScreenshotRequests()
{
    // Another program of the same user asks for a screenshot with SIGUSR1.
    auto *pRequests = new platform::tcSignalPipe(this);
    // Queued, so the window is grabbed from the event loop and not inside the emitting call.
    connect(pRequests, &platform::tcSignalPipe::requested, this, &tcMainWindow::slot_screenshot, Qt::QueuedConnection);
}

// The returned path is dropped; the user learns the outcome from the flashed message.
void tcMainWindow::slot_screenshot()
{
    saveScreenshot();
}

// Returns the full path of the written file, or an empty string on failure. The window is grabbed
// first, so the picture cannot show the message about itself.
QString tcMainWindow::saveScreenshot()
{
    const QPixmap cPicture = grab();
    const QString cFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // The time makes the name: 14:05:09 ends it in 140509.png, so names sort by time.
    const QString cPath = QStringLiteral("%1/%2_%3.png")
                              .arg(cFolder, QStringLiteral("qel"),
                                   QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd_HHmmss")));
    // A second screenshot within the same second replaces the first.
    if (QFile::exists(cPath))
        QFile::remove(cPath);
    // A fresh account may have no desktop folder yet.
    if (!QDir().mkpath(cFolder) || !cPicture.save(cPath)) {
        // Reached when the folder cannot be made, in which case saving is not tried, or when
        // writing the picture fails.
        flashError(tr("Screenshot could not be saved as %1").arg(QDir::toNativeSeparators(cPath)));
        return QString();
    }
    flashMessage(tr("Screenshot saved as %1").arg(QDir::toNativeSeparators(cPath)));
    return cPath;
}
