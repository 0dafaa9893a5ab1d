/*
 * Converts a QTextDocument to RTF and back. Writer produces the body first, collecting fonts and
 * colours on the way, and then puts the finished tables in front of it. Reader takes tokens from
 * RtfLexer and keeps one state per open group on a stack. Its text moves in stages, from raw bytes
 * to a decoded run to an insertion at the cursor, and each stage must be flushed before the code
 * page, format or paragraph it depends on changes. Writer and Reader objects each serve a single
 * run().
 */
#include "history/RtfDocument.h"

#include "history/RtfLexer.h"

#include <QColor>
#include <QHash>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

// ---------------------------------------------------------------- writing

// The families a format names explicitly; none when it leaves the font to the document.
QStringList explicitFamilies(const QTextCharFormat &f)
{
    // The list property wins when a format carries both.
    if (f.hasProperty(QTextFormat::FontFamilies))
        return f.fontFamilies().toStringList();
    if (f.hasProperty(QTextFormat::FontFamily))
        return {f.property(QTextFormat::FontFamily).toString()};
    return {};
}

void appendEscaped(QByteArray &out, QStringView text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The blank ends the control word; without it, following letters would be read as part
            // of the word.
            out += "\\tab ";
        } else if (u == 0x2028 || u == '\n') {
            out += "\\line ";
        } else if (u == 0x2029) {
            out += "\\par ";
        } else if (u < 0x20 || u == QChar::ObjectReplacementCharacter) {
            // Control characters and embedded objects have no text to keep.
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // A signed 16-bit number per UTF-16 unit; "?" is the one fallback character
            // (\uc1) that readers without Unicode show instead.
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
}

// Font names end at ";" in the font table and cannot escape it.
QByteArray fontName(const QString &family)
{
    QByteArray out;
    QString clean = family;
    clean.remove(QLatin1Char(';'));
    // The name is cut before escaping, so the limit cannot split an escape sequence.
    appendEscaped(out, QStringView(clean).left(RtfDocument::kMaxFontNameLength));
    return out;
}

class Writer {
public:
    explicit Writer(const QTextDocument &doc) : doc_(doc) {}

    QByteArray run()
    {
        // The document's font takes index 0, the one \deff0 names. Runs without an explicit family
        // write no \f and fall back to it.
        fonts_.append(doc_.defaultFont().family());
        // appendRun fills fonts_ and colors_, so the body has to be complete before the tables are
        // written.
        QByteArray body;
        bool first = true;
        for (QTextBlock block = doc_.begin(); block.isValid(); block = block.next()) {
            // The mark goes between blocks and not after the last one; two blocks give one \par,
            // and reading them back gives two blocks again.
            if (!first)
                body += "\\par\n";
            first = false;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.isValid())
                    appendRun(body, fragment.text(), fragment.charFormat());
            }
        }
        QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
        for (int i = 0; i < fonts_.size(); ++i)
            out += "{\\f" + QByteArray::number(i) + ' ' + fontName(fonts_[i]) + ";}";
        // The lone ";" is the empty entry 0.
        out += "}\n{\\colortbl;";
        for (const QColor &c : colors_)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue" +
                   QByteArray::number(c.blue()) + ';';
        out += "}\n\\pard\\plain ";
        out += body;
        out += "}\n";
        return out;
    }

private:
    void appendRun(QByteArray &out, const QString &text, const QTextCharFormat &f)
    {
        // Each run gets a group of its own, so its formatting ends at the closing brace and no
        // word is needed to switch it off.
        QByteArray words;
        const QStringList families = explicitFamilies(f);
        if (!families.isEmpty() && !families.first().isEmpty())
            words += "\\f" + QByteArray::number(indexOf(fonts_, families.first()));
        // RTF counts font sizes in half points: 10.5 pt is written as \fs21.
        if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
            words += "\\fs" + QByteArray::number(qRound(f.fontPointSize() * 2));
        // RTF's \b has no degrees, so DemiBold and heavier weights all come back as Bold.
        if (f.fontWeight() >= QFont::DemiBold)
            words += "\\b";
        if (f.fontItalic())
            words += "\\i";
        if (f.fontUnderline())
            words += "\\ul";
        if (f.fontStrikeOut())
            words += "\\strike";
        // toRgb() brings colours to one representation, so equal ones share an entry. The 1 added
        // skips the automatic entry: index 0 becomes \cf1.
        if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
            words += "\\cf" + QByteArray::number(indexOf(colors_, f.foreground().color().toRgb()) + 1);
        out += '{';
        if (!words.isEmpty())
            out += words + ' '; // the blank ends the last control word; text follows
        appendEscaped(out, text);
        out += '}';
    }

    // Entries are only ever appended, so an index already written into the body stays valid.
    template <class T> static int indexOf(QList<T> &table, const T &value)
    {
        const auto found = table.indexOf(value);
        if (found >= 0)
            return int(found);
        table.append(value);
        return int(table.size() - 1);
    }

    const QTextDocument &doc_;
    QStringList fonts_;
    QList<QColor> colors_; // \cf1 is the first: entry 0 of the table is the automatic colour
};

