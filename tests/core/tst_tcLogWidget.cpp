/*
 * Checks the log window through its public slots and through child widgets that are found by
 * object name and operated directly. Log texts go in through the Log slots and come back as
 * formatted list lines, which the tests compare. initTestCase has to run first: it sets the names
 * QSettings uses for its store and installs the handler that collects echoed lines. The handler,
 * its list and the native settings are shared by the tests, while the widgets are made anew.
 */
#include "core/tcLogWidget.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
QStringList gcInfoLines;
QtMessageHandler gfPrevious = nullptr;

// Records info texts only, but passes every message on, so warnings still reach the handler that
// was installed before.
void captureHandler(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    if (aeType == QtInfoMsg)
        gcInfoLines << arText;
    if (gfPrevious)
        gfPrevious(aeType, arContext, arText);
}

QStringList lines(tcLogWidget &arWidget)
{
    QListWidget *pList = arWidget.findChild<QListWidget *>(QStringLiteral("listWidget"));
    QStringList cLines;
    for (int i = 0; i < pList->count(); ++i)
        cLines << pList->item(i)->text();
    return cLines;
}

// Emits log texts the way devices do.
class tcSender : public QObject
{
    Q_OBJECT
signals:
    void sig_error(const QString &arText);
};
} // namespace

class tst_tcLogWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // QSettings without arguments derives its location from these two names, so they must be
        // set before the first such object is made.
        QCoreApplication::setOrganizationName(QStringLiteral("Kavro"));
        QCoreApplication::setApplicationName(QStringLiteral("rize4-test"));
        gfPrevious = qInstallMessageHandler(captureHandler);
    }
    void cleanupTestCase() { qInstallMessageHandler(gfPrevious); }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("debug") << 0 << "DBG";
        QTest::newRow("journal") << 1 << "JNL";
        QTest::newRow("error") << 2 << "ERR";
        QTest::newRow("event") << 3 << "EVT";
        // A type without a label of its own must still give a line; 7 is the example.
        QTest::newRow("other") << 7 << "UNK";
    }
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, label);
        tcLogWidget cWidget;
        QCOMPARE(cWidget.objectName(), QStringLiteral("Log Window"));
        tcLogMsg cMsg;
        cMsg.mnType = type;
        // The seconds count from the epoch in UTC and the milliseconds come separately. 7 must be
        // padded to .007, as .7 would mean 700.
        cMsg.mnSeconds = QDateTime(QDate(2020, 12, 2), QTime(14, 43, 49), Qt::UTC).toSecsSinceEpoch();
        cMsg.mnMilliseconds = 7;
        cMsg.mcSender = QStringLiteral("Logger");
        // CR and LF are dropped with nothing in their place, so one message stays one list line.
        cMsg.mcText = QStringLiteral("first\r\nsecond\nthird");
        cWidget.LogMessage(cMsg);
        // TZ=UTC for the tests: local time is UTC.
        QCOMPARE(lines(cWidget),
                 QStringList(QStringLiteral("Logger:2020-12-02T14:43:49.007:%1:firstsecondthird").arg(label)));
    }

    void typedSlotsAndSender()
    {
        tcLogWidget cWidget(nullptr, false);
        cWidget.LogError(QStringLiteral("direct"));
        tcSender cSender;
        // The object name of the emitter becomes the sender field. The direct calls after the
        // signal must show "Logger" again, so the name may not stick.
        cSender.setObjectName(QStringLiteral("Stage"));
        connect(&cSender, &tcSender::sig_error, &cWidget, &tcLogWidget::LogError);
        emit cSender.sig_error(QStringLiteral("via signal"));
        cWidget.LogJournal(QStringLiteral("j"));
        cWidget.LogEvent(QStringLiteral("e"));
        cWidget.LogMessage(QStringLiteral("d"));
        const QStringList cLines = lines(cWidget);
        QCOMPARE(cLines.size(), 5);
        // The current time is not known in advance, so only the shape of the timestamp is matched;
        // sender, type and text are captured and compared.
        const QRegularExpression cPattern(
            QStringLiteral("^(\\w+):\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}:(\\w{3}):(.*)$"));
        const QStringList cExpected[] = {{"Logger", "ERR", "direct"},
                                         {"Stage", "ERR", "via signal"},
                                         {"Logger", "JNL", "j"},
                                         {"Logger", "EVT", "e"},
                                         {"Logger", "DBG", "d"}};
        for (int i = 0; i < 5; ++i) {
            const auto cMatch = cPattern.match(cLines.at(i));
            QVERIFY2(cMatch.hasMatch(), qPrintable(cLines.at(i)));
            QCOMPARE(QStringList({cMatch.captured(1), cMatch.captured(2), cMatch.captured(3)}), cExpected[i]);
        }
    }

    void echoWritesInfoLines()
    {
        // Widgets of earlier tests may have echoed too, so the count has to start from an empty
        // list.
        gcInfoLines.clear();
        {
            tcLogWidget cEcho(nullptr, true);
            cEcho.LogError(QStringLiteral("echoed text"));
            tcLogWidget cQuiet(nullptr, false);
            cQuiet.LogError(QStringLiteral("quiet text"));
            // One entry for two widgets shows that cQuiet wrote none. The next check shows that
            // the whole formatted line is echoed, not just the text.
            QCOMPARE(gcInfoLines.size(), 1);
            QCOMPARE(gcInfoLines.first(), lines(cEcho).first());
        }
    }

    void lineLimit()
    {
        tcLogWidget cWidget(nullptr, false);
        QSpinBox *pMax = cWidget.findChild<QSpinBox *>(QStringLiteral("MaxEntries"));
        QCOMPARE(cWidget.maxLines(), 2000);
        QCOMPARE(pMax->minimum(), 100);
        QCOMPARE(pMax->maximum(), 10000);
        // With the smallest limit the spin box accepts, message 101 pushes out message 1 and
        // leaves 2 to 101.
        pMax->setValue(100);
        QCOMPARE(cWidget.maxLines(), 100);
        for (int i = 1; i <= 101; ++i)
            cWidget.LogMessage(QString::number(i));
        QStringList cLines = lines(cWidget);
        QCOMPARE(cLines.size(), 100);
        QVERIFY(cLines.first().endsWith(QStringLiteral(":DBG:2")));
        QVERIFY(cLines.last().endsWith(QStringLiteral(":DBG:101")));

        // Lowering the limit below the count removes the oldest lines at once.
        pMax->setValue(500);
        // 299 more lines on top of 100 make 399, below the limit of 500, so none is dropped.
        // Lowering it to 200 then removes the 199 oldest, 2 to 200, and leaves 201 to 400.
        for (int i = 102; i <= 400; ++i)
            cWidget.LogMessage(QString::number(i));
        QCOMPARE(lines(cWidget).size(), 399);
        pMax->setValue(200);
        cLines = lines(cWidget);
        QCOMPARE(cLines.size(), 200);
        QVERIFY(cLines.first().endsWith(QStringLiteral(":DBG:201")));
        QVERIFY(cLines.last().endsWith(QStringLiteral(":DBG:400")));
    }

    void pauseStopsScrollingButKeepsLines()
    {
        tcLogWidget cWidget(nullptr, false);
        // The scroll bar gets a range only when the list is laid out with more lines than fit. In
        // a hidden window value and maximum could both be 0, and comparing them would prove
        // nothing.
        cWidget.resize(600, 300);
        cWidget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cWidget));
        QSignalSpy cPaused(&cWidget, &tcLogWidget::paused);
        QPushButton *pPause = cWidget.findChild<QPushButton *>(QStringLiteral("PauseButton"));
        QListWidget *pList = cWidget.findChild<QListWidget *>(QStringLiteral("listWidget"));
        for (int i = 0; i < 100; ++i)
            cWidget.LogMessage(QString::number(i));
        QScrollBar *pBar = pList->verticalScrollBar();
        QCOMPARE(pBar->value(), pBar->maximum());

        pPause->click();
        QCOMPARE(cPaused.count(), 1);
        QCOMPARE(cPaused.last().first().toBool(), true);
        QVERIFY(!cWidget.autoScroll());
        // Setting the value does not emit sliderMoved, so this is no drag. The view must stay at
        // the top while 50 more lines arrive, and the count still grows from 100 to 150.
        pBar->setValue(0);
        for (int i = 100; i < 150; ++i)
            cWidget.LogMessage(QString::number(i));
        QCOMPARE(pBar->value(), 0);
        QCOMPARE(lines(cWidget).size(), 150);

        pPause->click();
        QCOMPARE(cPaused.last().first().toBool(), false);
        cWidget.LogMessage(QStringLiteral("last"));
        QCOMPARE(pBar->value(), pBar->maximum());
        QCOMPARE(lines(cWidget).size(), 151);

        // Dragging the slider up pauses; dragging it to the bottom resumes.
        emit pBar->sliderMoved(0);
        // Qt emits sliderMoved only while a user drags, so the test emits it by hand. The button
        // has to follow, since button and slider control the same pause state.
        QVERIFY(pPause->isChecked());
        emit pBar->sliderMoved(pBar->maximum());
        QVERIFY(!pPause->isChecked());
    }

    void copyReportClear()
    {
        tcLogWidget cWidget(nullptr, false);
        cWidget.LogMessage(QStringLiteral("a"));
        cWidget.LogError(QStringLiteral("b"));
        // Every line ends with a line feed, the last one too. Copy and report must both give
        // exactly this text, so copying may not change the list.
        const QString cAll = lines(cWidget).join(QLatin1Char('\n')) + QLatin1Char('\n');
        cWidget.findChild<QPushButton *>(QStringLiteral("CopyButton"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), cAll);

        // A spy sees only what is emitted after it is made, so it comes before the click.
        QSignalSpy cReport(&cWidget, &tcLogWidget::ShowTextString);
        cWidget.findChild<QPushButton *>(QStringLiteral("ReportButton"))->click();
        QCOMPARE(cReport.count(), 1);
        QCOMPARE(cReport.first().at(0).toString(), cAll);
        QCOMPARE(cReport.first().at(1).toString(), QStringLiteral("Camera Log"));
        QCOMPARE(cReport.first().at(2).toBool(), true);

        cWidget.findChild<QPushButton *>(QStringLiteral("ClearButton"))->click();
        QVERIFY(lines(cWidget).isEmpty());
    }

    void saveWritesAndFailureIsShown()
    {
        QTemporaryDir cDir;
        tcLogWidget cWidget(nullptr, false);
        cWidget.LogMessage(QStringLiteral("one"));
        cWidget.LogMessage(QStringLiteral("two"));
        QLabel *pMisc = cWidget.findChild<QLabel *>(QStringLiteral("labelMisc"));

        const QString cPath = cDir.filePath(QStringLiteral("log.txt"));
        QFile cOld(cPath);
        QVERIFY(cOld.open(QIODevice::WriteOnly));
        // Longer than the two log lines, so old bytes would remain at the end if saving did not
        // truncate the file.
        cOld.write("old content that is longer than the log itself......................................\n");
        cOld.close();
        QVERIFY(cWidget.saveToFile(cPath));
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(cFile.readAll()), cWidget.allLines());
        QVERIFY(pMisc->text().isEmpty());

        // The parent folders do not exist and are not created by saving. The failure shows in the
        // return value and in the label, which names the path.
        const QString cBad = cDir.filePath(QStringLiteral("missing/folder/log.txt"));
        QVERIFY(!cWidget.saveToFile(cBad));
        QVERIFY2(pMisc->text().contains(cBad), qPrintable(pMisc->text()));
    }

    void stayOnTopIsStoredInNativeSettings()
    {
        {
            tcLogWidget cWidget(nullptr, false);
            // This needs a native store that does not hold true for the key yet, because a new
            // widget takes its state from there.
            QVERIFY(!cWidget.findChild<QCheckBox *>(QStringLiteral("mpStayOnTop"))->isChecked());
            cWidget.findChild<QCheckBox *>(QStringLiteral("mpStayOnTop"))->setChecked(true);
            QVERIFY(cWidget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            // Toggling does not pop up a hidden window.
            QVERIFY(!cWidget.isVisible());
        }
        // QSettings objects of one process share their changes for the same location, so the value
        // is seen here without a sync.
        QSettings cNative;
        QCOMPARE(cNative.value(QStringLiteral("Log Window/StayOnTop")).toBool(), true);
        // The native store lives under the test's HOME, not in an application settings file.
        QVERIFY(cNative.fileName().startsWith(QDir::homePath()));
        tcLogWidget cAgain(nullptr, false);
        QVERIFY(cAgain.findChild<QCheckBox *>(QStringLiteral("mpStayOnTop"))->isChecked());
        QVERIFY(cAgain.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        QTemporaryDir cDir;
        QSettings cOther(cDir.filePath(QStringLiteral("other.ini")), QSettings::IniFormat);
        // The opposite of the native value, so an unticked box after loading can only come from
        // cOther.
        cOther.setValue(QStringLiteral("Log Window/StayOnTop"), false);
        QVERIFY(cAgain.LoadSettings(cOther));
        QVERIFY(!cAgain.findChild<QCheckBox *>(QStringLiteral("mpStayOnTop"))->isChecked());
        QVERIFY(cAgain.SaveSettings(cOther));
        QCOMPARE(cOther.value(QStringLiteral("Log Window/StayOnTop")).toBool(), false);
    }

    void closeHides()
    {
        tcLogWidget cWidget(nullptr, false);
        cWidget.show();
        QVERIFY(cWidget.isVisible());
        // The widget is on the stack, so closing may only hide it and not delete it.
        QVERIFY(cWidget.close());
        QVERIFY(!cWidget.isVisible());
    }
};

// Creates the application object and runs the private slots in the order of their declaration. The
// .moc include below is needed because tcSender and the test class use Q_OBJECT in a .cpp file.
QTEST_MAIN(tst_tcLogWidget)
#include "tst_tcLogWidget.moc"
