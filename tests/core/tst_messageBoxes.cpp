// Message boxes: what each shows, what it logs, the audit line of a critical message, and the
// results of boxes closed without a choice.
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include "tnTestFiles.h"
#include "tnBoxAnswerer.h"

namespace
{
using tnTestFiles::tmpDir;
// Filled by captureMessages() and emptied by init() before each test function and data row, so
// looksAndLogs() can count the entries of one box alone.
QStringList gcMessages;
// Installed in initTestCase() in place of the handler QtTest uses, so from then on log output
// lands in gcMessages instead of the test report.
void captureMessages(QtMsgType aeType, const QMessageLogContext &, const QString &arText)
{
    // Indexed by the numeric value of QtMsgType, so the order is fixed by Qt: debug 0, warning 1,
    // critical 2, fatal 3, info 4. qWarning("x") has type 1 and is stored as "WARNING: x".
    static const char *const aPrefix[] = {"DEBUG: ", "WARNING: ", "CRITICAL: ", "FATAL: ", "INFO: "};
    gcMessages.append(QString::fromLatin1(aPrefix[aeType]) + arText);
}

enum teBox { Critical, Warning, Info, OkCancel, YesNoCancel, YesNo };
// The last three end a box without clicking one of its buttons directly: through the window's
// close event, through the Escape key, and through a plain reject().
enum teAnswer { ClickOk, ClickCancel, ClickYes, ClickNo, CloseWindow, PressEscape, Reject };

// Runs inside the message box answerer, while the box is open. button() returns null for a button
// the box lacks, so a data row may only pair a click with a box that has that button.
void answer(QMessageBox &arBox, teAnswer aeAnswer)
{
    switch (aeAnswer) {
    case ClickOk: arBox.button(QMessageBox::Ok)->click(); break;
    case ClickCancel: arBox.button(QMessageBox::Cancel)->click(); break;
    case ClickYes: arBox.button(QMessageBox::Yes)->click(); break;
    case ClickNo: arBox.button(QMessageBox::No)->click(); break;
    case CloseWindow: arBox.close(); break;
    case PressEscape: QTest::keyClick(&arBox, Qt::Key_Escape); break;
    // Ends the dialog with no button involved, so the function under test has to supply a result
    // of its own.
    case Reject: arBox.reject(); break;
    }
}

// Runs the box and answers it; the result as an int (bool for the Ok/Cancel box).
int runBox(teBox aeBox, const QString &arText, QMessageBox::StandardButton aeDefault)
{
    // aeDefault reaches only the two yes/no variants; the other four ignore it.
    switch (aeBox) {
    case Critical: return tnSystem::criticalDialog(arText);
    case Warning: return tnSystem::warningDialog(arText);
    case Info: return tnSystem::infoDialog(arText);
    case OkCancel: return tnSystem::okCancelDialog(arText) ? 1 : 0;
    case YesNoCancel: return tnSystem::yesNoCancelDialog(arText, aeDefault);
    case YesNo: return tnSystem::yesNoDialog(arText, aeDefault);
    }
    return -1;
}
} // namespace
// QtTest stores column values in a QVariant, so addColumn() and QFETCH need these types declared.
// The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(teBox)
Q_DECLARE_METATYPE(teAnswer)
Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class tst_MessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void results_data();
    void results();
    void looksAndLogs_data();
    void looksAndLogs();
    void criticalWritesAuditLineBeforeTheBoxShows();
    void lineBreakShowsAsTwoLines();
    void parentIsTheActiveWindow();

private:
    // Set once in initTestCase(); the log keeps growing over the whole run, so tests look at its
    // end or compare sizes.
    QString mcAuditFile;
};

// Runs once before the tests and points settings and audit log into the temporary folder.
void tst_MessageBoxes::initTestCase()
{
    tcSettings::setApplicationSettingsPath(tmpDir() + QStringLiteral("/qel.ini"));
    mcAuditFile = tmpDir() + QStringLiteral("/audit.log");
    // The temporary QFile closes at the end of the statement, leaving an empty audit file, so
    // lines of an earlier run cannot satisfy a test.
    QVERIFY(QFile(mcAuditFile).open(QIODevice::WriteOnly));
    tcEventLog::instance()->setFileName(mcAuditFile);
    qInstallMessageHandler(captureMessages);
}

