/*
 * Shows a text label with a tinted symbol to its right. The symbol is a pixmap with its colour
 * already painted in, so updateSymbol draws it once at construction and changeEvent has it drawn
 * again whenever the palette changes.
 */
#include "viewkit/ActionLabel.h"

#include "foundation/NamedColors.h"
#include "viewkit/PlainLabel.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace qv {

ActionLabel::ActionLabel(const QString &key, const QString &symbol, QWidget *parent)
    : QWidget(parent), label_(new PlainLabel(key, this)), icon_(new QLabel(this)), symbol_(symbol)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    updateSymbol();
}

QPixmap ActionLabel::symbolPixmap() const
{
    return icon_->pixmap();
}

void ActionLabel::updateSymbol()
{
    // The square takes the line height of the subheadline font, which keeps the symbol in
    // proportion to text of that style.
    const int side = QFontMetrics(TextStyles::subheadline()).height();
    icon_->setPixmap(SymbolIcons::tinted(symbol_, QSize(side, side), NamedColors::textLabel(ViewEnvironment::isDark(this)),
                                         devicePixelRatioF()));
}

void ActionLabel::changeEvent(QEvent *event)
{
    // Without this the symbol would keep the tint of the former palette after a switch between
    // light and dark.
    if (event->type() == QEvent::PaletteChange)
        updateSymbol();
    QWidget::changeEvent(event);
}

} // namespace qv
