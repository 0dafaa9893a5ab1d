#include "history/RtfText.h"

#include <QStringDecoder>

#include <vector>

namespace qv {

namespace {

struct GroupState {
    bool skip = false;   // inside a destination without body text
    int ucSkip = 1;      // fallback characters after \uN
};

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

// Destinations whose text is not part of the body.
bool isSkippedDestination(QByteArrayView word)
{
    static const char *const kWords[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "footer", "headerl",
        "headerr", "headerf", "footerl", "footerr", "footerf", "footnote", "listtable", "listoverridetable",
        "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles", "datastore",
        "filetbl", "revtbl", "pgdsctbl", "bkmkstart", "bkmkend", "fldinst", "nonshppict", "shpinst",
        "expandedcolortbl", "mmathPr", "author", "operator", "title", "subject", "keywords", "comment",
        "doccomm", "company", "creatim", "revtim", "printim", "buptim"};
    for (const char *w : kWords)
        if (word == QByteArrayView(w))
            return true;
    return false;
}

class Reader {
public:
    Reader(const QByteArray &in, qsizetype maxChars) : in_(in), maxChars_(maxChars) {}

    bool stopped() const { return stopped_; }

    QString run()
    {
        std::vector<GroupState> stack;
        stack.push_back({});
        int ignoredDepth = 0; // groups opened beyond the depth cap: they share the state of the deepest one
        const qsizetype n = in_.size();
        qsizetype i = 0;
        int pendingSkip = 0; // fallback characters still to drop after \uN
        while (i < n) {
            if (maxChars_ >= 0 && out_.size() + bytes_.size() >= maxChars_) {
                stopped_ = true;
                break;
            }
            const char c = in_[i];
            if (c == '{') {
                ++i;
                if (int(stack.size()) >= RtfText::kMaxGroupDepth) {
                    ++ignoredDepth;
                    continue;
                }
                stack.push_back(stack.back());
                pendingSkip = 0;
                continue;
            }
            if (c == '}') {
                ++i;
                if (ignoredDepth > 0) {
                    --ignoredDepth;
                    continue;
                }
                if (stack.size() > 1)
                    stack.pop_back();
                else
                    break; // end of the document
                pendingSkip = 0;
                continue;
            }
            GroupState &g = stack.back();
            if (c == '\\') {
                i = controlWord(i, g, pendingSkip);
                continue;
            }
            ++i;
            if (c == '\r' || c == '\n' || c == '\0')
                continue;
            if (pendingSkip > 0) {
                --pendingSkip;
                continue;
            }
            if (!g.skip)
                appendByte(c);
        }
        flushBytes();
        return out_;
    }

private:
    // Reads the control sequence at in_[i] (a backslash) and returns the index after it.
    qsizetype controlWord(qsizetype i, GroupState &g, int &pendingSkip)
    {
        const qsizetype n = in_.size();
        ++i; // the backslash
        if (i >= n)
            return i;
        const char c = in_[i];
        if (!isAsciiLetter(c)) {
            ++i;
            switch (c) {
            case '\\': case '{': case '}':
                emitChar(g, pendingSkip, [&] { appendByte(c); });
                break;
            case '~':
                emitChar(g, pendingSkip, [&] { appendText(QString(QChar(0x00A0))); });
                break;
            case '_':
                emitChar(g, pendingSkip, [&] { appendText(QString(QChar(0x2011))); });
                break;
            case '-': // optional hyphen: invisible
                break;
            case '*': // the group is an optional destination: its text is not body text
                g.skip = true;
                break;
            case '\'': {
                int value = -1;
                if (i + 1 < n) {
                    const int hi = hexValue(in_[i]), lo = hexValue(in_[i + 1]);
                    if (hi >= 0 && lo >= 0)
                        value = hi * 16 + lo;
                }
                if (value >= 0) {
                    i += 2;
                    emitChar(g, pendingSkip, [&] { appendByte(char(value)); });
                }
                break;
            }
            case '\r': case '\n': // an escaped line break is a paragraph
                emitChar(g, pendingSkip, [&] { appendText(QStringLiteral("\n")); });
                break;
            default:
                break;
            }
            return i;
        }
        const qsizetype start = i;
        while (i < n && isAsciiLetter(in_[i]) && i - start < 32)
            ++i;
        while (i < n && isAsciiLetter(in_[i])) // absurdly long word: drop the rest
            ++i;
        const QByteArrayView word(in_.constData() + start, std::min<qsizetype>(i - start, 32));
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (i < n && in_[i] == '-' && i + 1 < n && isDigit(in_[i + 1])) {
            negative = true;
            ++i;
        }
        int digits = 0;
        while (i < n && isDigit(in_[i])) {
            if (digits < 10)
                param = param * 10 + (in_[i] - '0');
            ++digits;
            ++i;
            hasParam = true;
        }
        if (negative)
            param = -param;
        if (i < n && in_[i] == ' ')
            ++i; // the delimiter belongs to the word

        if (word == "bin" && hasParam) { // raw binary data follows: skip it whole
            if (param > 0)
                i = std::min<qsizetype>(n, i + qsizetype(std::min<qint64>(param, n)));
            return i;
        }
        if (isSkippedDestination(word)) {
            g.skip = true;
            return i;
        }
        if (word == "ansicpg" && hasParam) {
            setCodePage(int(param));
            return i;
        }
        if (word == "uc" && hasParam) {
            g.ucSkip = int(std::clamp<qint64>(param, 0, 16));
            return i;
        }
        if (word == "u" && hasParam) {
            qint64 v = param;
            if (v < 0)
                v += 65536; // written as a signed 16-bit number
            if (!g.skip) {
                flushBytes();
                const char32_t cp = char32_t(std::clamp<qint64>(v, 0, 0x10FFFF));
                if (QChar::isHighSurrogate(cp)) {
                    highSurrogate_ = char16_t(cp);
                } else if (QChar::isLowSurrogate(cp) && highSurrogate_) {
                    out_ += QChar(highSurrogate_);
                    out_ += QChar(char16_t(cp));
                    highSurrogate_ = 0;
                } else if (!QChar::isSurrogate(cp)) {
                    out_ += QString::fromUcs4(&cp, 1);
                }
            }
            pendingSkip = g.ucSkip;
            return i;
        }
        if (g.skip)
            return i;
        if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page")
            appendText(QStringLiteral("\n"));
        else if (word == "tab" || word == "cell")
            appendText(QStringLiteral("\t"));
        else if (word == "emdash")
            appendText(QString(QChar(0x2014)));
        else if (word == "endash")
            appendText(QString(QChar(0x2013)));
        else if (word == "bullet")
            appendText(QString(QChar(0x2022)));
        else if (word == "lquote")
            appendText(QString(QChar(0x2018)));
        else if (word == "rquote")
            appendText(QString(QChar(0x2019)));
        else if (word == "ldblquote")
            appendText(QString(QChar(0x201C)));
        else if (word == "rdblquote")
            appendText(QString(QChar(0x201D)));
        return i;
    }

