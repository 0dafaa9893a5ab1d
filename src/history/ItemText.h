#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace qv {

class HistoryItem;
class HistoryItemContent;

// The short texts derived from an item's contents: its stored title and the stricter
// variant that fills in missing titles, plus the contents ordered by kind for cards.
// Main thread (the derivations may read content files).
//
// A title needs the first 100 characters of a text, so titles are made from the head of
// the text only: the stored summary when it tells enough, else at most kHeadBytes of
// plain text, kHeadChars of the text of an RTF document, or kRichHeadBytes of an HTML
// document. Copies of tens of megabytes or hostile markup then cost no more than a page
// (of plain text past its head only the blanks are skipped, to know whether more follows;
// bytes past the head are not checked for UTF-8).
class ItemText {
public:
    ItemText() = delete;

    static constexpr int kTitleLength = 100;
    static constexpr qsizetype kHeadBytes = 64 * 1024;
    static constexpr qsizetype kHeadChars = 4096;
    static constexpr qsizetype kRichHeadBytes = 256 * 1024;

    // Trimmed, every line feed shown as U+23CE and every NUL as U+2400, cut to 100
    // user-perceived characters followed by "..." when longer.
    static QString clean(const QString &text);

    // What a view shows of a title, an alias, a summary or a plug-in's title: its first
    // kShownLength characters (never a surrogate pair or a user-perceived character cut
    // in two) followed by "…" when more follows. No card, row, menu or preview title
    // shows more (four lines of a card are a few hundred characters), but a stored text
    // may be megabytes long (synced, or written by another program), and eliding or
    // wrapping all of it would hold the GUI thread for a minute: every view takes its
    // texts through this before any layout (ItemContents::displayTitle / displayAlias).
    static constexpr qsizetype kShownLength = 2000;
    static QString shown(const QString &text);
    // clean() of a text of which only `head` is at hand; `more` says whether anything but
    // white space follows the head (nullopt: not known). None when the head cannot tell:
    // `more` unknown and no more than blanks after the first 100 characters of the head.
    static std::optional<QString> cleanHead(QStringView head, std::optional<bool> more);

    // The title: the item's text, else the text of its RTF, else of its HTML, else
    // its file URL with percent escapes decoded (empty for a remote copy), cleaned.
    // Never absent; may be empty (a blank text gives "" without trying the others).
    // Plain-text bytes that are not UTF-8 still give the title, each stray byte shown
    // as U+FFFD (as they do for buildText).
    static QString plainTextContent(const HistoryItem &item);
    // Each source cleaned on its own, the first non-empty wins: stored summaries,
    // then the first plain-text bytes, RTF, HTML, file URL. None when all are blank.
    static std::optional<QString> buildText(const HistoryItem &item);

    // All of the item's plain text: its text, else the text of its RTF, else of its HTML.
    // What the command line prints and what copying the item back offers as text.
    static std::optional<QString> plainText(const HistoryItem &item);

    // The text of an RTF or HTML document; none when it does not parse.
    static std::optional<QString> rtfText(const QByteArray &bytes);
    static std::optional<QString> htmlText(const QByteArray &bytes);
    // The beginning of an HTML document's text, as titles read it: at most kHeadChars of
    // text from at most kRichHeadBytes; `complete` tells whether that was all of it.
    static std::optional<QString> htmlHead(const QByteArray &bytes, bool *complete = nullptr);
    // The files that file-URL bytes name, one a line (ItemContents::fileDisplayName:
    // a local file's path, never its file:// URL); bytes that form no URL are left out,
    // none when none do.
    static std::optional<QString> fileURLText(const QList<QByteArray> &urls);
    // The bytes of every file-URL content of the item that has any (content order).
    static QList<QByteArray> fileURLBytes(const HistoryItem &item);

    // The contents with a persistentId and a type ordered images, files, rich text,
    // web, links (plain-text contents whose summary is a web or FTP address), plain
    // text. A link content appears again among the plain texts.
    static QList<HistoryItemContent *> contentKinds(const HistoryItem &item);
};

} // namespace qv
