/*
 * Draws a centred symbol, title and description, with one flag choosing between two pairs of
 * localized texts. placement() computes all the geometry inside the rectangle room() leaves above
 * the overlay, and paintEvent() draws at exactly the places it returns. The setters only store
 * state and ask for a repaint; no geometry is cached, so each paint measures the overlay and the
 * fonts again.
 */
#include "pinned/PinnedEmptyView.h"

#include "foundation/Localization.h"
#include "pinned/PinnedMetrics.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QPainter>

namespace qv {

namespace {
constexpr int kSymbolWidth = 24;
constexpr int kTopPadding = 36;
constexpr int kSymbolToTitle = 12;
constexpr int kTitleToDescription = 8;
constexpr int kBottomPadding = 24;
constexpr int kSideMargin = 8;
// Air between the texts and the toolbar above which they sit.
constexpr int kOverlayGap = 4;
} // namespace

PinnedEmptyView::PinnedEmptyView(QWidget *parent) : QWidget(parent)
{
    // Clicks and pointer moves go to the widget beneath, so the texts never block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PinnedEmptyView::setSearching(bool searching)
{
    if (searching_ == searching)
        return;
    searching_ = searching;
    update();
}

void PinnedEmptyView::setBottomOverlay(QWidget *overlay)
{
    bottomOverlay_ = overlay;
    update();
}

QString PinnedEmptyView::title() const
{
    return Localization::localized(searching_ ? QStringLiteral("pin_contents_search_empty") : QStringLiteral("pin_contents_list_empty"));
}

QString PinnedEmptyView::description() const
{
    return Localization::localized(searching_ ? QStringLiteral("pin_contents_search_empty_desc")
                                              : QStringLiteral("pin_contents_list_empty_desc"));
}

QSize PinnedEmptyView::sizeHint() const
{
    // Counts the description as a single line, since no width is known here; placement() measures
    // it wrapped. With fonts 20 and 16 pixels high the height is 36 + 24 + 12 + 20 + 8 + 16 + 24 =
    // 140.
    return {240, kTopPadding + kSymbolWidth + kSymbolToTitle + QFontMetrics(TextStyles::headline()).height() + kTitleToDescription +
                     QFontMetrics(TextStyles::subheadline()).height() + kBottomPadding};
}

QRect PinnedEmptyView::room() const
{
    QRect r = rect();
    // The overlay's place is set whether it shows or not.
    if (bottomOverlay_ && bottomOverlay_->parentWidget()) {
        // mapFrom() needs the overlay's parent to be an ancestor of this view.
        const int overlayTop = mapFrom(bottomOverlay_->parentWidget(), bottomOverlay_->geometry().topLeft()).y();
        // QRect::bottom() is the last pixel inside: with the overlay at 200 the room ends at 195,
        // leaving 196 to 199 as the gap. The minimum keeps an overlay below the view from
        // enlarging the room.
        r.setBottom(std::min(r.bottom(), overlayTop - kOverlayGap - 1));
    }
    return r;
}

PinnedEmptyView::Layout PinnedEmptyView::placement() const
{
    const QRect area = room();
    const QFontMetrics hm(TextStyles::headline());
    const QFontMetrics sm(TextStyles::subheadline());
    const int textWidth = std::max(1, width() - 2 * kSideMargin);
    const int titleHeight = hm.height();
    // The 10000 only gives the wrapped text height to grow into.
    const int descriptionHeight =
        std::max(sm.height(), sm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::AlignHCenter | Qt::TextWordWrap, description()).height());
    const int texts = titleHeight + kTitleToDescription + descriptionHeight;

    // The whole stack with its paddings when it fits; else without the padding above the
    // bookmark; else the texts alone. Each is centred in the room.
    int top = 0;
    bool symbol = true;
    const int full = kTopPadding + kSymbolWidth + kSymbolToTitle + texts + kBottomPadding;
    const int tight = kSymbolWidth + kSymbolToTitle + texts;
    // With texts 60 high, full is 156 and tight is 96. A room of 200 puts the symbol at 22 + 36 =
    // 58, a room of 120 puts it at 12, and a room of 80 drops it and starts the title at 10. Below
    // 60 the title starts at the top and the clip cuts the end.
    if (full <= area.height()) {
        top = area.top() + (area.height() - full) / 2 + kTopPadding;
    } else if (tight <= area.height()) {
        top = area.top() + (area.height() - tight) / 2;
    } else {
        symbol = false;
        top = area.top() + std::max(0, (area.height() - texts) / 2);
    }

    Layout l;
    int y = top;
    if (symbol) {
        l.symbol = QRect(width() / 2 - kSymbolWidth / 2, y, kSymbolWidth, kSymbolWidth);
        y += kSymbolWidth + kSymbolToTitle;
    }
    l.title = QRect(kSideMargin, y, textWidth, titleHeight);
    y += titleHeight + kTitleToDescription;
    l.description = QRect(kSideMargin, y, textWidth, descriptionHeight);
    return l;
}

void PinnedEmptyView::paintEvent(QPaintEvent *)
{
    PinnedMetrics::shared().painted(0);
    QPainter p(this);
    // Nothing under the toolbar, also when the window is too short for the texts.
    p.setClipRect(room());
    const Layout l = placement();
    if (!l.symbol.isEmpty()) {
        QColor accent = ViewEnvironment::accentColor(this);
        accent.setAlphaF(0.7f);
        p.drawPixmap(l.symbol, SymbolIcons::tinted(QStringLiteral("bookmark.fill"), l.symbol.size(), accent, devicePixelRatioF()));
    }
    p.setPen(ViewEnvironment::foregroundStyle(this));
    p.setFont(TextStyles::headline());
    p.drawText(l.title, Qt::AlignHCenter | Qt::AlignVCenter, title());
    p.setFont(TextStyles::subheadline());
    p.drawText(l.description, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, description());
}

} // namespace qv
