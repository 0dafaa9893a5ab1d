/*
 * Shows a symbol with an optional text chip beside it, and reports left clicks through onClicked.
 * The chip needs a text and either showShortcut_ or the stored setting, which is read at
 * construction and again whenever UserDefaults reports its key. Both switches change the size hint
 * as well as the picture, so they update the geometry and then repaint.
 */
#include "viewkit/OptionItemView.h"

#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qv {

namespace {
// chipRect, sizeHint and paintEvent share these measures and must agree on them, or the chip would
// not fit the hinted width.
constexpr int kPadding = 4;
constexpr int kSpacing = 2;
constexpr int kSymbolSide = 16;
} // namespace

OptionItemView::OptionItemView(const QString &symbol, std::optional<QString> text, UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), symbol_(symbol), text_(std::move(text)), defaults_(defaults)
{
    setAttribute(Qt::WA_Hover);
    settingOn_ = Defaults::quickMenuOptionShowShortcut.value(defaults_);
    connect(&defaults_, &UserDefaults::changed, this, [this](const QString &key) {
        if (key != Defaults::quickMenuOptionShowShortcut.name())
            return;
        settingOn_ = Defaults::quickMenuOptionShowShortcut.value(defaults_);
        updateGeometry();
        update();
    });
}

void OptionItemView::setShowShortcut(bool show)
{
    if (showShortcut_ == show)
        return;
    showShortcut_ = show;
    updateGeometry();
    update();
}

bool OptionItemView::isChipShown() const
{
    return text_ && (showShortcut_ || settingOn_);
}

// Dereferences text_, so call it only when isChipShown holds. With a text 20 wide, a font height
// of 14 and a view height of 20, the chip is 24 by 16 at (22, 2).
QRect OptionItemView::chipRect() const
{
    const QFontMetrics fm(TextStyles::footnote());
    return {kPadding + kSymbolSide + kSpacing, (height() - fm.height() - 2) / 2, fm.horizontalAdvance(*text_) + 4,
            fm.height() + 2};
}

QSize OptionItemView::sizeHint() const
{
    int w = kPadding + kSymbolSide + kPadding;
    // The same text widens the hint from 24 to 50; the chip ends at 46, which leaves the right
    // padding of 4.
    if (isChipShown())
        w += kSpacing + QFontMetrics(TextStyles::footnote()).horizontalAdvance(*text_) + 4;
    return {w, std::max(kSymbolSide, QFontMetrics(TextStyles::footnote()).height() + 2)};
}

void OptionItemView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = ViewEnvironment::foregroundStyle(this);
    if (!symbol_.isEmpty())
        p.drawPixmap(QRect(kPadding, (height() - kSymbolSide) / 2, kSymbolSide, kSymbolSide),
                     SymbolIcons::tinted(symbol_, {kSymbolSide, kSymbolSide}, fg, devicePixelRatioF()));
    if (!isChipShown())
        return;
    const QRect chip = chipRect();
    QPainterPath path;
    path.addRoundedRect(QRectF(chip), 4, 4);
    QColor fill(Qt::gray);
    fill.setAlphaF(0.08f);
    p.fillPath(path, fill);
    QColor text(Qt::gray);
    text.setAlphaF(0.85f);
    p.setPen(text);
    p.setFont(TextStyles::footnote());
    p.drawText(chip, Qt::AlignCenter, *text_);
}

void OptionItemView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the view does not count, so dragging away calls a click off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClicked)
        onClicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace qv
