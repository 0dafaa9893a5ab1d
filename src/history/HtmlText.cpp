/*
 * Turns HTML bytes into plain text in one forward pass. toPlainText feeds the input in pieces to
 * libxml2's push parser, whose callbacks look up what an element means for the layout and pass it,
 * with the text, to one Converter. Block ends, cell gaps and collapsed white space are first only
 * noted, then written ahead of the next visible character, so closing tags after the last word add
 * nothing. At the length limit the Converter stops the parser, which also ends the feeding loop.
 */
#include "history/HtmlText.h"

#include "foundation/CoreUtils.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <QByteArrayView>
#include <QHash>

#include <memory>
#include <mutex>

namespace qv {

namespace {

// Pieces fed to the parser; a reading that stops early has parsed at most one more.
constexpr qsizetype kPieceBytes = 64 * 1024;

enum class Kind { Inline, Hidden, Block, Cell, Row, Pre, Break };

// What an element does to the text. The parser gives element names in lower case.
Kind kindOf(const xmlChar *name)
{
    static const QHash<QByteArray, Kind> kinds = [] {
        QHash<QByteArray, Kind> k;
        for (const char *n : {"head", "title", "script", "style", "template"})
            k.insert(n, Kind::Hidden);
        for (const char *n : {"address", "article", "aside", "blockquote", "body", "caption", "center", "dd", "details",
                              "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form",
                              "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "hr", "html", "legend", "li",
                              "main", "menu", "nav", "ol", "p", "section", "summary", "table", "tbody", "tfoot",
                              "thead", "ul"})
            k.insert(n, Kind::Block);
        k.insert("td", Kind::Cell);
        k.insert("th", Kind::Cell);
        k.insert("tr", Kind::Row);
        k.insert("pre", Kind::Pre);
        k.insert("br", Kind::Break);
        return k;
    }();
    if (!name)
        return Kind::Inline;
    const char *s = reinterpret_cast<const char *>(name);
    return kinds.value(QByteArray::fromRawData(s, qsizetype(qstrlen(s))), Kind::Inline);
}

bool isHtmlSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')
        || c == QLatin1Char('\f');
}

// Turns the parser's events into lines of text.
class Converter {
public:
    explicit Converter(qsizetype maxChars) : maxChars_(maxChars) {}

    void setParser(htmlParserCtxtPtr parser) { parser_ = parser; }
    bool stopped() const { return stopped_; }
    QString take() { return std::move(out_); }

    void start(Kind kind)
    {
        switch (kind) {
        case Kind::Hidden:
            // A count, not a flag, since hidden elements nest: a title within head goes 1, 2 and
            // back to 1, and text stays hidden until head ends.
            ++hidden_;
            break;
        case Kind::Break:
            lineBreak();
            break;
        case Kind::Row:
            cellsInRow_ = 0;
            blockBoundary();
            break;
        case Kind::Pre:
            ++pre_;
            blockBoundary();
            break;
        case Kind::Block:
            blockBoundary();
            break;
        case Kind::Cell:
            // The first cell only raises the count, so a row of three filled cells gets tabs
            // before its second and third.
            if (cellsInRow_++ > 0)
                pendingTab_ = true;
            break;
        case Kind::Inline:
            break;
        }
    }

    void end(Kind kind)
    {
        switch (kind) {
        case Kind::Hidden:
            hidden_ = std::max(0, hidden_ - 1);
            break;
        case Kind::Pre:
            pre_ = std::max(0, pre_ - 1);
            blockBoundary();
            break;
        case Kind::Row:
        case Kind::Block:
            blockBoundary();
            break;
        case Kind::Cell:
        case Kind::Break:
        case Kind::Inline:
            break;
        }
    }