// ---------------------------------------------------------------- reading

// Destinations whose text is neither body text nor a table this reader keeps.
bool isSkippedDestination(QByteArrayView word)
{
    // These two occur inside font entries, where their content would otherwise be added to the
    // font name.
    return word == "panose" || word == "falt" || RtfLexer::isSkippedDestination(word);
}

// Control words that stand for one character.
QChar symbolOf(QByteArrayView word)
{
    // Table cells are kept apart by tabs. An unknown word gives a null QChar, which bodyWord takes
    // as "not a symbol".
    static const struct {
        const char *word;
        char16_t character;
    } kSymbols[] = {{"line", 0x2028},   {"tab", u'\t'},    {"cell", u'\t'},    {"emdash", 0x2014},
                    {"endash", 0x2013}, {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},
                    {"ldblquote", 0x201C}, {"rdblquote", 0x201D}};
    for (const auto &s : kSymbols)
        if (word == QByteArrayView(s.word))
            return QChar(s.character);
    return {};
}

// Belongs to a group: a nested group inherits it, and the closing brace brings back the outer one.
enum class Destination { body, fontTable, colorTable, skip };

struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int font = -1;
    int halfPoints = 0; // 0: the document's size
    int color = 0;      // 0: the automatic colour
    // setRunState uses this to see whether new text can join the current run.
    bool operator==(const CharState &) const = default;
};

struct GroupState {
    Destination destination = Destination::body;
    CharState chars;
};

class Reader {
public:
    explicit Reader(QByteArrayView in) : lexer_(in, RtfDocument::kMaxGroupDepth) {}

    std::unique_ptr<QTextDocument> run()
    {
        doc_ = std::make_unique<QTextDocument>();
        cursor_ = QTextCursor(doc_.get());
        std::vector<GroupState> stack;
        // The bottom entry holds the state outside nested groups and must remain on the stack; the
        // loop relies on each groupEnd pairing with an earlier groupStart.
        stack.push_back({});
        for (RtfLexer::Token t = lexer_.next(); t.kind != RtfLexer::Kind::end; t = lexer_.next()) {
            GroupState &g = stack.back();
            switch (t.kind) {
            case RtfLexer::Kind::groupStart:
                flushBytes();
                // The nested group starts with a copy of the outer state. g may dangle after the
                // push, so it is not used again in this case.
                stack.push_back(g);
                break;
            case RtfLexer::Kind::groupEnd: {
                flushBytes();
                // Copied before the pop, because g refers to the element that is about to be
                // removed.
                const Destination closed = g.destination;
                stack.pop_back();
                // Closing a single entry's group leaves the parent in the font table, so nothing
                // happens. Closing the table itself stores a last entry that had no ";".
                if (closed == Destination::fontTable && stack.back().destination != Destination::fontTable)
                    endFontEntry();
                break;
            }
            case RtfLexer::Kind::byte:
                character(g, t.byte);
                break;
            case RtfLexer::Kind::character:
                text(g, QString(QChar(t.character)));
                break;
            case RtfLexer::Kind::lineBreak:
                paragraph(g);
                break;
            case RtfLexer::Kind::optional:
                g.destination = Destination::skip;
                break;
            case RtfLexer::Kind::unicode:
                unicode(g, t.codePoint);
                break;
            case RtfLexer::Kind::word:
                word(g, t.word, t.hasParam, t.param);
                break;
            case RtfLexer::Kind::end:
                break;
            }
        }
        // Bytes first, then the run: the pending bytes are the end of the text the run is about to
        // insert.
        flushBytes();
        flushRun();
        return std::move(doc_);
    }

private:
    void word(GroupState &g, QByteArrayView word, bool hasParam, qint64 param)
    {
        // Limited before narrowing, so a huge parameter cannot wrap around in int.
        const int p = int(std::clamp<qint64>(param, -1'000'000, 1'000'000));
        // \b and \b1 switch on, \b0 switches off.
        const bool on = !hasParam || param != 0;
        // Words that change the destination or document-wide settings are handled before the
        // switch below, which drops other words in skipped groups.
        if (word == "fonttbl") {
            g.destination = Destination::fontTable;
            return;
        }
        if (word == "colortbl") {
            g.destination = Destination::colorTable;
            colorPending_ = QColor();
            return;
        }
        if (isSkippedDestination(word)) {
            flushBytes();
            g.destination = Destination::skip;
            return;
        }
        if (word == "ansicpg" && hasParam) {
            // The bytes gathered so far were written in the old code page and have to be decoded
            // with it.
            flushBytes();
            codePage_ = p;
            return;
        }
        if (word == "deff" && hasParam) {
            defaultFont_ = p;
            return;
        }
        switch (g.destination) {
        case Destination::skip:
            return;
        case Destination::fontTable:
            if (word == "f" && hasParam) {
                // Stores the previous entry in case it had no ";" before the next \f.
                endFontEntry();
                fontEntry_ = p;
            }
            return;
        case Destination::colorTable:
            colorWord(word, p);
            return;
        case Destination::body:
            break;
        }
        bodyWord(g, word, hasParam, p, on);
    }

