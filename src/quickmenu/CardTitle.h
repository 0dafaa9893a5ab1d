#pragma once

#include <QColor>
#include <QPair>
#include <QString>

#include <optional>

namespace qv {

// What a card's title tells about how to show it: a file path written in the text, a
// colour written as hex digits, and how many lines the title may use. Pure functions of
// their inputs (the home folder is read once per process).
namespace CardTitle {

// The line limit of a card's texts outside any card.
constexpr int kDefaultLineLimit = 1;
// The limit a card gives its texts: 1 for the copy stack's compact card, else the
// "quickMenuMaxLines" setting (never below 1).
int historyCardLineLimit(bool nonIconCard);

// The path a text names: "file://" (any letter case) followed by the path, with a
// "localhost" host dropped and a missing leading "/" added (no other host is removed:
// file://server/x gives /server/x), or a text beginning with "/" or "~" as it stands.
// White space at both ends is ignored; nothing is percent-decoded here. Nothing for any
// other text.
std::optional<QString> filePathFromText(const QString &text);
// The path for display: percent escapes decoded (as written when they do not decode to
// UTF-8), and the home folder written as "~" when the path is the home folder or lies
// inside it (the folder followed by "/" or the end: /home/meg/x stays itself for the
// home folder /home/me).
QString displayPath(const QString &path);
QString displayPath(const QString &path, const QString &homeDirectoryPath);
// The file name and display path a text names; nothing when it names no path or the
// path has no last component.
std::optional<QPair<QString, QString>> fileNameAndPath(const QString &text);
std::optional<QPair<QString, QString>> fileNameAndPath(const QString &text, const QString &homeDirectoryPath);

// The colour a title names (six or eight hex digits, optionally after one "#"): the
// card shows a colour swatch instead of the text. Nothing for any other title.
std::optional<QColor> colorSwatch(const QString &title);

} // namespace CardTitle
} // namespace qv