// Called by QtTest before each test function and each data row. The empty answerer drops the
// previous lambda, which captured locals of a method that has since returned.
void tst_MessageBoxes::init()
{
    gcMessages.clear();
    tnTest::setMessageBoxAnswerer(tnTest::tfMessageBoxAnswerer());
}

// "expected" is an int because the boxes answer in two ways: 1 or 0 for Ok/Cancel, a
// StandardButton value for the rest.
void tst_MessageBoxes::results_data()
{
    QTest::addColumn<teBox>("box");
    QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
    QTest::addColumn<teAnswer>("answer");
    QTest::addColumn<int>("expected");

    const auto eNone = QMessageBox::NoButton;
    QTest::newRow("okCancel Ok") << OkCancel << eNone << ClickOk << 1;
    QTest::newRow("okCancel Cancel") << OkCancel << eNone << ClickCancel << 0;
    QTest::newRow("okCancel closed") << OkCancel << eNone << CloseWindow << 0;
    QTest::newRow("okCancel Escape") << OkCancel << eNone << PressEscape << 0;
    // In the rows that click Yes or No, the default is a different button from the one clicked, so
    // a function that just returned its default would fail.
    QTest::newRow("yesNo Yes") << YesNo << QMessageBox::No << ClickYes << int(QMessageBox::Yes);
    QTest::newRow("yesNo No") << YesNo << QMessageBox::Yes << ClickNo << int(QMessageBox::No);
    // A yes/no box has no Cancel, so closing it gives the caller's default. QMessageBox alone
    // would treat No as the escape button; the rows with default Yes tell the two rules apart.
    QTest::newRow("yesNo closed, default Yes") << YesNo << QMessageBox::Yes << CloseWindow << int(QMessageBox::Yes);
    QTest::newRow("yesNo closed, default No") << YesNo << QMessageBox::No << CloseWindow << int(QMessageBox::No);
    QTest::newRow("yesNo Escape, default Yes") << YesNo << QMessageBox::Yes << PressEscape << int(QMessageBox::Yes);
    QTest::newRow("yesNo ended, default Yes") << YesNo << QMessageBox::Yes << Reject << int(QMessageBox::Yes);
    QTest::newRow("yesNoCancel No") << YesNoCancel << QMessageBox::Yes << ClickNo << int(QMessageBox::No);
    // With a Cancel button present, closing means Cancel, whichever default was passed.
    QTest::newRow("yesNoCancel closed") << YesNoCancel << QMessageBox::Yes << CloseWindow << int(QMessageBox::Cancel);
    QTest::newRow("yesNoCancel ended") << YesNoCancel << QMessageBox::No << Reject << int(QMessageBox::Cancel);
    QTest::newRow("warning Ok") << Warning << eNone << ClickOk << int(QMessageBox::Ok);
    // Cancel is the result for "ended without a choice" even here, where the box offers nothing
    // but Ok.
    QTest::newRow("warning ended") << Warning << eNone << Reject << int(QMessageBox::Cancel);
    QTest::newRow("info ended") << Info << eNone << Reject << int(QMessageBox::Cancel);
    QTest::newRow("critical Ok") << Critical << eNone << ClickOk << int(QMessageBox::Ok);
}

