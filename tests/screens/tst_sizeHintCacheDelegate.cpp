// The report tree's size-measuring delegate: every size is the one the style measures for what the cell shows
// now, however often the cell was measured before with other contents, fonts, icons or sizes.
#include "screens/tcSizeHintCacheDelegate.h"

#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

namespace
{
QIcon balloon()
{
    // Large enough to be shown at any icon size the view asks for.
    QPixmap cPixmap(64, 64);
    cPixmap.fill(Qt::transparent);
    QPainter(&cPixmap).fillRect(8, 8, 48, 48, Qt::blue);
    return QIcon(cPixmap);
}
} // namespace

class tst_sizeHintCacheDelegate : public QObject
{
    Q_OBJECT
private slots:
    void sizeFollowsWhatTheCellShows_data();
    void sizeFollowsWhatTheCellShows();
};

void tst_sizeHintCacheDelegate::sizeFollowsWhatTheCellShows_data()
{
    // A change to the one cell between two measures of it.
    QTest::addColumn<QString>("change");
    QTest::newRow("longer text") << "text";
    QTest::newRow("second line") << "lines";
    QTest::newRow("comment icon") << "icon";
    QTest::newRow("larger icons") << "iconSize";
    QTest::newRow("larger font") << "font";
    QTest::newRow("bold font of the view") << "viewFont";
    QTest::newRow("wrapped to a narrower column") << "wrap";
    QTest::newRow("aligned right") << "alignment";
}

void tst_sizeHintCacheDelegate::sizeFollowsWhatTheCellShows()
{
    QFETCH(QString, change);
    QStandardItemModel cModel(3, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            cModel.setItem(r, c, new QStandardItem(QStringLiteral("12.%1%2").arg(r).arg(c)));
    QTreeView cView;
    cView.setModel(&cModel);
    auto *pCached = new tcSizeHintCacheDelegate(&cView);
    cView.setItemDelegate(pCached);
    QStyledItemDelegate cPlain;
    cView.resize(400, 300);
    cView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cView));
    QStyleOptionViewItem cOption;
    cOption.initFrom(cView.viewport());
    cOption.widget = &cView;
    cOption.decorationSize = QSize(16, 16);
    cOption.rect = QRect(0, 0, 60, 20);
    auto fCheck = [&](const char *apWhen) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c) {
                const QModelIndex i = cModel.index(r, c);
                const QSize cExpected = cPlain.sizeHint(cOption, i);
                if (pCached->sizeHint(cOption, i) != cExpected || pCached->sizeHint(cOption, i) != cExpected)
                    return QStringLiteral("%1: cell %2,%3 measured %4x%5, the style says %6x%7")
                        .arg(QLatin1String(apWhen)).arg(r).arg(c)
                        .arg(pCached->sizeHint(cOption, i).width()).arg(pCached->sizeHint(cOption, i).height())
                        .arg(cExpected.width()).arg(cExpected.height());
            }
        return QString();
    };
    QString cError = fCheck("before");
    QVERIFY2(cError.isEmpty(), qPrintable(cError));
    // The rows are laid out with the first measures in the cache.
    cView.expandAll();
    QCoreApplication::processEvents();

    QStandardItem *pItem = cModel.item(1, 1);
    QFont cFont = cView.font();
    if (change == "text") {
        pItem->setText(QStringLiteral("12.345 and a good deal more text"));
    } else if (change == "lines") {
        pItem->setText(QStringLiteral("12.11\n12.12"));
    } else if (change == "icon") {
        pItem->setIcon(balloon());
    } else if (change == "iconSize") {
        pItem->setIcon(balloon());
        QVERIFY((cError = fCheck("small icon")).isEmpty());
        cOption.decorationSize = QSize(40, 40);
    } else if (change == "font") {
        cFont.setPointSize(cFont.pointSize() + 8);
        pItem->setFont(cFont);
    } else if (change == "viewFont") {
        cFont.setBold(true);
        cOption.font = cFont;
    } else if (change == "wrap") {
        pItem->setText(QStringLiteral("a text of several words that wraps"));
        cOption.features |= QStyleOptionViewItem::WrapText;
        QVERIFY((cError = fCheck("wide column")).isEmpty());
        cOption.rect.setWidth(30);
    } else if (change == "alignment") {
        pItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pItem->setText(QStringLiteral("9"));
    }
    cError = fCheck("after");
    QVERIFY2(cError.isEmpty(), qPrintable(cError));
    // The change is seen: the measure of the changed cell is not the one it had.
    if (change != "alignment" && change != "viewFont")
        QVERIFY(pCached->sizeHint(cOption, pItem->index()) != pCached->sizeHint(cOption, cModel.index(1, 0)));
}

QTEST_MAIN(tst_sizeHintCacheDelegate)
#include "tst_sizeHintCacheDelegate.moc"
