/*
 * Lays out settings pages as boxed groups of rows. A page gets a SettingsForm, addSection() stacks
 * FormSections in it in call order, and addRow() wraps each control in a row widget that the
 * section records. paintEvent() uses those recorded rows to place the lines between them. Parents
 * own everything added, so callers need not delete controls.
 */
#include "settings/SettingsForm.h"

#include "foundation/Localization.h"
#include "viewkit/TextStyles.h"
#include "viewkit/DerivedPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int kRowHeight = 32;
constexpr int kInset = 10;
constexpr qreal kRadius = 8;

} // namespace

QPushButton *linkButton(const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // A flat button draws its label in the ButtonText colour, so that role takes the palette's
    // link colour.
    DerivedPalette::follow(b, [](const QPalette &from, QPalette &own) { own.setColor(QPalette::ButtonText, from.color(QPalette::Link)); });
    return b;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    DerivedPalette::dimText(l, 0.6);
    return l;
}

QString settingsText(const char *key)
{
    return Localization::localized(QString::fromLatin1(key));
}

SettingsForm *addScrollingForm(QWidget *page)
{
    // The page must not have a layout yet, as a widget accepts only one.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    // Lets the form take the width of the view; otherwise it would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *form = new SettingsForm;
    scroll->setWidget(form);
    return form;
}

FormSection::FormSection(QWidget *parent) : QFrame(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(kInset, 2, kInset, 2);
    // With no spacing the rows touch, so a line at the top of one is also the bottom edge of the
    // row before it.
    layout_->setSpacing(0);
}

QWidget *FormSection::addRow(const QString &text, QWidget *control)
{
    auto *row = new QWidget(this);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    auto *label = new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Links the text to its control, so a mnemonic in the text moves the focus there.
    label->setBuddy(control);
    h->addWidget(label, 1);
    control->setParent(row);
    h->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    row->setMinimumHeight(kRowHeight);
    layout_->addWidget(row);
    rows_ << row;
    return row;
}

QWidget *FormSection::addRow(QWidget *wide)
{
    wide->setParent(this);
    // The row's margins add 4 above and 4 below, so 24 here makes the usual 32. A widget that
    // already asks for 40 keeps it.
    if (wide->minimumHeight() < kRowHeight - 8)
        wide->setMinimumHeight(kRowHeight - 8);
    auto *row = new QWidget(this);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->addWidget(wide);
    layout_->addWidget(row);
    rows_ << row;
    return row;
}

void FormSection::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = palette().color(QPalette::Base);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12f);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    // The half point inset centres the 1 point pen within the outermost pixels, so the outline is
    // sharp and not cut off at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    // Starts at the second row, as the outline already bounds the first: three rows give two
    // lines.
    for (int i = 1; i < rows_.size(); ++i) {
        const int y = rows_[i]->geometry().top();
        p.drawLine(QPointF(kInset, y + 0.5), QPointF(width() - kInset, y + 0.5));
    }
}

SettingsForm::SettingsForm(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(20, 16, 20, 16);
    layout_->setSpacing(6);
}

FormSection *SettingsForm::addSection(const QString &header, const QString &footnote)
{
    // Only earlier sections count: free content added before the first one brings no extra gap.
    if (!sections_.isEmpty())
        layout_->addSpacing(10);
    if (!header.isEmpty()) {
        auto *h = new QLabel(header, this);
        h->setTextFormat(Qt::PlainText);
        QFont f = h->font();
        f.setBold(true);
        h->setFont(f);
        layout_->addWidget(h);
    }
    auto *section = new FormSection(this);
    layout_->addWidget(section);
    if (!footnote.isEmpty()) {
        QLabel *n = secondaryLabel(footnote, this);
        n->setFont(TextStyles::footnote());
        layout_->addWidget(n);
    }
    sections_ << section;
    return section;
}

void SettingsForm::addWidget(QWidget *widget)
{
    widget->setParent(this);
    layout_->addWidget(widget);
}

void SettingsForm::addStretch()
{
    // Call it after the last section; anything added later is pushed to the bottom of a tall page.
    layout_->addStretch(1);
}

} // namespace qv
