#pragma once

#include "plistfixtures/TestPlist.h"

#include <functional>
#include <optional>

namespace qvtest {

// Builds Final Cut Pro pasteboard data: clips and other items in a keyed archive under
// root.objects, and optionally a sequence object carrying the frame duration and the
// clipped range.
class FcpFixture {
public:
    using Uid = qv::PlistValue::Uid;

    Uid clip(const QString &name, const QString &cls = QStringLiteral("FFAnchoredClip"),
             const std::vector<Uid> &contained = {}, const std::vector<Uid> &anchored = {})
    {
        ArchiveBuilder::Fields f{{QStringLiteral("displayName"), archive.string(name)}};
        if (!contained.empty())
            f.emplace_back(QStringLiteral("containedItems"), archive.array(contained));
        if (!anchored.empty())
            f.emplace_back(QStringLiteral("anchoredItems"), archive.array(anchored));
        return archive.object(cls, f);
    }
    // An item without a name of its own (a gap, a marker).
    Uid unnamed(const QString &cls, const std::vector<Uid> &contained = {}, const std::vector<Uid> &anchored = {})
    {
        ArchiveBuilder::Fields f;
        if (!contained.empty())
            f.emplace_back(QStringLiteral("containedItems"), archive.array(contained));
        if (!anchored.empty())
            f.emplace_back(QStringLiteral("anchoredItems"), archive.array(anchored));
        return archive.object(cls, f);
    }
    // A plain dictionary (the standard dictionary class) holding a title effect.
    Uid titleEffect(const QString &location)
    {
        const Uid key = archive.string(QStringLiteral("effect.video.title"));
        const Uid value = archive.array({archive.string(location)});
        return archive.object(QStringLiteral("NSDictionary"),
                              {{QStringLiteral("NS.keys"), qv::PlistValue::Array{key}},
                               {QStringLiteral("NS.objects"), qv::PlistValue::Array{value}}});
    }

    // The frame duration stored as a string right in the sequence object, or (when
    // asReference) as a reference to the string.
    std::optional<QString> frameDuration;
    bool frameDurationAsReference = false;
    std::optional<QString> clippedRange;

    QByteArray inner(const std::vector<Uid> &items)
    {
        ArchiveBuilder::Fields seq;
        if (frameDuration)
            seq.emplace_back(QStringLiteral("timecodeFrameDuration"),
                             frameDurationAsReference ? qv::PlistValue(archive.string(*frameDuration))
                                                      : qv::PlistValue(*frameDuration));
        if (clippedRange)
            seq.emplace_back(QStringLiteral("clippedRange"), archive.string(*clippedRange));
        if (!seq.empty())
            archive.object(QStringLiteral("FFSequence"), seq);
        const Uid root = archive.object(QStringLiteral("FFPasteboardObject"),
                                        {{QStringLiteral("objects"), archive.array(items)}});
        return archive.build(root);
    }
    QByteArray pasteboard(const std::vector<Uid> &items) { return fcpPasteboard(inner(items)); }

    ArchiveBuilder archive;
};

} // namespace qvtest
