/*
 * Forwards size questions and painting of a button to the style object it owns, passing itself
 * along so the style can read its text and state.
 */
#include "viewkit/StyledButton.h"

#include <QPainter>

namespace qv {

StyledButton::StyledButton(std::unique_ptr<ButtonStyle> style, const QString &text, QWidget *parent)
    : QAbstractButton(parent), style_(std::move(style))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

StyledButton::~StyledButton() = default;

QSize StyledButton::sizeHint() const
{
    return style_->sizeHint(*this);
}

QSize StyledButton::minimumSizeHint() const
{
    return sizeHint();
}

bool StyledButton::hasHeightForWidth() const
{
    // A reply below zero means no height-for-width. The width 100 is just a probe, so the sign
    // must not depend on the width asked for.
    return style_->heightForWidth(*this, 100) >= 0;
}

int StyledButton::heightForWidth(int width) const
{
    return style_->heightForWidth(*this, width);
}

void StyledButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    style_->paint(p, *this, isDown());
}

} // namespace qv
