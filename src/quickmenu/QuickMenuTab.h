#pragma once

#include "store/ObjectId.h"

#include <QList>
#include <QString>

namespace qv {

class CoreDataManager;
class GroupItem;

// One list of the quick menu's tabs, as the view state keeps it: by identifier, with the
// few facts it shows and tests.
struct QuickMenuTab {
    ObjectId id;
    QString presetId;
    QString name;
    QString persistentId;
    QString iconBgColor;
    bool isSmartList = false;

    bool isAll() const;
    bool isValid() const { return !id.isNull(); }
    static QuickMenuTab of(const GroupItem &list);
    // The lists a row of tabs offers: "all", "favorite", then the user's visible lists.
    static QList<QuickMenuTab> presetAndUserLists(CoreDataManager &store);
    // The text the timing line names the tab by: its preset, else its name, else empty.
    QString timingName() const { return !presetId.isEmpty() ? presetId : name; }
    friend bool operator==(const QuickMenuTab &a, const QuickMenuTab &b) { return a.id == b.id; }
    friend bool operator!=(const QuickMenuTab &a, const QuickMenuTab &b) { return !(a == b); }
};

} // namespace qv
