/*
 * Places and paints the rows of the copy stack's list. The rectangles build on each other: the
 * card starts after the number icon, the delete button sits inside the card's trailing end and the
 * edit button to its left, so moving one shifts those after it. Painting reads the row's card,
 * used flag and identifier through the model's roles, then asks the optional callbacks for the
 * preview and the button opacity, which the model doesn't hold.
 */
#include "copystack/CopyStackItemDelegate.h"

#include "capture/OutputFormatterUtils.h"
#include "copystack/CopyStackListModel.h"
#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"
#include "quickmenu/HistoryCardData.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

namespace {

constexpr int kMargin = 6;
constexpr int kSpacing = 4;
constexpr int kCardPadding = 6;

} // namespace

CopyStackItemDelegate::CopyStackItemDelegate(UserDefaults &defaults, QObject *parent)
    : QStyledItemDelegate(parent), defaults_(defaults)
{
}

QRect CopyStackItemDelegate::numberRect(const QRect &row)
{
    return QRect(row.left() + kMargin, row.center().y() - kIconSize / 2, kIconSize, kIconSize);
}

QRect CopyStackItemDelegate::cardRect(const QRect &row)
{
    // QRect::right() is the last pixel inside, hence the + 1. For a 300 by 40 row at 0,0 the icon
    // covers x 6 to 19, so the card runs from x 24 to 296 and from y 2 to 37.
    return QRect(QPoint(numberRect(row).right() + 1 + kSpacing, row.top() + 2), QPoint(row.right() - kMargin / 2, row.bottom() - 2));
}

QRect CopyStackItemDelegate::deleteRect(const QRect &row)
{
    const QRect card = cardRect(row);
    // In the same row the card's right edge, 296, less the padding puts the button at x 273 to
    // 290; the + 1 again makes up for the inclusive edge.
    return QRect(card.right() - kCardPadding + 1 - kButtonSize, row.center().y() - kButtonSize / 2, kButtonSize, kButtonSize);
}

QRect CopyStackItemDelegate::editRect(const QRect &row)
{
    // Leaves a gap of kSpacing: x 251 to 268 in the example row.
    return deleteRect(row).translated(-(kButtonSize + kSpacing), 0);
}

QSize CopyStackItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

HistoryCardItem::Options CopyStackItemDelegate::cardOptions(const QStyleOptionViewItem &option, const ObjectId &) const
{
    HistoryCardItem::Options o;
    const QWidget *w = option.widget;
    o.index = -1;
    o.nonIconCard = true;
    o.showApplicationIcon = Defaults::quickMenuAlwaysShowApplicationIcon.value(defaults_);
    o.maxLines = 1;
    if (defaults_.boolValue(QStringLiteral("outputPreview")))
        o.outputFormats = OutputFormatterUtils::shared().enabledFormatters();
    // Without a widget there is no view environment to ask, so the colours come from the option's
    // palette and the row counts as light.
    o.accent = w ? ViewEnvironment::accentColor(w) : option.palette.highlight().color();
    o.chipForeground = w ? ViewEnvironment::foregroundStyle(w) : option.palette.text().color();
    o.foreground = o.chipForeground;
    o.dark = w && ViewEnvironment::isDark(w);
    o.font = TextStyles::body();
    return o;
}

void CopyStackItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const HistoryCardData data = index.data(CopyStackListModel::CardRole).value<HistoryCardData>();
    if (!data.isValid())
        return; // gone: the reset that follows removes the row
    // Saved only after the early return, so that the save is always matched by the restore at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool used = index.data(CopyStackListModel::UsedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setOpacity(used ? 0.5 : 1.0);
    const QPalette &pal = option.palette;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // The card lies on a rounded surface, a little stronger under the pointer.
    const QRect card = cardRect(option.rect);
    QColor surface = pal.color(QPalette::Base);
    surface.setAlphaF(hovered ? 0.9 : 0.6);
    QPainterPath path;
    path.addRoundedRect(card, 6, 6);
    painter->fillPath(path, surface);

    painter->drawPixmap(numberRect(option.rect),
                        SymbolIcons::tinted(QStringLiteral("number"), QSize(kIconSize, kIconSize), pal.color(QPalette::Text), dpr));

    const ObjectId copy = index.data(CopyStackListModel::IdRole).value<ObjectId>();
    HistoryCardItem::Options o = cardOptions(option, copy);
    if (preview)
        o.preview = preview(copy);
    HistoryCardItem::paint(*painter, data, o, card.adjusted(kCardPadding, 0, -kCardPadding, 0));

    const double buttons = buttonOpacity ? buttonOpacity(index.row()) : (hovered ? 1.0 : 0.0);
    if (buttons > 0) {
        // setOpacity replaces the earlier value rather than multiplying with it, so the used row's
        // half is applied again: with its buttons half faded in, a used row draws them at 0.5 *
        // 0.5 = 0.25.
        painter->setOpacity((used ? 0.5 : 1.0) * buttons);
        const QSize side(kButtonSize, kButtonSize);
        painter->drawPixmap(editRect(option.rect),
                            SymbolIcons::tinted(QStringLiteral("pencil.circle.fill"), side, QColor(0x00, 0x7a, 0xff), dpr));
        painter->drawPixmap(deleteRect(option.rect),
                            SymbolIcons::tinted(QStringLiteral("minus.circle.fill"), side, QColor(0xff, 0x3b, 0x30), dpr));
    }
    painter->restore();
}

} // namespace qv
