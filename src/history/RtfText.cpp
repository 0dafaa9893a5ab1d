/*
 * Extracts the plain text of an RTF document by drawing tokens from the lexer and appending what
 * they stand for. A stack of group states decides whether text is skipped. Bytes in the document's
 * code page gather in a buffer that flushBytes() decodes in one go; it has to run before other
 * text is added or the code page changes, or the text would come out in the wrong order or wrongly
 * decoded.
 */
#include "history/RtfText.h"

#include "history/RtfLexer.h"

#include <QStringDecoder>

#include <vector>

namespace qv {

namespace {

struct TextGroupState {
    bool skip = false; // inside a destination without body text
};

// Destinations whose text is not part of the body.
bool isSkippedTextDestination(QByteArrayView word)
{
    return word == "fonttbl" || word == "colortbl" || RtfLexer::isSkippedDestination(word);
}

class TextReader {
public:
    TextReader(QByteArrayView in, qsizetype maxChars) : lexer_(in, RtfText::kMaxGroupDepth), maxChars_(maxChars) {}

    bool stopped() const { return stopped_; }

    QString run()
    {
        std::vector<TextGroupState> stack;
        stack.push_back({});
        while (!lexer_.atEnd()) {
            // A negative limit means none, and 0 stops at once with an empty text. Waiting bytes
            // count one each before decoding, so multi-byte text can end short of the limit. Text
            // that just fills it counts as stopped if even a closing brace is left to read.
            if (maxChars_ >= 0 && out_.size() + bytes_.size() >= maxChars_) {
                stopped_ = true;
                break;
            }
            const RtfLexer::Token t = lexer_.next();
            if (t.kind == RtfLexer::Kind::end)
                break;
            TextGroupState &g = stack.back();
            switch (t.kind) {
            case RtfLexer::Kind::groupStart:
                // The inner group starts with the outer one's skip, so a skipped group hides all
                // it contains. push_back may move the stack, so g must not be used after it.
                stack.push_back(g);
                break;
            case RtfLexer::Kind::groupEnd:
                stack.pop_back();
                break;
            case RtfLexer::Kind::optional:
                // Leaves out the whole group, whatever word follows; skip is not cleared before
                // the group closes.
                g.skip = true;
                break;
            case RtfLexer::Kind::word:
                word(t, g);
                break;
            default:
                if (!g.skip)
                    shown(t);
                break;
            }
        }
        flushBytes();
        return out_;
    }

private:
    void word(const RtfLexer::Token &t, TextGroupState &g)
    {
        const QByteArrayView word = t.word;
        if (isSkippedTextDestination(word)) {
            g.skip = true;
            return;
        }
        // Comes before the skip test, so the code page is taken from a skipped group too.
        if (word == "ansicpg" && t.hasParam) {
            setCodePage(int(t.param));
            return;
        }
        if (g.skip)
            return;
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
    }

    // Text of the body.
    void shown(const RtfLexer::Token &t)
    {
        switch (t.kind) {
        case RtfLexer::Kind::byte:
            appendByte(t.byte);
            break;
        case RtfLexer::Kind::character:
            appendText(QString(QChar(t.character)));
            break;
        case RtfLexer::Kind::lineBreak:
            appendText(QStringLiteral("\n"));
            break;
        case RtfLexer::Kind::unicode:
            unicode(t.codePoint);
            break;
        default:
            break;
        }
    }

    void unicode(char32_t cp)
    {
        flushBytes();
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

    void setCodePage(int cp)
    {
        // Bytes gathered so far belong to the old code page.
        flushBytes();
        codePage_ = cp;
    }
    // Not decoded one at a time, since a character may take several bytes: in code page 932,
    // \'82\'a0 is a single one.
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
        // Text bytes between two surrogate halves mean that they are no pair.
        highSurrogate_ = 0;
        QString text;
        if (codePage_ == 65001) {
            text = QString::fromUtf8(bytes_);
        } else if (codePage_ != 1252 && codePage_ != 0) {
            QStringDecoder d(RtfLexer::codecName(codePage_).constData());
            text = d.isValid() ? d.decode(bytes_) : QString();
            // Not every Qt build has a decoder for every name; without one the bytes are read as
            // Windows-1252 rather than lost.
            if (!d.isValid())
                text = decode1252(bytes_);
        } else {
            text = decode1252(bytes_);
        }
        out_ += text;
        bytes_.clear();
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
            // char may be signed, and a negative value would miss the range test. 0x93 gives entry
            // 19, which is 0x201C, the same quote as \ldblquote.
            const auto u = static_cast<unsigned char>(ch);
            s += (u >= 0x80 && u < 0xA0) ? QChar(k80[u - 0x80]) : QChar(u);
        }
        return s;
    }

    RtfLexer lexer_;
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
    const auto body = RtfLexer::document(rtf);
    // Input that is no RTF gives no value and leaves complete untouched, whereas a document
    // without text gives an empty string.
    if (!body)
        return std::nullopt;
    TextReader reader(*body, maxChars);
    QString text = reader.run();
    if (complete)
        *complete = !reader.stopped();
    return text;
}

} // namespace qv
