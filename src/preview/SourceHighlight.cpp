/*
 * Turns one line of source code into format ranges by running the source-highlight library over
 * it. highlightLine() converts the line to UTF-8 and notes where each byte came from; the library
 * then calls a RangeFormatter for each piece it recognises, which maps the bytes back to UTF-16
 * and appends a range. The state left at the end of a line can be passed in to start the next one.
 * Formatters and position table are shared through one Sink, so only one line can be worked on at
 * a time.
 */
#include "preview/SourceHighlight.h"

#include <srchilite/formatter.h>
#include <srchilite/formatterfactory.h>
#include <srchilite/formattermanager.h>
#include <srchilite/formatterparams.h>
#include <srchilite/instances.h>
#include <srchilite/langdefmanager.h>
#include <srchilite/settings.h>
#include <srchilite/sourcehighlighter.h>
#include <srchilite/stylefileparser.h>

#include <QColor>

#include <map>
#include <string>
#include <vector>

namespace qv {

// Both parts are needed to resume: the state the line ended in, and the stack of outer states to
// return to when nested elements close.
struct SourceHighlight::State {
    srchilite::HighlightStatePtr current;
    srchilite::HighlightStateStackPtr stack;
};

namespace {

// Where the formatters of one highlighting pass write.
struct Sink {
    // Set only while highlightLine() runs; at other times it is null and the formatters ignore
    // what they are given.
    QList<QTextLayout::FormatRange> *out = nullptr;
    // The UTF-16 position of each UTF-8 byte offset of the line (one past the end too).
    std::vector<int> positions;
};

// There is one for each styled element, differing only in the format. They keep a reference to the
// Sink, which must outlive them.
class RangeFormatter : public srchilite::Formatter {
public:
    RangeFormatter(Sink &sink, QTextCharFormat format) : sink_(sink), format_(std::move(format)) {}

    void format(const std::string &s, const srchilite::FormatterParams *params) override
    {
        if (!sink_.out || !params || params->start < 0 || s.empty())
            return;
        const size_t begin = size_t(params->start);
        const size_t end = begin + s.size();
        // The table has one entry more than the line has bytes, so a piece that ends with the line
        // still finds its end. For "aé" it is 0, 1, 1, 2: the "é" at bytes 1 to 3 becomes position
        // 1, length 1.
        if (end >= sink_.positions.size())
            return;
        const int from = sink_.positions[begin];
        const int to = sink_.positions[end];
        // A piece made of only some bytes of one character starts and ends at the same position
        // and gives no range.
        if (to > from)
            sink_.out->append({from, to - from, format_});
    }

private:
    Sink &sink_;
    QTextCharFormat format_;
};

// Collects the style file's element formats.
class StyleCollector : public srchilite::FormatterFactory {
public:
    bool createFormatter(const std::string &key, const std::string &color, const std::string &bgcolor,
                         srchilite::StyleConstantsPtr constants) override
    {
        QTextCharFormat f;
        // A colour that is missing or unknown stays unset, so the text keeps the colour of the
        // widget that shows it.
        if (const QColor c = colorOf(color); c.isValid())
            f.setForeground(c);
        if (const QColor c = colorOf(bgcolor); c.isValid())
            f.setBackground(c);
        if (constants) {
            // An element may have several constants, and they add up, as in bold italic. Constants
            // other than these three are ignored.
            for (const srchilite::StyleConstant sc : *constants) {
                if (sc == srchilite::ISBOLD)
                    f.setFontWeight(QFont::Bold);
                else if (sc == srchilite::ISITALIC)
                    f.setFontItalic(true);
                else if (sc == srchilite::ISUNDERLINE)
                    f.setFontUnderline(true);
            }
        }
        formats.insert(QString::fromStdString(key), f);
        return true;
    }

