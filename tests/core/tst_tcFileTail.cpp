/*
 * Drives tcFileTail against real files in a temporary folder and reads the result back from the
 * list of a tcLogWidget. Building a tail already makes one pass, which sets the read position; the
 * lines come with later passes. Most tests use a very long interval and call on_file_changed
 * themselves, so each pass is a separate step. The pause and viewer tests run a 20 ms timer
 * instead and poll with a timeout.
 */
#include "core/tcFileTail.h"
#include "core/tcLogWidget.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
QStringList texts(tcLogWidget &arWidget)
{
    // Only the text after "sender:time:type:".
    QListWidget *pList = arWidget.findChild<QListWidget *>(QStringLiteral("listWidget"));
    // The timestamp has two colons of its own, so "Logger:2020-12-02T14:43:49.007:ERR:text" has
    // five fields before the text. The section runs to the end, which keeps colons inside the
    // text, as in the failed-open message.
    QStringList cTexts;
    for (int i = 0; i < pList->count(); ++i)
        cTexts << pList->item(i)->text().section(QLatin1Char(':'), 5);
    return cTexts;
}

// Creates the file if needed and closes it on return, so the next pass can read the bytes. A
// failed check leaves only this helper; the calling test is marked as failed but runs on.
void append(const QString &arPath, const QByteArray &arBytes)
{
    QFile cFile(arPath);
    QVERIFY(cFile.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(cFile.write(arBytes), qint64(arBytes.size()));
}

void replace(const QString &arPath, const QByteArray &arBytes)
{
    QFile::remove(arPath);
    append(arPath, arBytes);
}

// Numbered lines "line 0001" ... of 10 bytes each with their line feed.
QByteArray numberedLines(int anFirst, int anCount)
{
    // 5 characters, 4 digits and a line feed: in a block that starts at 0, line n begins at byte
    // 10 * n. A number above 9999 would shift the offsets the tests count on.
    QByteArray cBytes;
    for (int i = anFirst; i < anFirst + anCount; ++i)
        cBytes += QByteArray("line ") + QByteArray::number(i).rightJustified(4, '0') + '\n';
    return cBytes;
}

// A long interval: the tests drive the passes themselves.
constexpr int cnManual = 3600 * 1000;
} // namespace

