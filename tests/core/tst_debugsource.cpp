/*
 * Drives tcDebugSource, a mix-in that gives an object named, levelled debug output, through its
 * settings lookup, its line filter and its static registry. A temporary ini file supplies the
 * levels and a message capture collects what the DBGLINE statements print. The slots lean on
 * declaration order, in which Qt Test runs them: the ini and the capture come first, the next slot
 * needs the settings provider still absent and installs it at its end, and later slots read their
 * levels through it. The last slot works the registry while worker threads create and destroy
 * sources.
 */
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>
#include <vector>

#include "core/tcDebugSource.h"
#include "core/tnSystem.h"
#include "tcMessageCapture.h"
#include "tnTestFiles.h"

// A subclass in the shape the system's classes have: a Qt base next to the mix-in, diagnostic lines by level.
class tcCamProbe : public QObject, public tcDebugSource
{
public:
    explicit tcCamProbe(const char *apName) : tcDebugSource(apName) {}
    // One line for each level from 0 to 3, so the number of captured lines shows the threshold.
    // The class and method names are part of the text lineThresholds_data() expects, so renaming
    // either means changing those rows too.
    void getPeriodicStatus()
    {
        DBGLINE(0) << "level zero";
        DBGLINE(1) << "level one";
        DBGLINE(2) << "level two";
        DBGLINE(3) << "level three";
    }
};

class tst_DebugSource : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mcDir;
    // Held by pointer so that capturing runs from initTestCase() to cleanupTestCase() and not for
    // the whole life of the test object.
    std::unique_ptr<tcMessageCapture> mpCapture;

    QStringList takeLines() { return mpCapture->take(); }

