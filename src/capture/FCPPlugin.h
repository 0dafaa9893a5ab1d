#pragma once

#include "foundation/FCPCustomData.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The Final Cut Pro plug-in: turns the editor's private pasteboard data into clip data
// (name and duration) and a plain text for search, preview and paste. Its work is
// written over plain inputs (content types, content bytes, row facts); the pipeline's
// plug-in base adapts a history item to them.
class FCPPlugin {
public:
    // The plain-text type the readable clip text is stored under.
    static constexpr const char *plainTextType = "public.utf8-plain-text";

    explicit FCPPlugin(QString pasteboardType);

    QString id() const { return QStringLiteral("fcp"); }
    const QString &pasteboardType() const { return pasteboardType_; }

    // Whether an item with contents of these types is for this plug-in (exact match).
    bool canProcess(const QStringList &contentTypes) const;
    bool hasDisplayData(const QStringList &contentTypes) const { return canProcess(contentTypes); }

    // What pre-processing puts on the item: the clip data for customData and the text
    // for the plain-text content ("Interview (+2) 01:23.12").
    struct ClipUpdate {
        FCPCustomData customData;
        QString plainText;
    };
    // Decodes the bytes of the pasteboard-type content. Nothing when they name no clip
    // and give no duration: then the item is left as it was, so a text captured with
    // the copy is never replaced by a blank. Safe to call off the GUI thread.
    static std::optional<ClipUpdate> clipUpdate(const QByteArray &pasteboardBytes);

    // What a row shows; the facts of the item a row asks about.
    struct RowFacts {
        QStringList contentTypes;
        std::optional<FCPCustomData> customData;
        std::optional<QString> title;
        std::optional<QString> text;
        QDateTime lastCopiedAt;
    };
    QString displayTitle(const RowFacts &item) const;
    QString displayDetail(const RowFacts &item) const;

private:
    QString pasteboardType_;
};

} // namespace qv
