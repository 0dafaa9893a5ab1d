#pragma once

#include "platform/HotKeyGrabber.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

namespace qv {

class UserDefaults;

// Binds every global hot key to its action: the quick menu, the copy-stack commands,
// copy-and-split, the pinned window, and two keys per list (the quick menu on the list,
// the pinned window on it). The combinations are the ones stored under the hot-key
// names (defaults applied once, user changes and removals kept); this class decides
// which names exist, what each does, and whether it acts on key down or key up.
//
// Before a hot key acts, the program's open menus close (a card's menu and its submenus,
// the tray menu): none stays over what the key changes.
//
// A combination that another program holds is reported (grabFailed, unavailable()),
// never fatal. The copy stack's paste keys are registered disabled: the copy stack
// enables them while it records.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> togglePopup;
        std::function<void()> toggleCopyStack;
        std::function<bool()> isCopyStackClosed; // none: closed
        // Whether the open copy stack listens through its paste-next key (none: no).
        std::function<bool()> copyStackHoldsPasteNext;
        std::function<void()> copyStackPasteAllWithMerge;
        std::function<void()> copyStackPasteAllOneByOne;
        std::function<void()> copyStackClear;
        std::function<void()> copyStackPasteNext;
        std::function<void()> copyAndSplit;
        std::function<void()> togglePinnedWindow;
        std::function<void(const QString &listId)> showListInQuickMenu;
        std::function<void(const QString &listId)> showListInPinnedWindow;
        // The identifiers of the lists that can have keys (visible, not ignore lists).
        std::function<QStringList()> visibleListIds;
    };

    GlobalHotKey(HotKeyGrabber &grabber, UserDefaults &defaults, Actions actions, QObject *parent = nullptr);

    // Drops every registration, then registers every name again. Run again after a
    // list's key changed; handlers are never doubled. The copy stack's keys come back
    // as the copy stack wants them now: on while it is open, off while it is closed.
    void registerAll();
    // Grabs the combination now stored under one name (a fixed name or a list's), or
    // releases the name when it has none any more; the status the grab got.
    HotKeyStatus updateShortcut(const QString &name);

    HotKeyGrabber &grabber() const { return grabber_; }
    // Names whose combination could not be grabbed at the last registration.
    QStringList unavailable() const { return unavailable_; }
    // The same for the user: each combination with what it does ("Super+; (Quick Menu)").
    QString describeUnavailable() const;

    static const QStringList &copyStackKeys(); // disabled until the copy stack opens

signals:
    // A name's combination is held by another program (or cannot be typed here).
    void hotKeyUnavailable(const QString &name, qv::HotKeyStatus status);
    // Every handled press, for the trace and the tests.
    void triggered(const QString &name, qv::HotKeyEvent event);

private:
    struct Binding {
        HotKeyEvent event;
        std::function<void()> action;
    };
    void bind(const QString &name, HotKeyEvent event, std::function<void()> action);
    void onActivated(const QString &name, HotKeyEvent event);

    HotKeyGrabber &grabber_;
    UserDefaults &defaults_;
    Actions actions_;
    QHash<QString, Binding> bindings_;
    QStringList unavailable_;
};

} // namespace qv
