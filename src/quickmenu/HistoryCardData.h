#pragma once

#include "store/ObjectId.h"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <optional>

namespace qv {

class HistoryItem;
class Plugin;

// What a history card shows of one item, taken from the item once on the GUI thread, so
// that painting never touches the store and nothing keeps the item's object. The quick
// menu's list and the copy stack's rows make one per visible row.
struct HistoryCardData {
    // The kind of the content the card previews: the first of the item's contents in the
    // card order (images, files, rich text, web, links, plain text).
    enum class Kind { none, image, file, other };

    ObjectId id;
    QString persistentId;
    // The title: the item's title, else the summary of its text; empty when it has none.
    QString title;
    QString alias;
    QString application; // bundle identifier of the source application
    // The colour name of the first list the item is in; none when it is in no list.
    std::optional<QString> listColor;
    int listCount = 0;

    Kind kind = Kind::none;
    ObjectId contentId;            // the previewed content
    QString contentPersistentId;
    QString contentType;
    // For a file row: the file's text (the plain-text summary, else the title), every line
    // feed shown as U+23CE.
    QString fileText;

    // A title that is a colour code (6 or 8 hex digits, "#" optional).
    std::optional<QColor> color;
    // A symbol the title names (a short title, or any title copied from the symbol
    // browser) that the symbol table can draw; empty otherwise.
    QString symbol;

    // The item carries a plug-in's private data (a Final Cut Pro clip): the card shows the
    // plug-in row, titled as the plug-in titles the item (the clip's name) with the
    // plug-in's detail (the clip's duration) in the measure column.
    bool pluginRow = false;
    // For the plug-in row: the plug-in's title and detail. For an item without a title:
    // the source application's name (its identifier when unknown, empty without one) and
    // the byte count of the first content.
    QString privateTitle;
    QString privateMeta;

    // `plugin`: the registered plug-in that shows the item, if one does; without one, an
    // item with Final Cut Pro data is still shown by that plug-in's rules.
    static HistoryCardData make(HistoryItem &item, Plugin *plugin = nullptr);
    bool isValid() const { return !id.isNull(); }
};

} // namespace qv

Q_DECLARE_METATYPE(qv::HistoryCardData)