    QHash<QString, QTextCharFormat> formats;

private:
    // The style files name source-highlight's own colours; two of them are not SVG names.
    static QColor colorOf(std::string name)
    {
        // Colours can arrive in quotes, so "\"#ff0000\"" becomes "#ff0000". The length check keeps
        // a lone quote from counting as both the opening and the closing one.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        if (name.empty())
            return {};
        if (name == "brightorange")
            return QColor(0xff, 0x99, 0x00);
        if (name == "brightgreen")
            return QColor(0x33, 0xff, 0x33);
        // A name Qt does not know gives an invalid colour, which createFormatter() skips.
        return QColor::fromString(QString::fromStdString(name));
    }
};

// The line as UTF-8 and, for each byte offset, its UTF-16 position. A lone surrogate
// becomes U+FFFD, so the bytes always form valid UTF-8 for the library's expressions.
std::string toUtf8(QStringView line, std::vector<int> &positions)
{
    std::string out;
    // Only a first guess, as a character can take three bytes for one UTF-16 unit; the string and
    // the table grow if needed.
    out.reserve(size_t(line.size()) * 2);
    positions.clear();
    positions.reserve(size_t(line.size()) * 2 + 1);
    // Appends one code point and records its position once for each byte, which keeps the table in
    // step with the string.
    auto put = [&](char32_t cp, int at) {
        char buf[4];
        int n = 0;
        if (cp < 0x80) {
            buf[n++] = char(cp);
        } else if (cp < 0x800) {
            buf[n++] = char(0xC0 | (cp >> 6));
            buf[n++] = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // The euro sign, U+20AC, becomes E2 82 AC: the top 4 bits, then two groups of 6.
            buf[n++] = char(0xE0 | (cp >> 12));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[n++] = char(0x80 | (cp & 0x3F));
        } else {
            buf[n++] = char(0xF0 | (cp >> 18));
            buf[n++] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[n++] = char(0x80 | (cp & 0x3F));
        }
        out.append(buf, size_t(n));
        positions.insert(positions.end(), size_t(n), at);
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // A surrogate pair is one code point of four bytes but two UTF-16 units, so the low half
        // is skipped. An emoji followed by "x" gives the positions 0, 0, 0, 0, 2, 3.
        if (c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            put(QChar::surrogateToUcs4(c, line[i + 1]), int(i));
            ++i;
        } else if (c.isSurrogate()) {
            put(0xFFFD, int(i));
        } else {
            put(c.unicode(), int(i));
        }
    }
    // The entry for the end of the line, which a piece reaching the last byte needs. An empty line
    // has only this one.
    positions.push_back(int(line.size()));
    return out;
}

} // namespace

struct SourceHighlight::Impl {
    std::string dataDir;
    std::map<QString, srchilite::HighlightStatePtr> languages; // null: failed to load
    QHash<QString, QTextCharFormat> styles;
    // Declared before `formatters`, whose objects refer to it: members are destroyed in reverse
    // order, so the sink goes last.
    Sink sink;
    std::unique_ptr<srchilite::FormatterManager> formatters;
    srchilite::FormatterParams params;

    Impl()
    {
        try {
            dataDir = srchilite::Settings::retrieveDataDir();
            StyleCollector collector;
            std::string background;
            srchilite::StyleFileParser::parseStyleFile(dataDir, "default.style", &collector, background);
            styles = collector.formats;
        } catch (...) {
            styles.clear(); // no style: lines highlight to nothing
        }
        // Elements without a style of their own fall back on this formatter, whose empty format
        // leaves their look unchanged.
        formatters = std::make_unique<srchilite::FormatterManager>(
            srchilite::FormatterPtr(new RangeFormatter(sink, QTextCharFormat())));
        for (auto it = styles.cbegin(); it != styles.cend(); ++it)
            formatters->addFormatter(it.key().toStdString(), srchilite::FormatterPtr(new RangeFormatter(sink, it.value())));
    }

