#pragma once

#include <QFont>
#include <QHash>
#include <QSize>
#include <QStyledItemDelegate>

// The item delegate of a large tree: the same look, but a cell's size is measured once for what it shows. A view
// that lays out its rows again after every insertion otherwise lays out the text of each row on the page anew.
// The size depends only on what the style is given for the cell (text, font, icon, alignment, the features),
// so the cache is keyed on exactly that.
class tcSizeHintCacheDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &arOption, const QModelIndex &arIndex) const override;

    // What the style's measure of a cell may read from its option.
    struct tsKey
    {
        const void *mpStyle = nullptr;
        qint64 mnIcon = 0;
        QSize mcDecoration;
        int mnFeatures = 0, mnState = 0, mnCheck = 0, mnWrapWidth = -1;
        int mnDecorationPlace = 0, mnText = 0; // positions and alignments, packed
        QFont mcFont;
        QString mcText;
        bool operator==(const tsKey &o) const
        {
            return mpStyle == o.mpStyle && mnIcon == o.mnIcon && mcDecoration == o.mcDecoration && mnFeatures == o.mnFeatures &&
                   mnState == o.mnState && mnCheck == o.mnCheck && mnWrapWidth == o.mnWrapWidth &&
                   mnDecorationPlace == o.mnDecorationPlace && mnText == o.mnText && mcText == o.mcText && mcFont == o.mcFont;
        }
    };

private:
    mutable QHash<tsKey, QSize> mcSizes;
};

uint qHash(const tcSizeHintCacheDelegate::tsKey &arKey, uint anSeed = 0);
