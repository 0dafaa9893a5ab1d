#pragma once

#include "quickmenu/PreviewState.h"
#include "store/ObjectId.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

// What one row of the pinned window shows of its item, read on a worker with the
// row's page. Values only: no store object is kept.
struct PinnedRowData {
    // How the row draws its item.
    enum class Kind {
        text,        // the title, through the output formats when "outputPreview" is on
        file,        // thumbnail, text summary, size, title (images and copied files)
        color,       // a swatch: the display title is a hex colour
        privateData, // no display title: the application's name and the data's size
        plugin,      // a plug-in claims the item (its title and detail)
    };

    qint64 row = 0;
    QString persistentId;
    QString title;
    QString alias;
    QString application;
    QDateTime lastCopiedAt;
    Kind kind = Kind::text;
    // The summary of the item's plain text (file and image rows show it first).
    QString textMetadata;
    // Where the row stands with its picture: an image item with its stored thumbnail
    // decoded is success, one without a stored thumbnail is loading (its file's
    // thumbnail comes from the cache); either carries the image's own width and height
    // in pixels (read from its header; empty when unknown). A copied file is file; any
    // other item none.
    ImageState image;
    bool isImage() const { return image.kind == ImageState::Kind::success || image.kind == ImageState::Kind::loading; }
    // The image's or copied file's path.
    QString filePath;
    std::optional<qint64> fileSize;
    QColor color;
    // Private data: the byte count of the first content.
    qint64 firstContentBytes = 0;
    // Contents of a type the capture does not keep itself: a plug-in may draw the row
    // (asked on the GUI thread when the page arrives).
    bool mayHavePluginData = false;
    QString pluginTitle;
    QString pluginDetail;
};

// The rows of one fetch, in display order, by store row id.
struct PinnedRowList {
    QUuid store;
    std::vector<qint64> rows;

    int size() const { return int(rows.size()); }
    bool isEmpty() const { return rows.empty(); }
    ObjectId idAt(int i) const { return ObjectId(store, EntityKind::HistoryItem, rows[size_t(i)]); }
    // The position of a row, -1 when absent.
    int indexOf(qint64 row) const;
    int indexOf(const ObjectId &id) const { return id.isNull() ? -1 : indexOf(id.rowId()); }
};

using PinnedRows = std::shared_ptr<const PinnedRowList>;

} // namespace qv