    void bodyWord(GroupState &g, QByteArrayView word, bool hasParam, int p, bool on)
    {
        // Only the group's state changes here. The run is closed later, when text arrives with a
        // different state, so switching bold on and off again without text between them creates no
        // run. Unknown words are ignored.
        CharState &s = g.chars;
        if (word == "par" || word == "row" || word == "sect" || word == "page")
            paragraph(g);
        else if (const QChar symbol = symbolOf(word); !symbol.isNull())
            text(g, QString(symbol));
        else if (word == "plain")
            s = CharState{};
        else if (word == "b")
            s.bold = on;
        else if (word == "i")
            s.italic = on;
        else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash" || word == "ulwave")
            s.underline = on;
        else if (word == "ulnone")
            s.underline = false;
        else if (word == "strike" || word == "striked")
            s.strike = on;
        else if (word == "f" && hasParam)
            s.font = p;
        else if (word == "fs" && hasParam)
            s.halfPoints = std::clamp(p, 0, 3276);
        else if (word == "cf" && hasParam)
            s.color = std::max(p, 0);
    }

    void colorWord(QByteArrayView word, int p)
    {
        const int v = std::clamp(p, 0, 255);
        // An entry is invalid until a component word arrives, then starts from black, so
        // components left out count as 0: "\red255;" is (255, 0, 0).
        if (!colorPending_.isValid())
            colorPending_ = QColor(0, 0, 0);
        if (word == "red")
            colorPending_.setRed(v);
        else if (word == "green")
            colorPending_.setGreen(v);
        else if (word == "blue")
            colorPending_.setBlue(v);
    }

    // One byte of text in the current destination.
    void character(GroupState &g, char c)
    {
        switch (g.destination) {
        case Destination::skip:
            return;
        case Destination::colorTable:
            // An entry without components is stored too, as an invalid colour, so that the
            // numbering holds. In ";\red255;" entry 0 is the automatic colour and \cf1 is red.
            if (c == ';') {
                if (colors_.size() < RtfDocument::kMaxTableEntries)
                    colors_.append(colorPending_);
                colorPending_ = QColor();
            }
            return;
        case Destination::fontTable:
            // In the font table ";" ends the name. The length limit counts decoded characters plus
            // bytes still waiting.
            if (c == ';')
                endFontEntry();
            else if (fontName_.size() + fontBytes_.size() < RtfDocument::kMaxFontNameLength)
                fontBytes_.append(c);
            return;
        case Destination::body:
            // Has to come before the append: a format change flushes the waiting bytes, and this
            // byte belongs to the new format.
            setRunState(g.chars);
            bytes_.append(c);
            return;
        }
    }

    void unicode(GroupState &g, char32_t cp)
    {
        if (g.destination != Destination::body && g.destination != Destination::fontTable)
            return;
        // Bytes that came earlier have to be decoded first to keep the text in order.
        flushBytes();
        QString piece;
        // A character beyond 0xFFFF arrives as two units. The high half waits here and is joined
        // with the low one: 0xD83D and 0xDE00 give U+1F600. A half without its partner is dropped.
        if (QChar::isHighSurrogate(cp)) {
            highSurrogate_ = char16_t(cp);
            return;
        }
        if (QChar::isLowSurrogate(cp)) {
            if (highSurrogate_)
                piece = QString(QChar(highSurrogate_)) + QChar(char16_t(cp));
        } else {
            piece = QString::fromUcs4(&cp, 1);
        }
        highSurrogate_ = 0;
        if (g.destination == Destination::fontTable) {
            if (fontName_.size() < RtfDocument::kMaxFontNameLength)
                fontName_ += piece;
            return;
        }
        text(g, piece);
    }

    void text(GroupState &g, const QString &s)
    {
        if (g.destination != Destination::body)
            return;
        setRunState(g.chars);
        // setRunState returns early when the format is unchanged, so the waiting bytes still have
        // to be moved ahead of s here.
        flushBytes();
        run_ += s;
    }

