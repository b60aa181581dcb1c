// rize4-commission: calibrates the simulated instrument's installation once, with the application's own
// calibration code against the running simulator (see tcCommissioning.h). Used by ./run.sh.
#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <memory>

#include "commission/tcCommissioning.h"
#include "commission/tcSimControlClient.h"
#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "mainwindow/tcMainWindow.h"
#include "vision/tcMilApplication.h"

namespace
{
// Pool tasks read the camera calibration that the platform data's shutdown deletes.
constexpr int cnPoolWaitMs = 5000;

QTextStream &out()
{
    static QTextStream sOut(stdout);
    return sOut;
}

void say(const QString &arText)
{
    // Qt::endl flushes, so each message appears at once, also when the output goes to a pipe.
    out() << "rize4-commission: " << arText << Qt::endl;
}

// Nobody sits at this window: every box is told on the terminal and answered with its default.
class tcTellingPresenter : public tnSystem::tcMessageBoxPresenter
{
public:
    void present(QMessageBox &arBox) override
    {
        say(QStringLiteral("notice: %1").arg(arBox.text().replace(QLatin1String("<br>"), QLatin1String(" "))));
        // Queued before exec(), so it fires once the box's own event loop runs. A box with a Yes
        // button gets Yes; any other is closed with the result Ok, whichever buttons it has. With
        // the box as context, the call is dropped if the box is destroyed first.
        QTimer::singleShot(0, &arBox, [&arBox] {
            if (QAbstractButton *pYes = arBox.button(QMessageBox::Yes))
                pYes->click();
            else
                arBox.done(QMessageBox::Ok);
        });
        // Blocks until the queued answer closes the box, so the caller finds the result set when
        // present() returns.
        arBox.exec();
    }
};
} // namespace

// Exits with 0 when the installation is calibrated, now or already, with 1 when sim.json is
// unusable or connecting or calibrating fails, and with 2 when the number of folders is wrong.
int main(int argc, char *argv[])
{
    // The window works unseen: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication cApp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rize4-commission"));
    QCommandLineParser cParser;
    cParser.setApplicationDescription(
        QStringLiteral("Calibrates the installation that rize4-sim --ini-dir DIR wrote, against the running simulator, "
                       "unless it is calibrated already. Progress goes to standard output."));
    cParser.addHelpOption();
    cParser.addPositionalArgument(QStringLiteral("dir"), QStringLiteral("the simulator's settings folder (holds sim.json)"));
    cParser.process(cApp);
    if (cParser.positionalArguments().size() != 1) {
        say(QStringLiteral("one settings folder expected"));
        return 2;
    }

    QFile cState(QDir(cParser.positionalArguments().first()).absoluteFilePath(QStringLiteral("sim.json")));
    // A missing, unreadable or malformed file gives an empty object, hence an empty path and port
    // 0, and the one check below catches them all.
    const QJsonObject cSim = cState.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(cState.readAll()).object() : QJsonObject();
    const QString cIni = cSim.value(QStringLiteral("settings")).toString();
    const int nControl = cSim.value(QStringLiteral("control")).toInt();
    // The upper bound keeps the later cast to quint16 exact; 70000 would otherwise turn into port
    // 4464.
    if (cIni.isEmpty() || nControl <= 0 || nControl > 65535) {
        say(QStringLiteral("%1 does not name the simulator's settings and control port").arg(cState.fileName()));
        return 1;
    }

    // Must come before the calls below and isCalibrated(), so that they work with the simulator's
    // settings file and not the default one.
    tcSettings::setApplicationSettingsPath(cIni);
    tcEventLog::instance();
    tnSystem::setMessageBoxPresenter(std::make_shared<tcTellingPresenter>());
    tcMilApplication::installImaging();
    // A type has to be registered before a queued signal can carry it between threads.
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");

    int nResult = 0;
    // A calibrated installation needs neither a connection nor a window, so repeated starts end
    // quickly.
    if (tcCommissioning::isCalibrated()) {
        say(QStringLiteral("%1 is calibrated").arg(cIni));
    } else {
        tcSimControlClient cClient;
        QString cError;
        if (!cClient.connectTo(quint16(nControl), cError)) {
            say(cError);
            nResult = 1;
        } else {
            say(QStringLiteral("calibrating %1 against the simulator").arg(cIni));
            std::unique_ptr<tcMainWindow> pWindow(new tcMainWindow(false));
            pWindow->init();
            pWindow->show();
            tcCommissioning cCommissioning(*pWindow, cClient, say);
            if (cCommissioning.run(cError)) {
                say(QStringLiteral("calibrated"));
            } else {
                say(QStringLiteral("calibration failed: %1").arg(cError));
                nResult = 1;
            }
            // The window goes first, then the pool gets up to 5 seconds to finish, and only then
            // is the platform data shut down; another order could take data from under running
            // tasks.
            pWindow.reset();
        }
    }
    QThreadPool::globalInstance()->waitForDone(cnPoolWaitMs);
    tcPlatformData::shutdown();
    // Delivers events still posted while the application object exists.
    QCoreApplication::processEvents();
    return nResult;
}