    // The parser may deliver one run of text in several calls. The pending flags outlive a call,
    // so white space split between two calls still becomes one space.
    void text(const xmlChar *chars, int length)
    {
        if (hidden_ > 0 || stopped_ || length <= 0)
            return;
        const QString piece = QString::fromUtf8(reinterpret_cast<const char *>(chars), length);
        for (QChar c : piece) {
            if (pre_ > 0 && c == QLatin1Char('\n')) {
                lineBreak();
            } else if (pre_ == 0 && isHtmlSpace(c)) {
                pendingSpace_ = true;
            } else {
                flushPending();
                out_ += c;
            }
            // Tested after the append, and a character may bring a separator with it: with a limit
            // of 5 and 4 units out, a pending space and a letter give 6.
            if (maxChars_ >= 0 && out_.size() >= maxChars_) {
                stop();
                return;
            }
        }
    }

private:
    // Notes a line end instead of writing it: the end of one paragraph and the start of the next
    // both come here and yield one line break. Nothing is noted at the start of the text or after
    // a break already written.
    void blockBoundary()
    {
        if (!out_.isEmpty() && !out_.endsWith(QLatin1Char('\n')))
            pendingLine_ = true;
        pendingSpace_ = pendingTab_ = false;
    }
    // Writes at once, unlike a block boundary, so repeated breaks add up. A noted line end goes
    // out first: a paragraph "a", a br and then "b" give "a", two line breaks and "b".
    void lineBreak()
    {
        if (out_.isEmpty() && !pendingLine_)
            return; // no empty first line
        flushPending();
        out_ += QLatin1Char('\n');
        pendingSpace_ = false;
    }
    // Writes at most one separator, the strongest one noted: line end before tab before space. A
    // space is left out at the start of the text and after a line break or tab.
    void flushPending()
    {
        if (pendingLine_)
            out_ += QLatin1Char('\n');
        else if (pendingTab_)
            out_ += QLatin1Char('\t');
        else if (pendingSpace_ && !out_.isEmpty() && !out_.endsWith(QLatin1Char('\n')) && !out_.endsWith(QLatin1Char('\t')))
            out_ += QLatin1Char(' ');
        pendingLine_ = pendingTab_ = pendingSpace_ = false;
    }
    void stop()
    {
        stopped_ = true;
        if (parser_)
            xmlStopParser(parser_);
    }

    qsizetype maxChars_;
    htmlParserCtxtPtr parser_ = nullptr;
    QString out_;
    int hidden_ = 0;
    int pre_ = 0;
    int cellsInRow_ = 0;
    bool pendingLine_ = false;
    bool pendingTab_ = false;
    bool pendingSpace_ = false;
    bool stopped_ = false;
};

void onStart(void *user, const xmlChar *name, const xmlChar **)
{
    static_cast<Converter *>(user)->start(kindOf(name));
}
void onEnd(void *user, const xmlChar *name)
{
    static_cast<Converter *>(user)->end(kindOf(name));
}
void onText(void *user, const xmlChar *chars, int length)
{
    static_cast<Converter *>(user)->text(chars, length);
}

struct ParserDeleter {
    void operator()(htmlParserCtxtPtr p) const { htmlFreeParserCtxt(p); }
};

} // namespace

std::optional<QString> HtmlText::toPlainText(const QByteArray &html, qsizetype maxChars, qsizetype maxInputBytes,
                                             bool *complete)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    const QByteArrayView all(html);
    const QByteArrayView input = all.first(CoreUtils::utf8PrefixLength(all, maxInputBytes));
    // Declared before the parser and so destroyed after it: the parser keeps this address for its
    // callbacks.
    Converter converter(maxChars);
    htmlSAXHandler sax{};
    sax.startElement = onStart;
    sax.endElement = onEnd;
    sax.characters = onText;
    sax.cdataBlock = onText;
    std::unique_ptr<htmlParserCtxt, ParserDeleter> parser(
        htmlCreatePushParserCtxt(&sax, &converter, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8));
    if (!parser)
        return std::nullopt;
    htmlCtxtUseOptions(parser.get(), HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                                         | HTML_PARSE_IGNORE_ENC);
    converter.setParser(parser.get());

    qsizetype at = 0;
    while (at < input.size() && !converter.stopped()) {
        const QByteArrayView rest = input.sliced(at);
        // Each piece is validated alone, so it has to end between characters. A length of 0 would
        // leave the loop standing still, hence the plain cut below.
        qsizetype n = CoreUtils::utf8PrefixLength(rest, kPieceBytes);
        if (n == 0)
            n = std::min(rest.size(), kPieceBytes);
        const QByteArrayView piece = rest.first(n);
        // One bad piece discards the text converted so far. Bytes after an early stop are not
        // looked at.
        if (!CoreUtils::isValidUtf8(piece))
            return std::nullopt;
        htmlParseChunk(parser.get(), piece.data(), int(piece.size()), 0);
        at += n;
    }
    if (!converter.stopped())
        htmlParseChunk(parser.get(), nullptr, 0, 1); // the text still held by the parser
    // Judged after the final flush, which can itself reach the limit. A text of 5 letters with
    // maxChars 5 counts as stopped, so it is reported as not complete.
    if (complete)
        *complete = !converter.stopped() && input.size() == all.size();
    return converter.take();
}

} // namespace qv
