/*
 * Shows a centred title over a line edit that is filled once from the stored separator and writes
 * each user edit back. Return is passed on as submitted(); nothing here closes the view.
 */
#include "pinned/SeparatorInputView.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qv {

SeparatorInputView::SeparatorInputView(UserDefaults &defaults, QWidget *parent)
    : QWidget(parent), defaults_(defaults), field_(new QLineEdit(this))
{
    // The 24 covers the two side margins of 12, which leaves the field kWidth.
    setFixedWidth(kWidth + 24);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto *title = new QLabel(Localization::localized(QStringLiteral("separator_input_title")), this);
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(field_);
    field_->setText(Defaults::clipboardSeparator.value(defaults_));
    // textEdited fires only for user edits, so the setText above writes nothing back.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString &text) { Defaults::clipboardSeparator.set(defaults_, text.isNull() ? QStringLiteral("") : text); });
    connect(field_, &QLineEdit::returnPressed, this, &SeparatorInputView::submitted);
}

void SeparatorInputView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    field_->setFocus();
}

} // namespace qv
