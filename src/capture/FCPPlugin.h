#pragma once

#include "capture/Plugin.h"
#include "foundation/FCPCustomData.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// The Final Cut Pro plug-in: turns the editor's private pasteboard data into clip data
// (name and duration) and a plain text for search, preview and paste. Second plug-in
// of the pipeline; it never consumes an item.
//
// Pre-processing reads the bytes of the first content of the pasteboard type on the
// GUI thread, decodes them on the thread pool, and back on the GUI thread sets the
// item's customData (through FCPCustomDataTransformer) and adds or replaces its
// plain-text content. Data that names no clip and gives no duration changes nothing.
// Rows show the clip name and duration. The work is also offered over plain inputs
// (content types, content bytes, row facts).
class FCPPlugin : public Plugin {
public:
    // The plain-text type the readable clip text is stored under.
    static constexpr const char *plainTextType = "public.utf8-plain-text";

    explicit FCPPlugin(QString pasteboardType);

    QString id() const override { return QStringLiteral("fcp"); }
    void setId(const QString &) override {}
    const QString &pasteboardType() const { return pasteboardType_; }

    // Whether an item with contents of these types is for this plug-in (exact match).
    bool canProcess(HistoryItem &item) override;
    bool canProcess(const QStringList &contentTypes) const;
    bool hasDisplayData(HistoryItem &item) override { return canProcess(item); }
    bool hasDisplayData(const QStringList &contentTypes) const { return canProcess(contentTypes); }

    void preProcess(HistoryItem &item, Completion done) override;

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
    QString displayTitle(HistoryItem &item) override;
    QString displayDetail(HistoryItem &item) override;
    // The facts of a stored item (customData read through its transformer).
    RowFacts rowFacts(HistoryItem &item) const;

private:
    QString pasteboardType_;
};

} // namespace qv
