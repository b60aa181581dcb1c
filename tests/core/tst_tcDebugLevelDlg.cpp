/*
 * Drives the debug level dialog against real tcDebugSource objects and compares what the tree
 * shows with the level each source holds. Rows are found by source name at the top level and by id
 * below it. An edit goes from the double-click signal through a spin box editor to the item text
 * and on to the source, and part of that path runs later from the event loop, so several checks
 * poll. The last test repeats edits and clears while a second thread destroys the sources.
 */
#include "core/tcDebugLevelDlg.h"
#include "core/tcDebugSource.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
class tcTestSource : public tcDebugSource
{
public:
    tcTestSource(const char *apName, const QString &arId, int anLevel = 0) : tcDebugSource(apName)
    {
        // An empty id skips setDebugId(), so the source keeps the id its base class gave it;
        // formAndGrouping() reads that id back with debugId() to find the ZAR row.
        if (!arId.isEmpty())
            setDebugId(arId);
        setDebugLevel(anLevel);
    }
};

QTreeWidgetItem *nameRow(QTreeWidget *apTree, const QString &arName)
{
    for (int i = 0; i < apTree->topLevelItemCount(); ++i) {
        if (apTree->topLevelItem(i)->text(0) == arName)
            return apTree->topLevelItem(i);
    }
    return nullptr;
}

// Searches for the id under the row of that name alone, since two names may use the same id. A
// missing name row ends the loop at once and gives nullptr, as a missing id does.
QTreeWidgetItem *instanceRow(QTreeWidget *apTree, const QString &arName, const QString &arId)
{
    QTreeWidgetItem *pRow = nameRow(apTree, arName);
    for (int i = 0; pRow && i < pRow->childCount(); ++i) {
        if (pRow->child(i)->text(0) == arId)
            return pRow->child(i);
    }
    return nullptr;
}

// The view parents its editors to the viewport. A closed editor is hidden first and deleted later
// from the event loop, so the visibility test keeps a finished editor from counting as open.
QSpinBox *openEditor(QTreeWidget *apTree)
{
    for (QSpinBox *pBox : apTree->viewport()->findChildren<QSpinBox *>()) {
        if (pBox->isVisible())
            return pBox;
    }
    return nullptr;
}

// The tree's double-click notification, as the view sends it (synthetic double clicks do not reach
// item views reliably on the offscreen platform).
void doubleClick(QTreeWidget *apTree, QTreeWidgetItem *apItem, int anColumn)
{
    apTree->scrollToItem(apItem);
    emit apTree->itemDoubleClicked(apItem, anColumn);
}

// Edits a level cell the way an engineer does: double-click, type, Return.
void editLevel(QTreeWidget *apTree, QTreeWidgetItem *apItem, int anLevel)
{
    doubleClick(apTree, apItem, 1);
    QSpinBox *pEditor = nullptr;
    // A failed QTRY_VERIFY returns from this helper alone, so the caller carries on and its own
    // checks meet an unedited level.
    QTRY_VERIFY((pEditor = openEditor(apTree)) != nullptr);
    // The typed digits have to replace the old value; without the selection they would be added to
    // it.
    pEditor->selectAll();
    QTest::keyClicks(pEditor, QString::number(anLevel));
    QTest::keyClick(pEditor, Qt::Key_Return);
}
} // namespace

