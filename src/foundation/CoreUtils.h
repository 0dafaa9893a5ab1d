#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

enum class CryptoAlgorithm { MD5, SHA1, SHA224, SHA256, SHA384, SHA512 };

// Digest length in bytes.
int digestLength(CryptoAlgorithm algorithm);

// Digests, transliteration and the text transforms behind the output formats. Every
// function is a plain function of its inputs. None of them prints the text it is
// given: copied content never reaches a trace. Character counts are counted in
// user-perceived characters (grapheme clusters).
namespace CoreUtils {

// Lower-case hexadecimal digest of the text's UTF-8 bytes / of the bytes.
QString hash(const QString &text, CryptoAlgorithm algorithm);
QString hash(const QByteArray &data, CryptoAlgorithm algorithm);
inline QString md5(const QString &t) { return hash(t, CryptoAlgorithm::MD5); }
inline QString md5(const QByteArray &d) { return hash(d, CryptoAlgorithm::MD5); }
inline QString sha1(const QString &t) { return hash(t, CryptoAlgorithm::SHA1); }
inline QString sha1(const QByteArray &d) { return hash(d, CryptoAlgorithm::SHA1); }
inline QString sha224(const QString &t) { return hash(t, CryptoAlgorithm::SHA224); }
inline QString sha224(const QByteArray &d) { return hash(d, CryptoAlgorithm::SHA224); }
inline QString sha256(const QString &t) { return hash(t, CryptoAlgorithm::SHA256); }
inline QString sha256(const QByteArray &d) { return hash(d, CryptoAlgorithm::SHA256); }
inline QString sha384(const QString &t) { return hash(t, CryptoAlgorithm::SHA384); }
inline QString sha384(const QByteArray &d) { return hash(d, CryptoAlgorithm::SHA384); }
inline QString sha512(const QString &t) { return hash(t, CryptoAlgorithm::SHA512); }
inline QString sha512(const QByteArray &d) { return hash(d, CryptoAlgorithm::SHA512); }

// Any script to Latin letters without marks (Chinese becomes pinyin without tones),
// then every blank (U+0020) removed; other white space stays.
QString latinized(const QString &text);
// The same, keeping the blanks.
QString latinizedKeepingBlanks(const QString &text);

// Whether `word` occurs in `text` as a whole word, case-sensitively. The word is
// matched literally (never as a pattern); its ends must not touch word characters.
// Prints "exact word count: <n>".
bool containsExactWord(const QString &text, const QString &word);
// Number of words; prints "exact word count: <n>".
qsizetype wordCount(const QString &text);

// Title case: the same characters with word casing. Content words are capitalised,
// short function words (articles, conjunctions, prepositions) lower-cased except at
// the start of a sentence; words without letters are left alone.
QString lexicallyCapitalized(const QString &text);
// Sentence case: lower-cased, then the first letter and every letter that follows
// punctuation (other than an apostrophe or double quote), across any white space,
// upper-cased.
QString capitalizedAfterPunctuation(const QString &text);
// Without lower-casing: the letter after "!", "." or "?" and any white space upper-cased.
QString capitalizedAfterSentenceEnds(const QString &text);
// Split at ".", "!", "?" and line feeds (separators dropped), each piece trimmed and
// given an upper-case first character, joined without separators.
QString sentenceStarts(const QString &text);

// Runs of blanks and tabs become one blank; lines are trimmed; empty lines (also
// those of blanks only) are dropped; lines are joined with "\n".
QString collapsingWhitespace(const QString &text);
// Every white-space character removed, line breaks included.
QString removingAllWhitespace(const QString &text);

// The text, or its first n characters followed by "..." (n below 0 counts as 0).
QString truncated(const QString &text, qsizetype n);
// Texts of fewer than 7 characters unchanged, longer ones cut to their first 6.
QString shortPrefix(const QString &text);
QString orDefault(const QString &text, const QString &fallback);
QString orDefault(const std::optional<QString> &text, const QString &fallback);

// The bytes read as UTF-8, or nothing when they are not valid UTF-8 (never replacement
// characters in place of the bad bytes). A byte-order mark at the start is dropped.
std::optional<QString> decodeUtf8(QByteArrayView bytes);
// The bytes read as UTF-8 for showing them: every byte that is not part of a UTF-8
// character becomes U+FFFD. A byte-order mark at the start is dropped.
QString decodeUtf8Lossy(QByteArrayView bytes);
// Whether the bytes are valid UTF-8. Reads them piece by piece: a text of many megabytes
// is checked without being copied.
bool isValidUtf8(QByteArrayView bytes);
// The length of the longest beginning of `bytes` of at most maxBytes bytes that does not
// end inside a UTF-8 sequence (a negative maxBytes means all of them).
qsizetype utf8PrefixLength(QByteArrayView bytes, qsizetype maxBytes);
// The beginning of a long text: at most maxBytes of its bytes, cut on a character
// boundary and read as UTF-8; nothing when those bytes are not valid UTF-8 (the rest is
// not looked at).
std::optional<QString> decodeUtf8Prefix(QByteArrayView bytes, qsizetype maxBytes);
// Index of the first byte at or after `from` that does not begin a white-space character
// (QChar::isSpace, the white space QString::trimmed removes); bytes.size() when only white
// space follows. Bytes that are not UTF-8 count as text. Nothing is copied.
qsizetype skipUtf8Spaces(QByteArrayView bytes, qsizetype from = 0);
// Every character is ASCII (such a text is its own transliteration).
bool isAscii(QStringView text);

// The pattern's characters occur in the text in order (exact comparison); an empty
// pattern always matches.
bool isSubsequence(const QString &text, const QString &pattern);
// Offsets (in characters) of the matched characters, comparing lower-cased, as far
// as the pattern got.
QList<qsizetype> subsequencePositions(const QString &text, const QString &pattern);

// An http, https or ftp address.
bool isURL(const QString &text);
// The URL's path with its percent-encoding kept.
QString urlPath(const QUrl &url);

// Size in bytes of the file at a local path or file URL, or nothing. A failure prints
// "Failed to get file size: <reason>" and "failed get file size" (never the path).
std::optional<qint64> fileSize(const QString &path);
std::optional<qint64> fileSize(const QUrl &fileUrl);
// A byte count for display, in decimal units (bytes, KB, MB, GB, TB).
QString formattedByteCount(qint64 bytes);

// n characters drawn uniformly from [a-zA-Z0-9] / from a fixed Chinese table.
QString randomAlphanumeric(int n);
QString randomChinese(int n);

} // namespace CoreUtils

} // namespace qv
