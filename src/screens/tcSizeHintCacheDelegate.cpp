/*
 * Answers a view's question for a cell's size from a hash, and measures through the style only
 * when a cell with the same look has not been met before. sizeHint() fills a style option, copies
 * what may affect the size into a key, looks that up and stores any new result.
 */
#include "screens/tcSizeHintCacheDelegate.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

namespace
{
// Distinct cell contents of a page or two are what repeats; a report's worth is far more than enough.
constexpr int cnMaxSizes = 20000;
} // namespace

uint qHash(const tcSizeHintCacheDelegate::tsKey &arKey, uint anSeed)
{
    // Fields left out here, such as the wrap width, only cause collisions; operator== still tells
    // those keys apart.
    return qHash(arKey.mcText, anSeed) ^ qHash(arKey.mcFont, anSeed) ^ qHash(arKey.mnIcon, anSeed) ^
           uint(arKey.mnFeatures * 31 + arKey.mnState * 7 + arKey.mnText);
}

QSize tcSizeHintCacheDelegate::sizeHint(const QStyleOptionViewItem &arOption, const QModelIndex &arIndex) const
{
    const QVariant cGiven = arIndex.data(Qt::SizeHintRole);
    if (cGiven.isValid())
        return cGiven.value<QSize>();
    QStyleOptionViewItem cOption = arOption;
    initStyleOption(&cOption, arIndex);
    const QWidget *pWidget = cOption.widget;
    const QStyle *pStyle = pWidget ? pWidget->style() : QApplication::style();
    tsKey cKey;
    cKey.mpStyle = pStyle;
    cKey.mnIcon = cOption.icon.isNull() ? 0 : cOption.icon.cacheKey();
    cKey.mcDecoration = cOption.decorationSize;
    cKey.mnFeatures = int(cOption.features);
    cKey.mnState = int(cOption.state);
    cKey.mnCheck = int(cOption.checkState);
    // The width counts only for wrapped text; otherwise -1 lets a resized column keep its hits.
    cKey.mnWrapWidth = cOption.features.testFlag(QStyleOptionViewItem::WrapText) ? cOption.rect.width() : -1;
    cKey.mnDecorationPlace = int(cOption.decorationPosition) | int(cOption.decorationAlignment) << 4;
    cKey.mnText = int(cOption.displayAlignment) | int(cOption.textElideMode) << 16 | int(cOption.direction) << 20;
    cKey.mcFont = cOption.font;
    cKey.mcText = cOption.text;
    const auto it = mcSizes.constFind(cKey);
    if (it != mcSizes.constEnd())
        return *it;
    const QSize cSize = pStyle->sizeFromContents(QStyle::CT_ItemViewItem, &cOption, QSize(), pWidget);
    // Emptied before the insert, so the newest size survives.
    if (mcSizes.size() >= cnMaxSizes)
        mcSizes.clear();
    mcSizes.insert(cKey, cSize);
    return cSize;
}
