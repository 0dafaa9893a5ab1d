#pragma once

#include "lists/ListsEnvironment.h"
#include "store/ObjectId.h"

#include <QList>
#include <QString>

class QWidget;

namespace qv {

class ShortcutRecorder;

// One list's row of the shortcuts page: its title and its two recorders, the quick menu's
// ("shortcuts_list_<persistentId>") and the pinned window's
// ("shortcuts_for_pin_list_<persistentId>").
struct ListShortcutRow {
    ObjectId list;
    QString title;
    ShortcutRecorder *quickMenu = nullptr;
    ShortcutRecorder *pinnedWindow = nullptr;
};

// The rows for every visible list: "all", "favorite", the collection lists, the smart
// lists. A list without a persistentId gets one first (and is saved), so that no two
// lists share a name. The recorders are children of `parent`; what they record is
// grabbed at once through the environment's hot-key registration.
QList<ListShortcutRow> makeListShortcutRecorders(QWidget *parent, const ListsEnvironment &env = ListsEnvironment::current());

} // namespace qv
