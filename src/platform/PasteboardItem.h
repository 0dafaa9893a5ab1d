#pragma once

#include "platform/PasteboardContent.h"

#include <QStringList>

namespace qv {

// One pasteboard item with its representations in the order the owner offered them.
// X11 has a single item per clipboard; a file list with several URIs becomes one
// item per URI (the first also carries every other type), as on a pasteboard
// where each copied file is an item of its own.
struct PasteboardItem {
    QList<PasteboardContent> contents;
    // What was left out of the offer beyond its representations (a file list's files past
    // the first MimeTypeMapping::kMaxFileUrls).
    DropReasons leftOut = {};

    QStringList types() const
    {
        QStringList out;
        out.reserve(contents.size());
        for (const PasteboardContent &c : contents)
            out.append(c.type);
        return out;
    }

    bool hasType(const QString &type) const
    {
        for (const PasteboardContent &c : contents)
            if (c.type == type)
                return true;
        return false;
    }

    // Why representations of this item were dropped (none: nothing was).
    DropReasons droppedReasons() const
    {
        DropReasons why = leftOut;
        for (const PasteboardContent &c : contents)
            if (c.dropped != DropReason::None)
                why |= c.dropped;
        return why;
    }

    // The bytes of the first representation of `type`; nullopt when the type is not
    // offered or its bytes were not read.
    std::optional<QByteArray> data(const QString &type) const
    {
        for (const PasteboardContent &c : contents)
            if (c.type == type)
                return c.data;
        return std::nullopt;
    }

    friend bool operator==(const PasteboardItem &, const PasteboardItem &) = default;
};

} // namespace qv
