#include "copystack/CopyStackItemDelegate.h"

#include "copystack/CopyStackListModel.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

namespace {

constexpr int kMargin = 6;
constexpr int kSpacing = 4;

} // namespace

QRect CopyStackItemDelegate::numberRect(const QRect &row)
{
    return QRect(row.left() + kMargin, row.center().y() - kIconSize / 2, kIconSize, kIconSize);
}

QRect CopyStackItemDelegate::deleteRect(const QRect &row)
{
    return QRect(row.right() - kMargin - kIconSize, row.center().y() - kIconSize / 2, kIconSize, kIconSize);
}

QRect CopyStackItemDelegate::cardRect(const QRect &row)
{
    return QRect(QPoint(numberRect(row).right() + kSpacing, row.top() + 2), QPoint(row.right() - kMargin / 2, row.bottom() - 2));
}

QSize CopyStackItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kRowHeight);
}

void CopyStackItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool used = index.data(CopyStackListModel::UsedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setOpacity(used ? 0.5 : 1.0);
    const QPalette &pal = option.palette;
    const QColor text = pal.color(QPalette::Text);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // The card: a rounded surface the row's content sits on.
    const QRect card = cardRect(option.rect);
    QColor surface = pal.color(QPalette::Base);
    surface.setAlphaF(hovered ? 0.9 : 0.6);
    QPainterPath path;
    path.addRoundedRect(card, 6, 6);
    painter->fillPath(path, surface);

    painter->drawPixmap(numberRect(option.rect), SymbolIcons::tinted(QStringLiteral("number"), QSize(kIconSize, kIconSize), text, dpr));

    QRect content = card.adjusted(6, 2, -6, -2);
    if (hovered)
        content.setRight(deleteRect(option.rect).left() - kSpacing);
    const QImage thumbnail = index.data(CopyStackListModel::ThumbnailRole).value<QImage>();
    if (!thumbnail.isNull()) {
        const QSize size = thumbnail.size().scaled(QSize(content.height() * 2, content.height()), Qt::KeepAspectRatio);
        const QRect target(QPoint(content.left(), content.center().y() - size.height() / 2), size);
        painter->drawImage(target, thumbnail);
        content.setLeft(target.right() + kSpacing);
    }
    painter->setFont(TextStyles::body());
    painter->setPen(text);
    const QString title = painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, content.width());
    painter->drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);

    if (hovered)
        painter->drawPixmap(deleteRect(option.rect),
                            SymbolIcons::tinted(QStringLiteral("minus.circle.fill"), QSize(kIconSize, kIconSize), QColor(0xff, 0x3b, 0x30), dpr));
    painter->restore();
}

} // namespace qv
