#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

namespace qv {

// The tokens of an RTF document, for our two readers of RTF (RtfText for plain text,
// RtfDocument for the editor). It knows the syntax and none of the meaning: groups,
// control words with their parameter, control symbols, \'hh bytes, \uN (the \ucN
// fallback characters after it are dropped here) and \binN (its data is skipped here).
//
// Input comes from other programs, so it is read defensively: every index is checked,
// groups opened beyond the depth cap are read as no group at all, over-long control
// words are cut to their first kMaxWordLength letters, a parameter keeps its first ten
// digits, and truncated or malformed input ends the tokens instead of failing.
//
//   RtfLexer lexer(body, kMaxGroupDepth);
//   for (auto t = lexer.next(); t.kind != RtfLexer::Kind::end; t = lexer.next()) ...
class RtfLexer {
public:
    static constexpr int kMaxWordLength = 32;
    static constexpr int kMaxParamDigits = 10;
    static constexpr int kMaxFallbackChars = 16;

    enum class Kind {
        end,        // the input is over, or the outermost group closed
        groupStart, // a group opened (within the depth cap)
        groupEnd,   // a group closed
        byte,       // one byte of text in the document's code page: plain, \\, \{, \} or \'hh
        character,  // a character a control symbol stands for (\~ and \_)
        lineBreak,  // a backslash before a line break, which is a paragraph
        optional,   // \*: the group is a destination a reader may ignore
        unicode,    // \uN
        word,       // any other control word
    };

    struct Token {
        Kind kind = Kind::end;
        char byte = 0;              // Kind::byte
        char16_t character = 0;     // Kind::character
        char32_t codePoint = 0;     // Kind::unicode: 0..0x10FFFF (negative N read as signed 16 bits)
        QByteArrayView word = {};   // Kind::word: its letters, within the input
        bool hasParam = false;      // Kind::word
        qint64 param = 0;           // Kind::word
    };

    // The input must outlive the lexer. Groups are nested at most maxGroupDepth - 1 deep.
    RtfLexer(QByteArrayView in, int maxGroupDepth);

    // Where the document starts in the bytes (after white space), or none when they do
    // not start with "{\rtf".
    static std::optional<QByteArrayView> document(QByteArrayView bytes);

    // Destinations whose text is not body text and that no reader of ours keeps.
    static bool isSkippedDestination(QByteArrayView word);

    // The codec name of a Windows ANSI code page as \ansicpgN gives it.
    static QByteArray codecName(int codePage);

    // Whether all the input has been read.
    bool atEnd() const { return pos_ >= in_.size(); }

    Token next();

private:
    std::optional<Token> control();
    // A token that stands for a character, unless it is a fallback character after \uN.
    std::optional<Token> shown(Token t);

    QByteArrayView in_;
    qsizetype pos_ = 0;
    const int maxGroupDepth_;
    int depth_ = 0;                  // groups open
    int ignoredDepth_ = 0;           // groups open beyond the cap
    std::vector<int> fallbackChars_; // \ucN of each open group and of the document
    int pendingFallback_ = 0;        // fallback characters still to drop
};

} // namespace qv