    void paragraph(GroupState &g)
    {
        if (g.destination != Destination::body)
            return;
        // Both flushes come before the new block, or the old paragraph's text would land in the
        // next one.
        flushBytes();
        flushRun();
        cursor_.insertBlock();
    }

    void setRunState(const CharState &s)
    {
        if (s == runState_)
            return;
        flushBytes();
        flushRun();
        runState_ = s;
    }

    // Bytes are collected and decoded together because one character may take several: in code
    // page 932, 0x82 0xA0 is a single character that neither byte gives alone.
    void flushBytes()
    {
        if (!fontBytes_.isEmpty()) {
            fontName_ += decode(fontBytes_);
            fontBytes_.clear();
        }
        if (bytes_.isEmpty())
            return;
        // Text between two surrogate halves breaks the pair.
        highSurrogate_ = 0;
        run_ += decode(bytes_);
        bytes_.clear();
    }

    QString decode(const QByteArray &bytes)
    {
        // The decoder is kept until the code page changes. decoderPage_ records the requested page
        // even when the fallback is in use, so an unsupported page is not looked up again for each
        // piece.
        if (!decoder_ || decoderPage_ != codePage_) {
            decoderPage_ = codePage_;
            decoder_ = std::make_unique<QStringDecoder>(RtfLexer::codecName(codePage_ > 0 ? codePage_ : 1252).constData());
            if (!decoder_->isValid())
                decoder_ = std::make_unique<QStringDecoder>("windows-1252");
        }
        // Last resort: Latin-1 maps each byte to one character.
        if (!decoder_->isValid())
            return QString::fromLatin1(bytes);
        return decoder_->decode(bytes);
    }

    void flushRun()
    {
        if (run_.isEmpty())
            return;
        // Only properties that differ from the defaults are set; the rest is left to the document.
        QTextCharFormat f;
        if (runState_.bold)
            f.setFontWeight(QFont::Bold);
        if (runState_.italic)
            f.setFontItalic(true);
        if (runState_.underline)
            f.setFontUnderline(true);
        if (runState_.strike)
            f.setFontStrikeOut(true);
        // Numbers are resolved here and not when the word is read. A font number without a named
        // entry leaves the document's font in place.
        const int font = runState_.font >= 0 ? runState_.font : defaultFont_;
        if (const auto it = fonts_.constFind(font); it != fonts_.constEnd() && !it->isEmpty())
            f.setFontFamilies(QStringList{*it});
        if (runState_.halfPoints > 0)
            f.setFontPointSize(runState_.halfPoints / 2.0);
        // Colour 0, a number past the table and an entry without components all leave the
        // automatic colour.
        if (runState_.color > 0 && runState_.color < colors_.size() && colors_[runState_.color].isValid())
            f.setForeground(colors_[runState_.color]);
        cursor_.insertText(run_, f);
        run_.clear();
    }

    void endFontEntry()
    {
        // Moves the last bytes of the name into fontName_ before it is stored.
        flushBytes();
        if (fontEntry_ >= 0 && fonts_.size() < RtfDocument::kMaxTableEntries)
            fonts_.insert(fontEntry_, fontName_.trimmed());
        // With no entry open, a repeated call stores nothing; the ";" and the end of the table may
        // both lead here.
        fontEntry_ = -1;
        fontName_.clear();
    }

    RtfLexer lexer_;
    std::unique_ptr<QTextDocument> doc_;
    QTextCursor cursor_;
    int codePage_ = 1252;
    int decoderPage_ = 0;
    std::unique_ptr<QStringDecoder> decoder_;
    // High half waiting for its partner; 0 when there is none.
    char16_t highSurrogate_ = 0;
    // Body bytes not yet decoded; they come after run_ in the text.
    QByteArray bytes_;
    // Decoded text not yet inserted, all of it in the format runState_.
    QString run_;
    CharState runState_;
    int defaultFont_ = 0;
    // Keyed by the number after \f, which need not match the position in the table.
    QHash<int, QString> fonts_;
    int fontEntry_ = -1;
    QString fontName_;
    QByteArray fontBytes_;
    QList<QColor> colors_;
    QColor colorPending_;
};

} // namespace

QByteArray RtfDocument::write(const QTextDocument &document)
{
    return Writer(document).run();
}

std::unique_ptr<QTextDocument> RtfDocument::read(const QByteArray &rtf)
{
    const auto body = RtfLexer::document(rtf);
    // Null tells the caller that the lexer found no RTF document in the input; an empty document
    // is a different result.
    if (!body)
        return nullptr;
    return Reader(*body).run();
}

} // namespace qv