class tst_tcDebugLevelDlg : public QObject
{
    Q_OBJECT
private slots:
    void formAndGrouping()
    {
        tcTestSource cA("Camera", "a"), cB("Camera", "b"), cC("Camera", "c", 1);
        tcTestSource cZar("ZAR", QString());
        tcDebugLevelDlg cDlg;
        QCOMPARE(cDlg.objectName(), QStringLiteral("tcDebugLevelDlg"));
        QCOMPARE(cDlg.windowTitle(), QStringLiteral("Debug Level Settings"));
        QTreeWidget *pTree = cDlg.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        QCOMPARE(pTree->headerItem()->text(0), QStringLiteral("Debug Source"));
        QCOMPARE(pTree->headerItem()->text(1), QStringLiteral("Debug Level"));
        cDlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cDlg));

        QTreeWidgetItem *pCamera = nameRow(pTree, QStringLiteral("Camera"));
        QVERIFY(pCamera);
        QCOMPARE(pCamera->childCount(), 3);
        QCOMPARE(pCamera->child(0)->text(0), QStringLiteral("a"));
        QCOMPARE(pCamera->child(2)->text(0), QStringLiteral("c"));
        QCOMPARE(pCamera->child(2)->text(1), QStringLiteral("1"));
        QVERIFY(pCamera->isExpanded()); // c has a level other than 0
        QVERIFY(pCamera->child(0)->flags().testFlag(Qt::ItemIsEditable));
        QVERIFY(!pCamera->child(0)->flags().testFlag(Qt::ItemIsSelectable));
        QTreeWidgetItem *pZar = instanceRow(pTree, QStringLiteral("ZAR"), cZar.debugId());
        QVERIFY(pZar);
        QCOMPARE(pZar->text(1), QStringLiteral("0"));
        // The other half of the expansion rule: the one source under ZAR is at 0, so its name row
        // starts collapsed.
        QVERIFY(!nameRow(pTree, QStringLiteral("ZAR"))->isExpanded());
        // One name row per name, sorted.
        QVERIFY(pTree->indexOfTopLevelItem(pCamera) < pTree->indexOfTopLevelItem(nameRow(pTree, QStringLiteral("ZAR"))));
    }

    void editChangesOnlyThatInstance()
    {
        tcTestSource cA("Camera", "a"), cB("Camera", "b"), cC("Camera", "c");
        // Shares the id b with a Camera source, so an edit matched by id alone would change this
        // one as well.
        tcTestSource cOther("Stage", "b");
        tcDebugLevelDlg cDlg;
        cDlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cDlg));
        QTreeWidget *pTree = cDlg.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        pTree->expandAll();

        editLevel(pTree, instanceRow(pTree, QStringLiteral("Camera"), QStringLiteral("b")), 2);
        QTRY_COMPARE(cB.debugLevel(), 2);
        QCOMPARE(cA.debugLevel(), 0);
        QCOMPARE(cC.debugLevel(), 0);
        QCOMPARE(cOther.debugLevel(), 0);
        QTRY_COMPARE(instanceRow(pTree, QStringLiteral("Camera"), QStringLiteral("b"))->text(1), QStringLiteral("2"));
        QCOMPARE(openEditor(pTree), nullptr);

        // Changes that the dialog makes itself are not edits.
        instanceRow(pTree, QStringLiteral("Camera"), QStringLiteral("a"))->setText(1, QStringLiteral("9"));
        // setText() raises the same itemChanged signal as a commit does, but no double click on
        // this row came before it, so the 9 stays in the tree and the source keeps level 0.
        QCOMPARE(cA.debugLevel(), 0);
    }

    void nameRowOpensNoEditor()
    {
        tcTestSource cA("Camera", "a");
        tcDebugLevelDlg cDlg;
        cDlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cDlg));
        QTreeWidget *pTree = cDlg.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        QTreeWidgetItem *pCamera = nameRow(pTree, QStringLiteral("Camera"));
        // doubleClick() emits just the signal, while the view expands rows in its mouse handling,
        // so the property is checked here instead of the row's state.
        QVERIFY(pTree->expandsOnDoubleClick());
        doubleClick(pTree, pCamera, 1);
        doubleClick(pTree, pCamera, 0);
        // An editor that must not appear gives nothing to poll for, so the event loop runs for a
        // fixed 50 ms before the check.
        QTest::qWait(50);
        QCOMPARE(openEditor(pTree), nullptr);
        // An instance row opens its editor only from the level column.
        pCamera->setExpanded(true);
        doubleClick(pTree, pCamera->child(0), 0);
        QTest::qWait(50);
        QCOMPARE(openEditor(pTree), nullptr);
    }

    void newSourceShownExpandedAtNextShow()
    {
        tcDebugLevelDlg cDlg;
        cDlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cDlg));
        cDlg.hide();
        tcTestSource cLate("Gauge", "late", 3);
        cDlg.show();
        QTreeWidget *pTree = cDlg.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        // The test runs no event loop between show() and this lookup, so the new row has to be
        // filled in during show() itself.
        QTreeWidgetItem *pRow = instanceRow(pTree, QStringLiteral("Gauge"), QStringLiteral("late"));
        QVERIFY(pRow);
        QCOMPARE(pRow->text(1), QStringLiteral("3"));
        QVERIFY(nameRow(pTree, QStringLiteral("Gauge"))->isExpanded());
    }

    void clearAllSetsEverySourceToZero()
    {
        tcTestSource cA("Camera", "a", 2), cB("Camera", "b", 1), cS("Stage", QString(), 3);
        tcDebugLevelDlg cDlg;
        cDlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cDlg));
        QTreeWidget *pTree = cDlg.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        cDlg.findChild<QPushButton *>(QStringLiteral("pushButtonClearAll"))->click();
        // The levels drop within click() and are compared at once; the cell text may follow later
        // and is polled below.
        QCOMPARE(cA.debugLevel(), 0);
        QCOMPARE(cB.debugLevel(), 0);
        QCOMPARE(cS.debugLevel(), 0);
        QTRY_COMPARE(instanceRow(pTree, QStringLiteral("Camera"), QStringLiteral("a"))->text(1), QStringLiteral("0"));
        for (int i = 0; i < pTree->topLevelItemCount(); ++i) {
            for (int j = 0; j < pTree->topLevelItem(i)->childCount(); ++j)
                QCOMPARE(pTree->topLevelItem(i)->child(j)->text(1), QStringLiteral("0"));
        }
    }

    // A row outlives its source. Editing such a row changes its text and no source, and Clear All
    // leaves that text alone because there is no source to set to 0.
    void destroyedSourceKeepsItsRowAndIsNotTouched()
    {
        tcTestSource cA("Camera", "a");
        auto pB = std::make_unique<tcTestSource>("Camera", "b");
        tcDebugLevelDlg cDlg;
        cDlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cDlg));
        QTreeWidget *pTree = cDlg.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        pTree->expandAll();
        pB.reset();
        // A source of another name with the same id is not affected.
        tcTestSource cNew("Other", "b");

        editLevel(pTree, instanceRow(pTree, QStringLiteral("Camera"), QStringLiteral("b")), 4);
        QTRY_COMPARE(instanceRow(pTree, QStringLiteral("Camera"), QStringLiteral("b"))->text(1), QStringLiteral("4"));
        QCOMPARE(cNew.debugLevel(), 0);
        QCOMPARE(cA.debugLevel(), 0);
        cDlg.clearAll();
        QTRY_COMPARE(instanceRow(pTree, QStringLiteral("Camera"), QStringLiteral("b"))->text(1), QStringLiteral("4"));
    }

    // Sources that die on their own thread while levels are applied (run under the sanitizer).
    void sourcesDestroyedOnAnotherThreadWhileApplying()
    {
        constexpr int cnSources = 200;
        std::vector<std::unique_ptr<tcTestSource>> cSources;
        // cCreated holds the main thread until all sources exist, and cGo holds the worker until
        // the dialog has listed them. Without the pair, the row count checked below could be
        // anything from 0 to 200.
        QSemaphore cCreated, cGo;
        std::atomic<bool> bDone{false};
        std::thread cWorker([&]() {
            // Ids run from w000 to w199, padded to three digits so that text order matches
            // creation order.
            for (int i = 0; i < cnSources; ++i)
                cSources.push_back(std::make_unique<tcTestSource>("Churn", QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0')), 1));
            cCreated.release();
            cGo.acquire();
            for (auto &rSource : cSources) {
                rSource.reset();
                std::this_thread::yield();
            }
            bDone = true;
        });
        cCreated.acquire();

        tcDebugLevelDlg cDlg;
        cDlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cDlg));
        QTreeWidget *pTree = cDlg.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        // This pointer is used until the end of the test, so refill() has to keep the item instead
        // of rebuilding it.
        QTreeWidgetItem *pChurn = nameRow(pTree, QStringLiteral("Churn"));
        QVERIFY(pChurn);
        QCOMPARE(pChurn->childCount(), cnSources);

        cGo.release();
        int nRounds = 0;
        // At least three rounds run even if the worker is done early, so the levels 2, 3 and 4 are
        // each written.
        while (!bDone || nRounds < 3) {
            // Edits, Clear All and refills while the worker destroys the sources.
            for (int i = nRounds % 10; i < pChurn->childCount(); i += 10) {
                // Each round takes every tenth row from a shifting start: round 0 edits rows 0,
                // 10, up to 190, round 1 edits 1, 11, up to 191, and round 10 starts at 0 again.
                QTreeWidgetItem *pRow = pChurn->child(i);
                // Calling the slot and then setting the text imitates an edit without typing into
                // an editor, so a round gets through its rows quickly while the worker runs.
                cDlg.treeItemDoubleClicked(pRow, 1);
                pRow->setText(1, QString::number(2 + nRounds % 3));
                if (QSpinBox *pEditor = openEditor(pTree))
                    QTest::keyClick(pEditor, Qt::Key_Escape);
            }
            cDlg.clearAll();
            cDlg.refill();
            ++nRounds;
        }
        // The worker uses this function's locals by reference, so it has to end before they do.
        cWorker.join();
        QCoreApplication::processEvents();
        QCOMPARE(tcDebugSource::sourcesNamed(QStringLiteral("Churn")).size(), 0);
        QCOMPARE(pChurn->childCount(), cnSources);
    }
};

QTEST_MAIN(tst_tcDebugLevelDlg)
#include "tst_tcDebugLevelDlg.moc"
