#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

class HistoryItem;
class HistoryItemContent;

// The short texts derived from an item's contents: its stored title and the stricter
// variant that fills in missing titles, plus the contents ordered by kind for cards.
// Main thread (the derivations may read content files).
class ItemText {
public:
    ItemText() = delete;

    static constexpr int kTitleLength = 100;

    // Trimmed, every line feed shown as U+23CE, cut to 100 user-perceived characters
    // followed by "..." when longer.
    static QString clean(const QString &text);

    // The title: the item's text, else the text of its RTF, else of its HTML, else
    // its file URL with percent escapes decoded (empty for a remote copy), cleaned.
    // Never absent; may be empty (a blank text gives "" without trying the others).
    static QString plainTextContent(const HistoryItem &item);
    // Each source cleaned on its own, the first non-empty wins: stored summaries,
    // then the first plain-text bytes, RTF, HTML, file URL. None when all are blank.
    static std::optional<QString> buildText(const HistoryItem &item);

    // The text of an RTF or HTML document; none when it does not parse.
    static std::optional<QString> rtfText(const QByteArray &bytes);
    static std::optional<QString> htmlText(const QByteArray &bytes);
    // A file URL's absolute string with percent escapes decoded; none when the bytes
    // form no URL.
    static std::optional<QString> fileURLText(const QByteArray &bytes);

    // The contents with a persistentId and a type ordered images, files, rich text,
    // web, links (plain-text contents whose summary is a web or FTP address), plain
    // text. A link content appears again among the plain texts.
    static QList<HistoryItemContent *> contentKinds(const HistoryItem &item);
};

} // namespace qv