private slots:
    void initTestCase()
    {
        QVERIFY(mcDir.isValid());
        const QString cPath = mcDir.filePath(QStringLiteral("qel.ini"));
        // QSettings keeps keys without a group under [General], so the 1 there is the root level.
        // Each other group serves one kind of value: a plain number, a negative one, a word that
        // is no number, and the highest level DBGLINE uses here.
        QVERIFY(!tnTestFiles::writeFile(cPath, "[General]\ndebugLevel=1\n"
                                               "[Camera]\ndebugLevel=2\nno_open=true\n"
                                               "[Silent]\ndebugLevel=-1\n"
                                               "[Garbled]\ndebugLevel=lots\n"
                                               "[Verbose]\ndebugLevel=3\n")
                     .isEmpty());
        tcSettings::setApplicationSettingsPath(cPath);
        mpCapture = std::make_unique<tcMessageCapture>();
    }

    void cleanupTestCase() { mpCapture.reset(); }

    // Runs before the provider is installed, as objects created during static initialisation do.
    void levelIsZeroWithoutProvider()
    {
        // The ini gives Camera level 2, so a 0 here shows that the file is not consulted while no
        // provider is installed.
        tcDebugSource cSource("Camera");
        QCOMPARE(cSource.debugLevel(), 0);
        tcDebugSource cDefault;
        QCOMPARE(cDefault.debugName(), QStringLiteral("tcDebugSource"));
        QCOMPARE(cDefault.debugLevel(), 0);
        // No other slot installs the provider, so tests that expect levels from the ini have to
        // run after this one.
        tcDebugSource::setSettingsProvider(&tnSystem::debugSettingsProvider);
    }

    void levelFromSettings_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("level");
        QTest::newRow("group value") << QByteArray("Camera") << 2;
        QTest::newRow("negative") << QByteArray("Silent") << -1;
        QTest::newRow("not a number") << QByteArray("Garbled") << 0;
        QTest::newRow("no group") << QByteArray("Nobody") << 0;
        QTest::newRow("empty name reads the root key") << QByteArray("") << 1;
    }

    void levelFromSettings()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, level);
        // name is declared before cSource and so outlives it, which keeps the constData() pointer
        // valid as long as the source exists.
        tcDebugSource cSource(name.constData());
        QCOMPARE(cSource.debugLevel(), level);
    }

    // Lines of level n appear only when the source's level is at least n.
    void lineThresholds_data()
    {
        QTest::addColumn<QByteArray>("name");
        // -100 means "leave the level the settings gave"; -1 could not serve as that marker
        // because it is itself a level under test.
        QTest::addColumn<int>("setLevel");
        QTest::addColumn<QStringList>("expected");
        // The number in the brackets is the level of the line, not of the source: Camera at level
        // 2 prints lines numbered 0, 1 and 2.
        const QString cZero = QStringLiteral("tcCamProbe::getPeriodicStatus [ \"%1\" 0 ] level zero");
        QTest::newRow("settings level 2") << QByteArray("Camera") << -100
                                          << QStringList{cZero.arg("Camera"), QStringLiteral("tcCamProbe::getPeriodicStatus [ \"Camera\" 1 ] level one"),
                                                         QStringLiteral("tcCamProbe::getPeriodicStatus [ \"Camera\" 2 ] level two")};
        QTest::newRow("settings level 3") << QByteArray("Verbose") << -100 << QStringList{cZero.arg("Verbose"),
            QStringLiteral("tcCamProbe::getPeriodicStatus [ \"Verbose\" 1 ] level one"),
            QStringLiteral("tcCamProbe::getPeriodicStatus [ \"Verbose\" 2 ] level two"),
            QStringLiteral("tcCamProbe::getPeriodicStatus [ \"Verbose\" 3 ] level three")};
        // Even level 0 lines need a source level of at least 0, so -1 drops them as well.
        QTest::newRow("settings level -1 silences") << QByteArray("Silent") << -100 << QStringList();
        QTest::newRow("set to 0") << QByteArray("Camera") << 0 << QStringList{cZero.arg("Camera")};
        QTest::newRow("set to -1") << QByteArray("Camera") << -1 << QStringList();
    }

    void lineThresholds()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, setLevel);
        QFETCH(QStringList, expected);
        tcCamProbe cProbe(name.constData());
        if (setLevel != -100)
            cProbe.setDebugLevel(setLevel);
        // Throws away what was captured up to here, so the comparison sees the output of
        // getPeriodicStatus() alone.
        takeLines();
        cProbe.getPeriodicStatus();
        QCOMPARE(takeLines(), expected);
    }

    void sameNameTwice()
    {
        // On the heap so that it can be destroyed before cSecond, leaving the later of the two
        // registered.
        auto pFirst = std::make_unique<tcDebugSource>("Twin");
        tcDebugSource cSecond("Twin");
        QCOMPARE(tcDebugSource::sourceNames().count(QStringLiteral("Twin")), 2);
        const QList<tcDebugSource *> cNamed = tcDebugSource::sourcesNamed(QStringLiteral("Twin"));
        QCOMPARE(cNamed.size(), 2);
        QCOMPARE(cNamed.at(0), &cSecond); // most recently registered first
        QCOMPARE(cNamed.at(1), pFirst.get());
        pFirst.reset();
        QCOMPARE(tcDebugSource::sourceNames().count(QStringLiteral("Twin")), 1);
        QCOMPARE(tcDebugSource::sourcesNamed(QStringLiteral("Twin")), QList<tcDebugSource *>{&cSecond});
    }

    void idDefaultsToAddressAndTakesUnderscores()
    {
        tcDebugSource cSource("Ids");
        // The default id is the object's address in hex without a prefix, which tells apart
        // sources that share a name.
        QCOMPARE(cSource.debugId(), QString::number(reinterpret_cast<quintptr>(&cSource), 16));
        cSource.setDebugId(QStringLiteral("stage worker 1"));
        QCOMPARE(cSource.debugId(), QStringLiteral("stage_worker_1"));
    }

    void getSettingReadsOwnGroup()
    {
        tcDebugSource cSource("Camera");
        QCOMPARE(cSource.getSetting(QStringLiteral("no_open")).toBool(), true);
        QCOMPARE(cSource.getSetting(QStringLiteral("logFile")).toString(), QString());
        // Another source's group does not hold the key: the settings table's default.
        tcDebugSource cOther("Verbose");
        QCOMPARE(cOther.getSetting(QStringLiteral("no_open")).toBool(), false);
    }

    void levelsSetThroughTheRegistry()
    {
        tcDebugSource cA("Cam");
        tcDebugSource cB("Cam");
        cA.setDebugId(QStringLiteral("a"));
        cB.setDebugId(QStringLiteral("b"));
        // Name and id must both match; the result is the number of sources changed, so cA keeps
        // its 0.
        QCOMPARE(tcDebugSource::setDebugLevelOf(QStringLiteral("Cam"), QStringLiteral("b"), 2), 1);
        QCOMPARE(cA.debugLevel(), 0);
        QCOMPARE(cB.debugLevel(), 2);

        const QList<tcDebugSource::tsSourceInfo> cInfos = tcDebugSource::sourceInfos(QStringLiteral("Cam"));
        QCOMPARE(cInfos.size(), 2);
        QCOMPARE(cInfos.at(0).mcId, QStringLiteral("b"));
        QCOMPARE(cInfos.at(0).mnLevel, 2);

        cA.setDebugLevel(3);
        // Overrides levels set one by one as well: cA falls from 3 to 0.
        tcDebugSource::setAllDebugLevels(0);
        QCOMPARE(cA.debugLevel(), 0);
        QCOMPARE(cB.debugLevel(), 0);

        QVERIFY(tcDebugSource::setLevelIfRegistered(&cA, 1));
        QCOMPARE(cA.debugLevel(), 1);
        auto pGone = std::make_unique<tcDebugSource>("Cam");
        // Only the address is kept, as a value to look up; false means no registered source has
        // it.
        tcDebugSource *pStale = pGone.get();
        pGone.reset();
        QVERIFY(!tcDebugSource::setLevelIfRegistered(pStale, 1));
    }

    // Sources come and go on worker threads while the GUI thread edits levels through the registry;
    // the sanitizer build turns any touch of a destroyed source into a failure.
    void registryUnderChurn()
    {
        std::atomic<bool> bStop{false};
        std::vector<std::unique_ptr<QThread>> cThreads;
        for (int t = 0; t < 4; ++t) {
            cThreads.emplace_back(QThread::create([&bStop] {
                while (!bStop) {
                    auto pSource = std::make_unique<tcCamProbe>("Churn");
                    pSource->setDebugId(QStringLiteral("worker item"));
                    pSource->getPeriodicStatus();
                }
            }));
            cThreads.back()->start();
        }
        for (int i = 0; i < 2000; ++i) {
            // A worker may destroy a listed source before the loop reaches it, so the level goes
            // through setLevelIfRegistered() and the pointer is not dereferenced here.
            for (tcDebugSource *pSource : tcDebugSource::sourcesNamed(QStringLiteral("Churn")))
                tcDebugSource::setLevelIfRegistered(pSource, i % 4);
            // The workers set "worker item", but ids are stored with underscores, so the lookup
            // must use that form.
            tcDebugSource::setDebugLevelOf(QStringLiteral("Churn"), QStringLiteral("worker_item"), 1);
            for (const auto &rInfo : tcDebugSource::sourceInfos(QStringLiteral("Churn")))
                QVERIFY(!rInfo.mcId.isEmpty());
            tcDebugSource::setAllDebugLevels(-1);
        }
        // The workers leave their loops only on this flag, so it must be set before the waits
        // below.
        bStop = true;
        for (auto &rThread : cThreads)
            QVERIFY(rThread->wait(120000));
        // Each worker destroys its source at the end of every pass, so none may remain once the
        // threads have ended.
        QVERIFY(tcDebugSource::sourcesNamed(QStringLiteral("Churn")).isEmpty());
        takeLines();
    }
};

QTEST_GUILESS_MAIN(tst_DebugSource)
#include "tst_debugsource.moc"
