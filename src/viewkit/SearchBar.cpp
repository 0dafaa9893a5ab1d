/*
 * Puts an icon label and a frameless line edit in one row and paints a rounded fill behind both.
 * The text lives in the line edit alone: text() and setText() pass through to it, and its change
 * signal is relayed as the bar's own, so typing and setText() are announced alike.
 */
#include "viewkit/SearchBar.h"

#include "foundation/Localization.h"
#include "viewkit/SelectedEffect.h"
#include "viewkit/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace qv {

SearchBar::SearchBar(QWidget *parent) : QWidget(parent), icon_(new QLabel(this)), field_(new QLineEdit(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(field_, 1);

    field_->setFrame(false);
    field_->setPlaceholderText(Localization::localized(QStringLiteral("Search")));
    QPalette p = field_->palette();
    // A transparent base lets the fill from paintEvent() show through the field.
    p.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(p);
    field_->setAutoFillBackground(false);
    connect(field_, &QLineEdit::textChanged, this, &SearchBar::textChanged);
    updateIcon();
}

QString SearchBar::text() const
{
    return field_->text();
}

void SearchBar::setText(const QString &text)
{
    field_->setText(text);
}

void SearchBar::updateIcon()
{
    QColor c = palette().color(QPalette::WindowText);
    // Scales the alpha the palette colour already has: 0.8 becomes 0.4.
    c.setAlphaF(0.5f * c.alphaF());
    const int side = fontMetrics().height();
    icon_->setPixmap(SymbolIcons::tinted(QStringLiteral("magnifyingglass"), QSize(side, side), c, devicePixelRatioF()));
}

void SearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor fill(Qt::gray);
    fill.setAlphaF(0.1f);
    SelectedEffect::paintHighlight(p, rect(), fill, cornerRadius);
}

void SearchBar::changeEvent(QEvent *event)
{
    // Colour and size are baked into the pixmap, so it has to be made again when either source
    // changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateIcon();
    QWidget::changeEvent(event);
}

} // namespace qv