// Opens one box per row through runBox(), answers it from the callback and compares the result.
// The shown default has to be read in the callback, since the box is out of reach once runBox()
// returns.
void tst_MessageBoxes::results()
{
    QFETCH(teBox, box);
    QFETCH(QMessageBox::StandardButton, defaultButton);
    // This local hides the helper function of the same name, which is why the callback calls
    // ::answer.
    QFETCH(teAnswer, answer);
    QFETCH(int, expected);

    QMessageBox::StandardButton eShownDefault = QMessageBox::NoButton;
    int nCalls = 0;
    tnTest::setMessageBoxAnswerer([&](QMessageBox &arBox) {
        ++nCalls;
        // defaultButton() is null when the box has no explicit default; that case is recorded as
        // NoButton.
        eShownDefault = arBox.defaultButton() ? arBox.standardButton(arBox.defaultButton()) : QMessageBox::NoButton;
        ::answer(arBox, answer);
    });
    QCOMPARE(runBox(box, QStringLiteral("Question?"), defaultButton), expected);
    // Zero would mean the answerer was never asked, two that a second box had opened.
    QCOMPARE(nCalls, 1);
    if (box == YesNo || box == YesNoCancel)
        QCOMPARE(eShownDefault, defaultButton);
}

// "logLine" starts with the prefix captureMessages() adds, so each row also fixes the log level. A
// critical box logs as a warning, and the question boxes log their function name with the text in
// quotes.
void tst_MessageBoxes::looksAndLogs_data()
{
    QTest::addColumn<teBox>("box");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<QString>("logLine");

    // The button names must be listed in the order of cAll in looksAndLogs(), that is Ok, Yes, No,
    // Cancel, whatever their order on screen.
    QTest::newRow("critical") << Critical << QMessageBox::Critical << "Ok" << true << "WARNING: Pump <b>off</b>";
    QTest::newRow("warning") << Warning << QMessageBox::Warning << "Ok" << true << "WARNING: Pump <b>off</b>";
    // The one box that does not stay on top of other windows.
    QTest::newRow("info") << Info << QMessageBox::Information << "Ok" << false << "DEBUG: Pump <b>off</b>";
    QTest::newRow("okCancel") << OkCancel << QMessageBox::Question << "Ok,Cancel" << true
                              << "DEBUG: tnSystem::okCancelDialog \"Pump <b>off</b>\"";
    QTest::newRow("yesNoCancel") << YesNoCancel << QMessageBox::Question << "Yes,No,Cancel" << true
                                 << "DEBUG: tnSystem::yesNoCancelDialog \"Pump <b>off</b>\"";
    QTest::newRow("yesNo") << YesNo << QMessageBox::Question << "Yes,No" << true
                           << "DEBUG: tnSystem::yesNoDialog \"Pump <b>off</b>\"";
}

// Inspects the open box from the answerer and then rejects it. Its result is ignored here;
// results() covers that.
void tst_MessageBoxes::looksAndLogs()
{
    QFETCH(teBox, box);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, buttons);
    QFETCH(bool, onTop);
    QFETCH(QString, logLine);

    // Stays -1 if the answerer never runs, so the final comparison with 1 fails in that case too.
    int nLogLinesAtShow = -1;
    tnTest::setMessageBoxAnswerer([&](QMessageBox &arBox) {
        // filter() keeps the entries that contain logLine. Counting here, while the box is open,
        // is what proves the order of logging and showing.
        nLogLinesAtShow = gcMessages.filter(logLine).size();
        QVERIFY(arBox.isVisible());
        QVERIFY(arBox.isModal());
        QCOMPARE(arBox.windowTitle(), QStringLiteral("RIZe4"));
        QCOMPARE(arBox.icon(), icon);
        QCOMPARE(arBox.textFormat(), Qt::RichText);
        // The text is kept as given, tags included, and the rich text format makes "off" bold.
        QCOMPARE(arBox.text(), QStringLiteral("Pump <b>off</b>"));
        QCOMPARE(bool(arBox.windowFlags() & Qt::WindowStaysOnTopHint), onTop);
        QStringList cNames;
        const QList<QPair<QMessageBox::StandardButton, QString>> cAll = {
            {QMessageBox::Ok, "Ok"}, {QMessageBox::Yes, "Yes"}, {QMessageBox::No, "No"}, {QMessageBox::Cancel, "Cancel"}};
        for (const auto &rPair : cAll)
            if (arBox.button(rPair.first))
                cNames << rPair.second;
        // Catches a button outside the four known names: Ok plus Save would give one name but two
        // buttons.
        QCOMPARE(cNames.size(), arBox.buttons().size());
        QCOMPARE(cNames.join(','), buttons);
        arBox.reject();
    });
    runBox(box, QStringLiteral("Pump <b>off</b>"), QMessageBox::Yes);
    QCOMPARE(nLogLinesAtShow, 1); // logged before the box showed
}