    // Looks in the cache first and loads only on a miss. "cpp.lang" is looked up in the data
    // folder, while "../cpp.lang" is turned down for its slash and gives null.
    srchilite::HighlightStatePtr language(const QString &file)
    {
        if (const auto it = languages.find(file); it != languages.end())
            return it->second;
        srchilite::HighlightStatePtr state;
        // Only plain names of the data folder's definitions: never a path.
        if (!file.isEmpty() && !file.contains(QLatin1Char('/')) && file.endsWith(QLatin1String(".lang"))) {
            try {
                state = srchilite::Instances::getLangDefManager()->getHighlightState(dataDir, file.toStdString());
            } catch (...) {
                state.reset();
            }
        }
        // Failures are stored as well, so a missing or broken definition is not read again for
        // every line.
        languages.emplace(file, state);
        return state;
    }
};

SourceHighlight &SourceHighlight::shared()
{
    static SourceHighlight instance;
    return instance;
}

SourceHighlight::SourceHighlight() : d(std::make_unique<Impl>()) {}
SourceHighlight::~SourceHighlight() = default;

// Loads the definition if this is the first time it is asked for, so the first call can cost a
// file read.
bool SourceHighlight::hasLanguage(const QString &languageFile)
{
    return bool(d->language(languageFile));
}

QList<QTextLayout::FormatRange> SourceHighlight::highlightLine(const QString &languageFile, QStringView line)
{
    return highlightLine(languageFile, line, nullptr).formats;
}

SourceHighlight::Result SourceHighlight::highlightLine(const QString &languageFile, QStringView line,
                                                       const std::shared_ptr<const State> &start)
{
    Result result;
    // Without a language the result has no ranges, a null end state and the id -1. Passing that
    // null end on to the next line is allowed and means a fresh start.
    const srchilite::HighlightStatePtr main = d->language(languageFile);
    if (!main)
        return result;
    srchilite::SourceHighlighter highlighter(main);
    highlighter.setFormatterManager(d->formatters.get());
    highlighter.setFormatterParams(&d->params);
    // When optimising, the library joins neighbouring pieces of one element before formatting
    // them. The ranges need each piece on its own, with its own start.
    highlighter.setOptimize(false);
    // Without a start state the highlighter begins in the language's main state, as for the first
    // line of a file.
    if (start && start->current) {
        highlighter.setCurrentState(start->current);
        // The highlighter changes its stack: each line works on a copy.
        highlighter.setStateStack(start->stack ? srchilite::HighlightStateStackPtr(new srchilite::HighlightStateStack(*start->stack))
                                               : srchilite::HighlightStateStackPtr(new srchilite::HighlightStateStack()));
    }
    // Must come before highlighting, because the formatters read this table during the call.
    const std::string bytes = toUtf8(line, d->sink.positions);
    d->sink.out = &result.formats;
    try {
        highlighter.highlightParagraph(bytes);
    } catch (...) {
        // An expression that gives up on a line leaves it plain.
        result.formats.clear();
    }
    // `result` is local, so the pointer must not outlast this call. The catch above lets no
    // exception past, so this line is reached after a failure too.
    d->sink.out = nullptr;
    auto end = std::make_shared<State>();
    end->current = highlighter.getCurrentState();
    end->stack = highlighter.getStateStack();
    const size_t depth = end->stack ? end->stack->size() : 0;
    // Packs the state's id above 8 bits of stack depth: id 5 at depth 2 gives 5 * 256 + 2 = 1282.
    // Depths over 255 count as 255, and the mask keeps the value from going negative, so it cannot
    // be mistaken for the -1 of "no state".
    result.stateId = end->current ? int(((end->current->getId() << 8) | std::min<size_t>(depth, 255)) & 0x7fffffff) : -1;
    result.end = std::move(end);
    return result;
}

QTextCharFormat SourceHighlight::elementFormat(const QString &element) const
{
    return d->styles.value(element);
}

} // namespace qv
