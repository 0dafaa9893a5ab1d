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
} // namespace

PinnedEmptyView::PinnedEmptyView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PinnedEmptyView::setSearching(bool searching)
{
    if (searching_ == searching)
        return;
    searching_ = searching;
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
    return {240, kTopPadding + kSymbolWidth + 12 + QFontMetrics(TextStyles::headline()).height() + 8 +
                     QFontMetrics(TextStyles::subheadline()).height() + 24};
}

void PinnedEmptyView::paintEvent(QPaintEvent *)
{
    PinnedMetrics::shared().painted(0);
    QPainter p(this);
    QColor accent = ViewEnvironment::accentColor(this);
    accent.setAlphaF(0.7f);
    const int top = std::max(0, (height() - sizeHint().height()) / 2) + kTopPadding;
    const QRect symbol(width() / 2 - kSymbolWidth / 2, top, kSymbolWidth, kSymbolWidth);
    p.drawPixmap(symbol, SymbolIcons::tinted(QStringLiteral("bookmark.fill"), symbol.size(), accent, devicePixelRatioF()));
    const QColor fg = ViewEnvironment::foregroundStyle(this);
    p.setPen(fg);
    p.setFont(TextStyles::headline());
    const int titleTop = symbol.bottom() + 1 + 12;
    const QFontMetrics hm(TextStyles::headline());
    p.drawText(QRect(0, titleTop, width(), hm.height()), Qt::AlignHCenter | Qt::AlignVCenter, title());
    p.setFont(TextStyles::subheadline());
    const QFontMetrics sm(TextStyles::subheadline());
    p.drawText(QRect(8, titleTop + hm.height() + 8, width() - 16, sm.height() * 3), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               description());
}

} // namespace qv
