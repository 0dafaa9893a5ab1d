/*
 * Looks up the key's text once, at construction, then sizes and paints that stored string with the
 * widget's font.
 */
#include "viewkit/PlainLabel.h"

#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewEnvironment.h"

#include <QPainter>

namespace qv {

PlainLabel::PlainLabel(const QString &key, QWidget *parent)
    : QWidget(parent), key_(key), text_(Localization::localized(key))
{
    setFont(TextStyles::footnote());
    // Fixed both ways, so a layout keeps the label at its size hint instead of stretching the
    // fill.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 2 * horizontalPadding, fm.height() + 2 * verticalPadding};
}

void PlainLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read at each paint, so a repaint picks up a change of appearance.
    const bool dark = ViewEnvironment::isDark(this);
    p.setPen(Qt::NoPen);
    p.setBrush(NamedColors::labelBackground(dark));
    p.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.setPen(NamedColors::textLabel(dark));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

} // namespace qv
