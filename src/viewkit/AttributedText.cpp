/*
 * Shows a text in a label with one matched part emphasised. setContent stores the text, target and
 * accent, asks emphasis() for the match, and then sets the label either as plain text or as HTML
 * assembled from escaped pieces.
 */
#include "viewkit/AttributedText.h"

#include "viewkit/PlainText.h"

namespace qv {

AttributedText::AttributedText(const QString &info, const QString &target, std::optional<QColor> accentColor,
                               QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    setContent(info, target, accentColor);
}

std::optional<std::pair<qsizetype, qsizetype>> AttributedText::emphasis(const QString &info, const QString &target)
{
    if (target.isEmpty())
        return std::nullopt;
    const qsizetype at = info.indexOf(target, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    // For "Copy Text" and the target "text" this gives start 5 and length 4.
    return std::make_pair(at, target.size());
}

QTextCharFormat AttributedText::emphasisFormat(const std::optional<QColor> &accentColor)
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    if (accentColor)
        format.setForeground(*accentColor);
    return format;
}

std::optional<std::pair<qsizetype, qsizetype>> AttributedText::emphasis() const
{
    return emphasis(info_, target_);
}

void AttributedText::setContent(const QString &info, const QString &target, std::optional<QColor> accentColor)
{
    info_ = info;
    target_ = target;
    accent_ = accentColor;
    const auto match = emphasis();
    if (!match) {
        // Set before the text, since an earlier match may have left the label in rich text, where
        // markup in info_ would be interpreted.
        setTextFormat(Qt::PlainText);
        setText(info_);
        return;
    }
    const auto [at, length] = *match;
    QString marked = QStringLiteral("<b>");
    if (accent_)
        marked += QStringLiteral("<span style=\"color:%1\">").arg(accent_->name(QColor::HexArgb));
    // Taken from info_, not target_, so the original capitals stay. The pieces are escaped after
    // cutting, because the offsets count characters of the unescaped text.
    marked += PlainText::toHtml(info_.mid(at, length));
    if (accent_)
        marked += QStringLiteral("</span>");
    marked += QStringLiteral("</b>");
    setTextFormat(Qt::RichText);
    // Rich text would collapse runs of spaces and line breaks; pre-wrap keeps them as in the plain
    // case.
    setText(QStringLiteral("<span style=\"white-space:pre-wrap\">") + PlainText::toHtml(info_.left(at)) + marked +
            PlainText::toHtml(info_.mid(at + length)) + QStringLiteral("</span>"));
}

} // namespace qv