class tst_tcFileTail : public QObject
{
    Q_OBJECT
private slots:
    void smallFileShownFromFirstLineOnSecondPass()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("small.txt"));
        append(cPath, QByteArray("first line\r\n\nsecond line\n") + QByteArray(72, 'x') + '\n');
        tcLogWidget cWidget(nullptr, false);
        tcFileTail cTail(&cWidget, cPath, nullptr, cnManual);
        QVERIFY(texts(cWidget).isEmpty());
        // The file has 98 bytes, fewer than the 4096 a tail looks back, so the start is held at 0.
        QCOMPARE(cTail.position(), 0);
        cTail.on_file_changed();
        // CRLF and LF both end a line; empty lines are left out.
        QCOMPARE(texts(cWidget), QStringList({"first line", "second line", QString(72, QLatin1Char('x'))}));
        append(cPath, "third\n");
        cTail.on_file_changed();
        QCOMPARE(texts(cWidget).last(), QStringLiteral("third"));
        QCOMPARE(texts(cWidget).size(), 4);
    }

    void largeFileStartsBeforeItsEnd()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("large.txt"));
        append(cPath, numberedLines(0, 1000)); // 10000 bytes
        tcLogWidget cWidget(nullptr, false);
        tcFileTail cTail(&cWidget, cPath, nullptr, cnManual);
        QCOMPARE(cTail.position(), 10000 - 4096);
        cTail.on_file_changed();
        const QStringList cTexts = texts(cWidget);
        // 5904 is inside line 590 (which starts at 5900): its rest comes first.
        QCOMPARE(cTexts.first(), QStringLiteral(" 0590"));
        QCOMPARE(cTexts.at(1), QStringLiteral("line 0591"));
        QCOMPARE(cTexts.last(), QStringLiteral("line 0999"));
        QCOMPARE(cTexts.size(), 410);
    }

    void replacedByShorterFileFollowsItsTail()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("log.txt"));
        append(cPath, numberedLines(0, 1000));
        tcLogWidget cWidget(nullptr, false);
        tcFileTail cTail(&cWidget, cPath, nullptr, cnManual);
        cTail.on_file_changed();
        const int nBefore = texts(cWidget).size();

        replace(cPath, numberedLines(5000, 10)); // 100 bytes < read position
        // The position is 10000 but the file now ends at 100, so this pass shows nothing and only
        // starts over, at 0 because 100 - 4096 is negative. The 10 lines come with the next pass.
        cTail.on_file_changed();
        QCOMPARE(texts(cWidget).size(), nBefore);
        QCOMPARE(cTail.position(), 0);
        cTail.on_file_changed();
        QCOMPARE(texts(cWidget).mid(nBefore), QString::fromLatin1(numberedLines(5000, 10)).split('\n', Qt::SkipEmptyParts));

        replace(cPath, numberedLines(7000, 500)); // longer than before: read from the old position on
        cTail.on_file_changed();
        QVERIFY(texts(cWidget).last().startsWith(QStringLiteral("line 7")));
    }

    void partialLineWaitsForItsEnd()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("log.txt"));
        append(cPath, "");
        tcLogWidget cWidget(nullptr, false);
        tcFileTail cTail(&cWidget, cPath, nullptr, cnManual);
        append(cPath, "complete\nhalf a li");
        cTail.on_file_changed();
        // The nine bytes after the line feed are held back until "ne" and a line feed complete
        // them.
        QCOMPARE(texts(cWidget), QStringList({"complete"}));
        append(cPath, "ne\n");
        cTail.on_file_changed();
        QCOMPARE(texts(cWidget), QStringList({"complete", "half a line"}));
    }

    void pauseLosesNoLine()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("log.txt"));
        append(cPath, numberedLines(0, 3));
        tcLogWidget cWidget(nullptr, false);
        // The tail is a child of cWidget and also a local. Declared later, it is destroyed first
        // and leaves the child list before the widget deletes its children.
        tcFileTail cTail(&cWidget, cPath, &cWidget, 20);
        QTRY_COMPARE_WITH_TIMEOUT(texts(cWidget).size(), 3, 10000);

        cWidget.findChild<QPushButton *>(QStringLiteral("PauseButton"))->click();
        QVERIFY(cTail.isPaused());
        append(cPath, numberedLines(3, 50));
        // Several timer periods pass without a read.
        QTest::qWait(200);
        QCOMPARE(texts(cWidget).size(), 3);

        cWidget.findChild<QPushButton *>(QStringLiteral("PauseButton"))->click();
        QVERIFY(!cTail.isPaused());
        // 3 lines from before and 50 written during the pause. The comparison below also proves
        // their order and that none comes twice.
        QTRY_COMPARE_WITH_TIMEOUT(texts(cWidget).size(), 53, 10000);
        QCOMPARE(texts(cWidget), QString::fromLatin1(numberedLines(0, 53)).split('\n', Qt::SkipEmptyParts));
    }

    void unreadableFileGivesOneLinePerAttempt()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("none.txt"));
        tcLogWidget cWidget(nullptr, false);
        tcFileTail cTail(&cWidget, cPath, nullptr, cnManual);
        cTail.on_file_changed();
        const QString cFailed = QStringLiteral("Tail failed, could not open file: %1").arg(cPath);
        // One attempt is made by the constructor and one by the call above.
        QCOMPARE(texts(cWidget), QStringList({cFailed, cFailed}));
        // Once the file appears it is followed.
        append(cPath, "now here\n");
        cTail.on_file_changed();
        cTail.on_file_changed();
        QCOMPARE(texts(cWidget).last(), QStringLiteral("now here"));
    }

    void viewerFollowsTheFileAndGoesWhenClosed()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("log.txt"));
        append(cPath, numberedLines(0, 2));
        // The viewer deletes itself after closing and takes its child, the tail, with it.
        // QPointers become null then, so the end of the test can check both without touching freed
        // memory.
        QPointer<tcLogWidget> pViewer = tcFileTail::openViewer(cPath, 20);
        QVERIFY(pViewer);
        QVERIFY(pViewer->isVisible());
        QVERIFY(!pViewer->echo());
        QPointer<tcFileTail> pTail = pViewer->findChild<tcFileTail *>();
        QVERIFY(pTail);
        QTRY_COMPARE_WITH_TIMEOUT(texts(*pViewer).size(), 2, 10000);
        append(cPath, "more\n");
        // value(2) gives an empty string while the list is still too short, so polling never reads
        // out of range.
        QTRY_COMPARE_WITH_TIMEOUT(texts(*pViewer).value(2), QStringLiteral("more"), 10000);
        pViewer->close();
        QTRY_VERIFY(pViewer.isNull());
        QVERIFY(pTail.isNull());
    }

    void positionBeyondTwoGigabytes()
    {
        QTemporaryDir cDir;
        const QString cPath = cDir.filePath(QStringLiteral("big.txt"));
        {
            QFile cFile(cPath);
            QVERIFY(cFile.open(QIODevice::WriteOnly));
            // Sparse on the usual file systems: no 3 GiB written.
            if (!cFile.resize(qint64(3) << 30))
                QSKIP("no room for a sparse 3 GiB file here");
            QVERIFY(cFile.seek(cFile.size() - 1));
            cFile.write("\n");
        }
        tcLogWidget cWidget(nullptr, false);
        tcFileTail cTail(&cWidget, cPath, nullptr, cnManual);
        // 3 << 30 is 3221225472, above the signed 32-bit maximum of 2147483647. The cast comes
        // before the shift because a plain int would overflow.
        QCOMPARE(cTail.position(), (qint64(3) << 30) - 4096);
        append(cPath, "beyond the 32-bit offset\n");
        cTail.on_file_changed();
        QCOMPARE(texts(cWidget).last(), QStringLiteral("beyond the 32-bit offset"));
        QCOMPARE(cTail.position(), (qint64(3) << 30) + 25);
    }
};

QTEST_MAIN(tst_tcFileTail)
#include "tst_tcFileTail.moc"
