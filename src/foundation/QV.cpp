/*
 * Small helpers that parse colour codes, cut text by visible characters and hand links to the
 * desktop. The fixed website and mail links go through openURL() too, so they pass the same scheme
 * check and leave the same trace line as any other text.
 */
#include "foundation/QV.h"

#include "foundation/Trace.h"

#include <QDesktopServices>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace qv {

namespace {
bool isHexDigits(const QString &s)
{
    for (QChar c : s)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return !s.isEmpty();
}
} // namespace

std::optional<QColor> QV::colorFromHex(const QString &text)
{
    // Drops one "#" at most: "##112233" keeps its second one, which the digit check refuses.
    const QString rest = text.startsWith(QLatin1Char('#')) ? substring(1, text) : text;
    // Digits only: a sign would change the digit count that decides the format.
    if (!isHexDigits(rest))
        return std::nullopt;
    // Brought to eight digits, alpha first: "1E90FF" becomes "FF1E90FF", fully opaque.
    QString argb;
    if (rest.size() == 8)
        argb = rest;
    else if (rest.size() == 6)
        argb = QStringLiteral("FF") + rest;
    else
        return std::nullopt;
    // Eight checked hex digits fill 32 bits exactly, so the conversion cannot fail and its status
    // is not asked for.
    const uint v = argb.toUInt(nullptr, 16);
    return QColor::fromRgba(QRgb(v));
}

Qt::KeyboardModifiers QV::eventModifiers(Qt::KeyboardModifiers flags)
{
    return flags & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

QString QV::substring(qsizetype offset, const QString &text)
{
    if (offset <= 0)
        return text;
    // Counts grapheme clusters, so an "e" followed by a combining accent is one step and is never
    // split.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0;
    for (qsizetype i = 0; i < offset; ++i) {
        pos = f.toNextBoundary();
        // For "ab", offset 2 stops at the end and offset 3 gets -1 here; both give an empty text.
        if (pos == -1)
            return {};
    }
    return text.mid(pos);
}

bool QV::openURL(const QString &text)
{
    // Release pages come from a network feed: only web and mail links are handed to
    // the desktop, never a local file or another program's scheme.
    const QUrl url(text, QUrl::StrictMode);
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
    // The desktop is asked last, after both checks have passed.
    const bool opened = url.isValid() && allowed.contains(url.scheme()) && QDesktopServices::openUrl(url);
    printTrace(opened ? QStringLiteral("link opened") : QStringLiteral("could not open link"));
    return opened;
}

QString QV::websiteAddress()
{
    return QStringLiteral("https://quorvella.app");
}

QString QV::supportMailAddress()
{
    return QStringLiteral("mailto:support@quorvella.app");
}

bool QV::openWebsite()
{
    return openURL(websiteAddress());
}

bool QV::openSupportMail()
{
    return openURL(supportMailAddress());
}

std::optional<QString> alphabetLetter(int index)
{
    if (index < 0 || index > 25)
        return std::nullopt;
    // 65 is the code of "A", so index 25 gives 90, "Z".
    return QString(QChar(65 + index));
}

} // namespace qv
