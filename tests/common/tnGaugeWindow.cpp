#include "tnGaugeWindow.h"

#include <QSettings>

#include "core/tcSettings.h"
#include "devices/tcZARInterface.h"
#include "tcFakeGroupDatabase.h"
#include "tnBoxAnswerer.h"

namespace tnGaugeWindow
{
std::shared_ptr<tnBristol::tcInProcessGauge> setUp(const QTemporaryDir &arDir, const QVariantMap &arMore)
{
    if (!arDir.isValid())
        return nullptr;
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    tcSettings::setApplicationSettingsPath(arDir.filePath(QStringLiteral("qel.ini")));
    {
        QSettings cIni(arDir.filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
        cIni.setValue(QStringLiteral("Application/applicationGroup"), QStringLiteral("lensops"));
        cIni.setValue(QStringLiteral("Application/expertGroup"), QStringLiteral("lensops"));
        // Only the gauge: the other devices' messages would cover its own in the status bar.
        for (const char *pDevice : {"camera", "csTempRec", "Lighting", "xyCtlr"})
            cIni.setValue(QLatin1String(pDevice) + QStringLiteral("/enabled"), false);
        for (auto it = arMore.cbegin(); it != arMore.cend(); ++it)
            cIni.setValue(it.key(), it.value());
    }
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{QStringLiteral("lensops")};
    cGroups.mcAllGroups = QStringList{QStringLiteral("users"), QStringLiteral("lensops")};
    tcFakeGroupDatabase::install(cGroups);
    // The one gauge interface of the process is made with the first window, on this gauge.
    auto pGauge = std::make_shared<tnBristol::tcInProcessGauge>();
    tnBristol::setInstanceFactory(pGauge->factory());
    // This gauge streams only what a test sends: a test that wants silence noticed sets its own limit.
    tcZARInterface::instance()->setStreamSilenceLimit(60 * 60 * 1000);
    return pGauge;
}
} // namespace tnGaugeWindow
