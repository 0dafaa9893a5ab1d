#pragma once

#include "foundation/PlistValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

// Names the clips of a Final Cut Pro pasteboard copy: unarchives the keyed archive
// and walks the copied items for the first clip name and the number of named items.
class FinalCutProPasteboardManager {
public:
    // The pasteboard type the data comes under.
    static constexpr const char *pasteboardType = "com.apple.flexo.proFFPasteboardUTI";

    struct WalkResult {
        std::optional<QString> name;
        qint64 count = 0;
    };

    // The inner property list: the outer property list's "ffpasteboardobject" data, read
    // as a property list with a dictionary at its root. Both levels may be binary or
    // XML. Nothing (the reason logged and put in *why) when any step fails.
    static std::optional<PlistValue> readPasteboardObject(const QByteArray &bytes, QString *why = nullptr);

    // The readable name of the copy: "Interview", "Interview (+2)"; fallback when the
    // data cannot be read or names nothing.
    static QString decode(const PlistValue &innerPlist, const QString &fallback);

    // The walk over the plain tree. Each call is bounded in depth and steps; a walk that
    // exceeds them gives no name.
    static WalkResult processObject(const PlistValue &value);
    static WalkResult processContent(const PlistValue &dict);
    static WalkResult processArray(const PlistValue &array);

    // The "$classname" of the dictionary's decoded "$class".
    static std::optional<QString> className(const PlistValue &dict);
};

} // namespace qv
