// rize4-sim: the instrument simulator. See sim/lib/tcSimInstrument.h.
#include "sim/lib/simSignals.h"
#include "sim/lib/tcSimInstrument.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <csignal>

namespace
{
// NAME=VALUE pairs of a repeated option.
bool splitPairs(const QStringList &arValues, QMap<QString, QString> &arPairs, QString &arBad)
{
    // Stops at the first malformed pair and names it in arBad; pairs before it stay in arPairs, so
    // callers must give up on false.
    for (const QString &rValue : arValues) {
        // Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives "a"
        // and "b=c". A missing sign, an empty name and an empty value are all refused.
        const int nEqual = rValue.indexOf(QLatin1Char('='));
        if (nEqual <= 0 || nEqual == rValue.size() - 1) {
            arBad = rValue;
            return false;
        }
        // A name given twice keeps its last value.
        arPairs.insert(rValue.left(nEqual), rValue.mid(nEqual + 1));
    }
    return true;
}
} // namespace

// Options are checked completely before the signal watch and the instrument are set up, so a bad
// argument starts no device. The exit status is 2 for arguments refused here, 1 when the start-up
// fails, and otherwise the result of the event loop.
int main(int argc, char *argv[])
{
    QCoreApplication cApp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rize4-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1"));
    // A reader that goes away must not kill the simulator through a write on a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);

    QStringList cKindLines;
    for (const tsSimDeviceKind &rKind : simDeviceKinds())
        cKindLines << QStringLiteral("  %1%2  %3").arg(rKind.mcName, -16).arg(rKind.mbDefault ? QStringLiteral("*") : QStringLiteral(" "), rKind.mcDescription);

    QCommandLineParser cParser;
    // Both texts go in through one arg() call, so a percent sign in a device description is not
    // taken for a placeholder.
    cParser.setApplicationDescription(
        QStringLiteral("Simulates the RIZe4 instrument on pseudo-terminals and loopback TCP.\n"
                       "Runs until SIGTERM or SIGINT. Device kinds (* = default instrument):\n%1\n"
                       "Faults: %2")
            .arg(cKindLines.join(QLatin1Char('\n')), tcSimEndpoint::faultNames().join(QLatin1String(", "))));
    cParser.addHelpOption();
    cParser.addVersionOption();
    const QCommandLineOption cIniDir(QStringLiteral("ini-dir"),
                                     QStringLiteral("Write qel.ini, lenstypes.ini and sim.json into <dir>."),
                                     QStringLiteral("dir"));
    const QCommandLineOption cControlPort(QStringLiteral("control-port"),
                                          QStringLiteral("Control channel port (default: ephemeral)."),
                                          QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption cDevices(QStringLiteral("devices"),
                                      QStringLiteral("Comma-separated device kinds (default: the default instrument)."),
                                      QStringLiteral("list"));
    const QCommandLineOption cFault(QStringLiteral("fault"),
                                    QStringLiteral("Start endpoint <name> with a fault; repeatable."),
                                    QStringLiteral("name=fault"));
    const QCommandLineOption cTcpPort(QStringLiteral("tcp-port"),
                                      QStringLiteral("Serve TCP endpoint <name> on <port>; repeatable."),
                                      QStringLiteral("name=port"));
    const QCommandLineOption cSet(QStringLiteral("set"),
                                  QStringLiteral("Start with world value <name> at <value> (e.g. camera.stall=true); repeatable."),
                                  QStringLiteral("name=value"));
    const QCommandLineOption cLenses(QStringLiteral("lenses"),
                                     QStringLiteral("Put the lenses of <file> (a JSON list) in place one after the other."),
                                     QStringLiteral("file"));
    cParser.addOptions({cIniDir, cControlPort, cDevices, cFault, cTcpPort, cSet, cLenses});
    // Prints the help or version and exits by itself, as it does for unknown options; what follows
    // sees only options that parsed.
    cParser.process(cApp);

    QTextStream cErr(stderr);
    // Only reports and yields the status: the caller has to return it for the program to end.
    auto usage = [&](const QString &arWhy) {
        cErr << "rize4-sim: " << arWhy << "\n";
        cErr.flush();
        return 2;
    };
    if (!cParser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument %1").arg(cParser.positionalArguments().first()));

    tsSimOptions sOptions;
    sOptions.mcIniDir = cParser.value(cIniDir);
    sOptions.mcLensFile = cParser.value(cLenses);
    bool bOk = false;
    // The default "0" takes this path too. The limit is tested before the narrowing to 16 bits,
    // where 65536 would become 0 and silently ask for an ephemeral port.
    const uint nControl = cParser.value(cControlPort).toUInt(&bOk);
    if (!bOk || nControl > 65535)
        return usage(QStringLiteral("bad control port %1").arg(cParser.value(cControlPort)));
    sOptions.mnControlPort = quint16(nControl);
    // Without the option the list in sOptions is left as it was constructed. Empty entries are
    // dropped, so "a,,b" names two devices.
    if (cParser.isSet(cDevices))
        sOptions.mcDevices = cParser.value(cDevices).split(QLatin1Char(','), Qt::SkipEmptyParts);
    QString cBad;
    // Only the name=value form is checked here; the names and values travel on to the instrument
    // as text.
    if (!splitPairs(cParser.values(cFault), sOptions.mcFaults, cBad))
        return usage(QStringLiteral("bad --fault %1").arg(cBad));
    if (!splitPairs(cParser.values(cSet), sOptions.mcWorld, cBad))
        return usage(QStringLiteral("bad --set %1").arg(cBad));
    // Ports need a second pass, since splitPairs delivers text and the options hold numbers. Of a
    // repeated name only the last port reaches the conversion.
    QMap<QString, QString> cPorts;
    if (!splitPairs(cParser.values(cTcpPort), cPorts, cBad))
        return usage(QStringLiteral("bad --tcp-port %1").arg(cBad));
    for (auto cIt = cPorts.cbegin(); cIt != cPorts.cend(); ++cIt) {
        const uint nPort = cIt.value().toUInt(&bOk);
        if (!bOk || nPort > 65535)
            return usage(QStringLiteral("bad --tcp-port %1=%2").arg(cIt.key(), cIt.value()));
        sOptions.mcTcpPorts.insert(cIt.key(), quint16(nPort));
    }

    if (!simQuitOnSignals(&cApp)) {
        cErr << "rize4-sim: cannot watch for signals\n";
        return 1;
    }
    // Declared after cApp and therefore destroyed before it, so the simulated devices never
    // outlive the application object their timers depend on.
    tcSimInstrument cInstrument;
    QString cError;
    if (!cInstrument.start(sOptions, &cError)) {
        cErr << "rize4-sim: " << cError << "\n";
        return 1;
    }
    QTextStream cOut(stdout);
    for (const QString &rLine : cInstrument.summary())
        cOut << "rize4-sim: " << rLine << "\n";
    // Made absolute because a relative directory means something only in this process's working
    // directory.
    if (!sOptions.mcIniDir.isEmpty())
        cOut << "rize4-sim: settings " << QDir(sOptions.mcIniDir).absoluteFilePath(QStringLiteral("qel.ini")) << "\n";
    // Printed only after a successful start, so whoever launched the simulator can wait for this
    // line. Qt::endl also flushes the lines above; without it they could sit in the buffer while
    // exec() blocks.
    cOut << "rize4-sim: ready" << Qt::endl;
    // Device timers fire only inside this loop; until here the instrument is set up but its
    // temperatures do not move.
    const int nResult = cApp.exec();
    // Written while the instrument still exists; its devices go when main returns.
    cOut << "rize4-sim: stopped" << Qt::endl;
    return nResult;
}
