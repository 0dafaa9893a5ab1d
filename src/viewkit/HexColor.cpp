/*
 * Turns text into a colour in two independent readings of the same trimmed string: scanHex gives
 * the number and characterCount picks how its bits are split. The two need not agree, since digits
 * stop at the first other character while the count covers the whole string. Text with no readable
 * digits but a known length therefore gives black, not white.
 */
#include "viewkit/HexColor.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace qv {

namespace {

bool isAlphanumeric(char32_t c)
{
    // Letters, marks and digits of any script.
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString trimmed(const QString &text)
{
    // Works on whole code points, so a letter stored as a surrogate pair is classified as one
    // character.
    const QList<uint> points = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && !isAlphanumeric(points[first]))
        ++first;
    while (last > first && !isAlphanumeric(points[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + first), last - first);
}

int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Reads like a scanner's hexadecimal reader: optional 0x, digits up to the first other
// character, saturating at the largest value on overflow; 0 when nothing is read.
quint64 scanHex(const QString &s)
{
    qsizetype i = 0;
    // The prefix is skipped only when a hex digit follows; a bare "0x" reads its 0 and stops at
    // the x.
    if (s.size() > 2 && s[0] == QLatin1Char('0') && (s[1] == QLatin1Char('x') || s[1] == QLatin1Char('X')) &&
        hexValue(s[2]) >= 0)
        i = 2;
    quint64 v = 0;
    bool saturated = false;
    for (; i < s.size(); ++i) {
        const int d = hexValue(s[i]);
        if (d < 0)
            break;
        // Tested before the shift: a value with any of its top four bits set would lose them.
        if (v > (std::numeric_limits<quint64>::max() >> 4))
            saturated = true;
        v = (v << 4) | quint64(d);
    }
    return saturated ? std::numeric_limits<quint64>::max() : v;
}

qsizetype characterCount(const QString &s)
{
    // Counts graphemes, so a letter with a combining mark is one character.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    qsizetype n = 0;
    while (f.toNextBoundary() != -1)
        ++n;
    return n;
}

} // namespace

QColor HexColor::color(const QString &text)
{
    const QString hex = trimmed(text);
    const quint64 v = scanHex(hex);
    // A prefix counts too: "0xFF00" has six characters and gives green 255, while "0xFFF" has five
    // and gives white.
    switch (characterCount(hex)) {
    case 3:
        return QColor::fromRgbF(float((v >> 8) & 0xF) / 15.f, float((v >> 4) & 0xF) / 15.f, float(v & 0xF) / 15.f, 1.f);
    case 6:
        return QColor::fromRgbF(float((v >> 16) & 0xFF) / 255.f, float((v >> 8) & 0xFF) / 255.f,
                                float(v & 0xFF) / 255.f, 1.f);
    case 8:
        // "80FF0000" is red with alpha 128 / 255.
        return QColor::fromRgbF(float((v >> 16) & 0xFF) / 255.f, float((v >> 8) & 0xFF) / 255.f,
                                float(v & 0xFF) / 255.f, float((v >> 24) & 0xFF) / 255.f);
    default:
        return QColor::fromRgbF(1.f, 1.f, 1.f, 1.f);
    }
}

} // namespace qv
