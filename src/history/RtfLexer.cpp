#include "history/RtfLexer.h"

#include <algorithm>

namespace qv {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

RtfLexer::RtfLexer(QByteArrayView in, int maxGroupDepth) : in_(in), maxGroupDepth_(maxGroupDepth)
{
    fallbackChars_.push_back(1);
}

std::optional<QByteArrayView> RtfLexer::document(QByteArrayView bytes)
{
    qsizetype start = 0;
    while (start < bytes.size() &&
           (bytes[start] == ' ' || bytes[start] == '\n' || bytes[start] == '\r' || bytes[start] == '\t'))
        ++start;
    const QByteArrayView body = bytes.sliced(start);
    if (!body.startsWith("{\\rtf"))
        return std::nullopt;
    return body;
}

bool RtfLexer::isSkippedDestination(QByteArrayView word)
{
    // Matched whole and with case. fonttbl and colortbl are not listed, so a reader that passes
    // over them tests for them itself, as RtfText does.
    static const char *const kWords[] = {
        "stylesheet", "info", "pict", "object", "header", "footer", "headerl", "headerr", "headerf", "footerl",
        "footerr", "footerf", "footnote", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
        "themedata", "colorschememapping", "latentstyles", "datastore", "filetbl", "revtbl", "pgdsctbl",
        "bkmkstart", "bkmkend", "fldinst", "nonshppict", "shpinst", "expandedcolortbl", "mmathPr", "author",
        "operator", "title", "subject", "keywords", "comment", "doccomm", "company", "creatim", "revtim",
        "printim", "buptim"};
    for (const char *w : kWords)
        if (word == QByteArrayView(w))
            return true;
    return false;
}

QByteArray RtfLexer::codecName(int codePage)
{
    switch (codePage) {
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    // 1252 becomes windows-1252. The number is not checked, so the caller has to test whether a
    // decoder knows the name.
    default: return "windows-" + QByteArray::number(codePage);
    }
}

RtfLexer::Token RtfLexer::next()
{
    const qsizetype n = in_.size();
    while (pos_ < n) {
        const char c = in_[pos_++];
        if (c == '{') {
            // With a cap of 4, depth_ stops at 3 and a further opening brace is only counted.
            // Closing braces are taken from ignoredDepth_ first, which keeps the reported starts
            // and ends in pairs.
            if (depth_ + 1 >= maxGroupDepth_) {
                ++ignoredDepth_; // it shares the state of the deepest group that counts
                continue;
            }
            ++depth_;
            fallbackChars_.push_back(fallbackChars_.back());
            pendingFallback_ = 0;
            return {.kind = Kind::groupStart};
        }
        if (c == '}') {
            if (ignoredDepth_ > 0) {
                --ignoredDepth_;
                continue;
            }
            if (depth_ == 0) {
                pos_ = n; // the document is over; what follows is not read
                return {};
            }
            --depth_;
            fallbackChars_.pop_back();
            pendingFallback_ = 0;
            return {.kind = Kind::groupEnd};
        }
        if (c == '\\') {
            if (const auto t = control())
                return *t;
            continue;
        }
        if (c == '\r' || c == '\n' || c == '\0')
            continue;
        if (const auto t = shown({.kind = Kind::byte, .byte = c}))
            return *t;
    }
    return {};
}

// The control symbol or word after a backslash (already read).
std::optional<RtfLexer::Token> RtfLexer::control()
{
    const qsizetype n = in_.size();
    if (pos_ >= n)
        return std::nullopt;
    const char c = in_[pos_];
    if (!isAsciiLetter(c)) {
        ++pos_;
        switch (c) {
        case '\\': case '{': case '}':
            return shown({.kind = Kind::byte, .byte = c});
        case '~':
            return shown({.kind = Kind::character, .character = 0x00A0});
        case '_':
            return shown({.kind = Kind::character, .character = 0x2011});
        case '*':
            return Token{.kind = Kind::optional};
        case '\'': {
            if (pos_ + 1 >= n)
                return std::nullopt;
            // \'e9 gives 14 * 16 + 9 = 233. If either is no hex digit, only the backslash and
            // quote are used up and the rest is read as usual.
            const int hi = hexValue(in_[pos_]), lo = hexValue(in_[pos_ + 1]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            pos_ += 2;
            return shown({.kind = Kind::byte, .byte = char(hi * 16 + lo)});
        }
        case '\r': case '\n':
            return shown({.kind = Kind::lineBreak});
        default: // \- (an optional hyphen, invisible) and symbols we do not know
            return std::nullopt;
        }
    }
    const qsizetype start = pos_;
    while (pos_ < n && isAsciiLetter(in_[pos_])) // an absurdly long word keeps its head only
        ++pos_;
    const QByteArrayView word = in_.sliced(start, std::min<qsizetype>(pos_ - start, kMaxWordLength));
    bool hasParam = false;
    bool negative = false;
    qint64 param = 0;
    // A minus is a sign only before a digit; otherwise it stays in the input, so \par-x is the
    // word par and then the text -x.
    if (pos_ + 1 < n && in_[pos_] == '-' && isDigit(in_[pos_ + 1])) {
        negative = true;
        ++pos_;
    }
    int digits = 0;
    while (pos_ < n && isDigit(in_[pos_])) {
        // Ten digits fit in 64 bits. Later ones are still read past, or they would show up as
        // text.
        if (digits < kMaxParamDigits)
            param = param * 10 + (in_[pos_] - '0');
        ++digits;
        ++pos_;
        hasParam = true;
    }
    if (negative)
        param = -param;
    if (pos_ < n && in_[pos_] == ' ')
        ++pos_; // the delimiter belongs to the word

    if (word == "bin" && hasParam) { // raw binary data follows: skip it whole
        // Capping at n first keeps the cast and the sum in range; data cut short ends the input.
        if (param > 0)
            pos_ = std::min<qsizetype>(n, pos_ + qsizetype(std::min<qint64>(param, n)));
        return std::nullopt;
    }
    if (word == "uc" && hasParam) {
        // Changes the current group's value only; its closing brace brings back the outer one.
        fallbackChars_.back() = int(std::clamp<qint64>(param, 0, kMaxFallbackChars));
        return std::nullopt;
    }
    if (word == "u" && hasParam) {
        const qint64 v = param < 0 ? param + 65536 : param; // written as a signed 16-bit number
        pendingFallback_ = fallbackChars_.back();
        return Token{.kind = Kind::unicode, .codePoint = char32_t(std::clamp<qint64>(v, 0, 0x10FFFF))};
    }
    return Token{.kind = Kind::word, .word = word, .hasParam = hasParam, .param = param};
}

std::optional<RtfLexer::Token> RtfLexer::shown(Token t)
{
    if (pendingFallback_ > 0) {
        --pendingFallback_;
        return std::nullopt;
    }
    return t;
}

} // namespace qv