    template <class F> void emitChar(const GroupState &g, int &pendingSkip, F f)
    {
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        if (!g.skip)
            f();
    }

    void setCodePage(int cp)
    {
        flushBytes();
        codePage_ = cp;
    }
    void appendByte(char c) { bytes_.append(c); }
    void appendText(const QString &s)
    {
        flushBytes();
        out_ += s;
    }
    void flushBytes()
    {
        if (bytes_.isEmpty())
            return;
        highSurrogate_ = 0;
        QString text;
        if (codePage_ == 65001) {
            text = QString::fromUtf8(bytes_);
        } else if (codePage_ != 1252 && codePage_ != 0) {
            QStringDecoder d(codecName(codePage_).constData());
            text = d.isValid() ? d.decode(bytes_) : QString();
            if (!d.isValid())
                text = decode1252(bytes_);
        } else {
            text = decode1252(bytes_);
        }
        out_ += text;
        bytes_.clear();
    }
    // ICU names of the ANSI code pages RTF writers use.
    static QByteArray codecName(int cp)
    {
        switch (cp) {
        case 932: return "Shift_JIS";
        case 936: return "GBK";
        case 949: return "EUC-KR";
        case 950: return "Big5";
        case 10000: return "macintosh";
        default: return "windows-" + QByteArray::number(cp);
        }
    }
    static QString decode1252(const QByteArray &b)
    {
        // Windows-1252: Latin-1 except 0x80..0x9F.
        static const char16_t k80[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                         0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
        QString s;
        s.reserve(b.size());
        for (char ch : b) {
            const auto u = static_cast<unsigned char>(ch);
            s += (u >= 0x80 && u < 0xA0) ? QChar(k80[u - 0x80]) : QChar(u);
        }
        return s;
    }

    const QByteArray &in_;
    const qsizetype maxChars_;
    bool stopped_ = false;
    QString out_;
    QByteArray bytes_;
    int codePage_ = 1252;
    char16_t highSurrogate_ = 0;
};

} // namespace

std::optional<QString> RtfText::toPlainText(const QByteArray &rtf, qsizetype maxChars, bool *complete)
{
    qsizetype start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\n' || rtf[start] == '\r' || rtf[start] == '\t'))
        ++start;
    if (!QByteArrayView(rtf).sliced(start).startsWith("{\\rtf"))
        return std::nullopt;
    const QByteArray body = rtf.mid(start);
    Reader reader(body, maxChars);
    QString text = reader.run();
    if (complete)
        *complete = !reader.stopped();
    return text;
}

} // namespace qv
