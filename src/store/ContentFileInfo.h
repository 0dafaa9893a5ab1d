#pragma once

#include "store/ObjectId.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

class ManagedObjectContext;

// Where one stored content's data file lies and under which name, read on the content's
// own context (its thread): the content-file pass (ContentFileSyncPass) takes each
// content's place from it.
//
//   whenFinished(ContentFileInfo::load(content->objectId(), *ctx), this, [](std::optional<ContentFileInfo> info) { ... });
//
// The content is named by its identifier: the caller is on a thread of its own, where the
// context's objects may not be touched.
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

    static QFuture<std::optional<ContentFileInfo>> load(const ObjectId &content, ManagedObjectContext &context);
};

} // namespace qv
