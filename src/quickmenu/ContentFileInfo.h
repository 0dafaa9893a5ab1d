#pragma once

#include "store/ObjectId.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

class HistoryItemContent;
class ManagedObjectContext;

// Where one stored content's data file lies and under which name, read on the content's
// own context (its thread), for the content data sync.
//
//   ContentFileInfo::load(*content, *ctx).then(this, [](std::optional<ContentFileInfo> info) { ... });
//
// The file need not exist: the URL is where the content's data belongs. The answer is
// none when the content-file folder cannot be had (or created), when no content-file
// storage is installed, when the content is gone by the time the context runs the read,
// and for a content without a UUID-shaped persistentId: such a content has no file of
// its own (a made-up name would point at a file that can never be found again). The
// future always ends; it ends cancelled only when the context itself goes away first.
struct ContentFileInfo {
    QUrl url;
    QString fileName;

    static QFuture<std::optional<ContentFileInfo>> load(const HistoryItemContent &content, ManagedObjectContext &context);
};

} // namespace qv
