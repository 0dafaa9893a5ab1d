#pragma once

#include <QString>

#include <functional>

namespace qv {

class HistoryItem;

// The base of every plug-in of the pipeline (Plugins). A plug-in looks at each new
// history item in turn and may enrich it (text recognised in an image, clip data) or
// consume it (a repeated copy merged into an older item). Rows of the windows also
// ask plug-ins what to show for an item.
//
// A plug-in is made once at start-up and registered with Plugins::registerPlugin; it
// is equal to another plug-in exactly when their ids are equal, whatever their classes.
// All calls come on the GUI thread with items of the view context; a plug-in that
// works elsewhere reads what it needs first and calls `done` back on the GUI thread.
class Plugin {
public:
    // Receives the item to continue with (normally the same one), or nullptr when the
    // plug-in consumed the item: nothing more may be done with it then.
    using Completion = std::function<void(HistoryItem *)>;

    Plugin() = default;
    virtual ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    // The plug-in's identity; the stored id starts empty. Plug-ins with a fixed id
    // override both: the getter answers it and the setter discards the value.
    virtual QString id() const { return id_; }
    virtual void setId(const QString &id) { id_ = id; }

    // Whether the plug-in applies to the item. Base: false.
    virtual bool canProcess(HistoryItem &item);
    // The plug-in's work on the item; calls `done` exactly once, on the GUI thread,
    // now or later. Base: consumes nothing and answers no item at once.
    virtual void preProcess(HistoryItem &item, Completion done);

    // What a row shows for the item. Base: no display data, the item's title, no detail.
    virtual bool hasDisplayData(HistoryItem &item);
    virtual QString displayTitle(HistoryItem &item);
    virtual QString displayDetail(HistoryItem &item);

    friend bool operator==(const Plugin &a, const Plugin &b) { return a.id() == b.id(); }

private:
    QString id_;
};

size_t qHash(const Plugin &plugin, size_t seed = 0);

} // namespace qv
