#include "viewkit/PlainText.h"

namespace qv {

QString PlainText::toHtml(const QString &text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return html;
}

QString PlainText::toolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Always markup, so the label never guesses: the escaped text is what it shows.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace qv