// The file is read from inside the answerer, so the line must already have reached the disk when
// the operator sees the box, not merely sit in a buffer.
void tst_MessageBoxes::criticalWritesAuditLineBeforeTheBoxShows()
{
    QByteArray cAtShow;
    tnTest::setMessageBoxAnswerer([&](QMessageBox &arBox) {
        QFile cFile(mcAuditFile);
        if (cFile.open(QIODevice::ReadOnly))
            cAtShow = cFile.readAll();
        arBox.button(QMessageBox::Ok)->click();
    });
    QCOMPARE(tnSystem::criticalDialog(QStringLiteral("Stage lost, position unknown")), QMessageBox::Ok);
    // endsWith, because other tests of this run may have added critical lines before, and because
    // the start of the line is left unchecked. If the file could not be opened, cAtShow is empty
    // and the check fails.
    QVERIFY2(cAtShow.endsWith(",24,Critical Error - Stage lost, position unknown\n"), cAtShow.constData());

    // The other boxes write no audit line.
    const qint64 nSize = QFileInfo(mcAuditFile).size();
    // Replaces the callback above, which would click Ok and read the file again.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.reject(); });
    tnSystem::warningDialog(QStringLiteral("w"));
    tnSystem::okCancelDialog(QStringLiteral("q"));
    // A fresh QFileInfo asks the file system again, whereas the earlier object could return a
    // cached size.
    QCOMPARE(QFileInfo(mcAuditFile).size(), nSize);
}

// Lays out the label's text in a separate document and counts the lines, since QLabel has no call
// that tells how many it shows.
void tst_MessageBoxes::lineBreakShowsAsTwoLines()
{
    int nLines = 0;
    tnTest::setMessageBoxAnswerer([&](QMessageBox &arBox) {
        // The object name QMessageBox gives its text label internally; findChild() returns null if
        // Qt names it differently.
        auto *pLabel = arBox.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(pLabel);
        QCOMPARE(pLabel->textFormat(), Qt::RichText);
        QTextDocument cDoc;
        cDoc.setDefaultFont(pLabel->font());
        cDoc.setHtml(pLabel->text());
        cDoc.setTextWidth(10000); // no wrapping: only the break makes a second line
        cDoc.documentLayout(); // lays the document out
        // A <br> breaks the line within one block, so this text gives one block with a line count
        // of 2. Adding up all blocks would also count lines split into paragraphs.
        for (QTextBlock b = cDoc.begin(); b.isValid(); b = b.next())
            nLines += b.layout()->lineCount();
        arBox.reject();
    });
    tnSystem::infoDialog(QStringLiteral("first line<br>second line"));
    QCOMPARE(nLines, 2);
}

// The box must be a child of the window that is active when it opens.
void tst_MessageBoxes::parentIsTheActiveWindow()
{
    QWidget cWindow;
    cWindow.show();
    QApplication::setActiveWindow(&cWindow);
    // Activation is asynchronous with most window systems; without the wait the box could open
    // before cWindow counts as active.
    QVERIFY(QTest::qWaitForWindowActive(&cWindow));
    QWidget *pParent = nullptr;
    tnTest::setMessageBoxAnswerer([&](QMessageBox &arBox) {
        // Read while the box is open; afterwards only the pointer value is compared.
        pParent = arBox.parentWidget();
        arBox.reject();
    });
    tnSystem::warningDialog(QStringLiteral("over the window"));
    QCOMPARE(pParent, &cWindow);
}

QTEST_MAIN(tst_MessageBoxes)
#include "tst_messageBoxes.moc"
