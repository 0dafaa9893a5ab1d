#pragma once

#include "platform/KeyCombination.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

enum class HotKeyEvent { KeyDown, KeyUp };

// Why a hot key is not active.
enum class HotKeyStatus {
    Active,           // grabbed: its events are reported
    Disabled,         // registered, its combination released on purpose
    AlreadyTaken,     // another program holds the combination
    UnmappableKey,    // the keyboard layout has no key for it
    InvalidShortcut,  // no key, or the key is a modifier
    NoDisplay,        // no X11 connection (another Qt platform plug-in)
    NotRegistered,
};

const char *hotKeyStatusName(HotKeyStatus status);

// Global hot keys by name. A registered name keeps its combination while it is disabled,
// so enabling it again needs no second registration. A combination that cannot be grabbed
// leaves the name registered (enabling retries the grab) and is reported through the
// returned status and grabFailed(); it is never fatal.
//
// activated() is emitted on the GUI thread, once per press (a held key's auto-repeat is
// not reported again) and once per release of the key that was pressed.
class HotKeyGrabber : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HotKeyGrabber() override = default;

    // Registers name with combo (replacing what it had) and grabs it unless the name is
    // disabled. Returns the resulting status.
    virtual HotKeyStatus registerHotKey(const QString &name, const KeyCombination &combo) = 0;
    // Releases and forgets name. Unknown names are ignored.
    virtual void unregisterHotKey(const QString &name) = 0;
    // Releases and forgets every name.
    virtual void unregisterAll() = 0;
    // Grabs (enabled) or releases (disabled) the combination of name; the registration stays.
    // A release has reached the desktop when this returns: the combination typed next goes
    // to the focused window.
    // A name that is not registered yet remembers the wish: a later registerHotKey of a
    // disabled name registers it without grabbing.
    virtual HotKeyStatus setEnabled(const QString &name, bool enabled) = 0;
    HotKeyStatus setEnabled(const QStringList &names, bool enabled);

    virtual HotKeyStatus status(const QString &name) const = 0;
    virtual std::optional<KeyCombination> combination(const QString &name) const = 0;
    virtual QStringList registeredNames() const = 0;

    // While a window of this program holds the keyboard (the quick menu, a menu of its
    // own), a registered combination typed there still does what it does. The names given
    // here are the exception: their combination is that window's key (the copy stack's
    // paste key is Ctrl+V, which pastes into the quick menu's search).
    void setLeftToOwnWindows(const QStringList &names) { leftToOwnWindows_ = names; }
    bool isLeftToOwnWindows(const QString &name) const { return leftToOwnWindows_.contains(name); }

    // A name whose combination opens a window of the program that takes the keys typed
    // next (the quick menu and its search): from its press on, the desktop's keys wait in
    // the X server until the program has acted on the press (activated() has run), so a
    // key typed right after the hot key reaches that window, never the program below. A
    // program that does not come to the press in time lets the keys go on to where they
    // would have gone (the grabber's own thread sees to it), so it never holds the
    // desktop's keyboard. Set before the name is registered; grabs made since follow it.
    void setKeysWaitForPress(const QString &name, bool wait)
    {
        if (wait)
            keysWaitForPress_.insert(name);
        else
            keysWaitForPress_.remove(name);
    }
    bool keysWaitForPress(const QString &name) const { return keysWaitForPress_.contains(name); }

    // Runs `hook` at the press of a name's combination itself, before the program handles
    // any event that came after it (activated() follows on a later turn of the event
    // loop): what must be in place before the keys typed next go anywhere (the copy stack
    // holds them from its paste key's press). An empty hook removes it.
    void setPressHook(const QString &name, std::function<void()> hook)
    {
        if (hook)
            pressHooks_.insert(name, std::move(hook));
        else
            pressHooks_.remove(name);
    }

signals:
    void activated(const QString &name, qv::HotKeyEvent event);
    // A grab failed while registering or enabling name.
    void grabFailed(const QString &name, qv::HotKeyStatus status);

protected:
    void runPressHook(const QString &name) const
    {
        if (const auto it = pressHooks_.constFind(name); it != pressHooks_.constEnd())
            (*it)();
    }

private:
    QStringList leftToOwnWindows_;
    QSet<QString> keysWaitForPress_;
    QHash<QString, std::function<void()>> pressHooks_;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::HotKeyEvent)
Q_DECLARE_METATYPE(qv::HotKeyStatus)
