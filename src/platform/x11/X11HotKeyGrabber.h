#pragma once

#include "platform/HotKeyGrabber.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace qv {

// Global hot keys through XGrabKey on Qt's own xcb connection. Each combination is grabbed
// on the root window four times (with and without CapsLock and NumLock) so that the lock
// keys do not stop it; key events reach us through a native event filter.
//
// A combination whose keys wait for its press (keysWaitForPress) is grabbed with the
// keyboard synchronous: its press freezes the keyboard, and the X server keeps the keys
// typed after it, in order, until the program lets them go. The program does so once the
// press's handlers have run (their own grab of the keyboard, taken by this same
// connection, takes over the hot key's and receives them). Qt's connection is read on the
// GUI thread, which may be busy or stuck: a thread of the grabber, with a connection of its
// own, hears the keys as XInput 2 raw events and lets them go itself when one typed after
// such a press has waited kThawLimit and the GUI thread has not answered the press. A
// server without XInput 2.2 gets the usual asynchronous grab.
class X11HotKeyGrabber : public HotKeyGrabber, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11HotKeyGrabber(QObject *parent = nullptr);
    ~X11HotKeyGrabber() override;

    HotKeyStatus registerHotKey(const QString &name, const KeyCombination &combo) override;
    void unregisterHotKey(const QString &name) override;
    void unregisterAll() override;
    using HotKeyGrabber::setEnabled;
    HotKeyStatus setEnabled(const QString &name, bool enabled) override;
    HotKeyStatus status(const QString &name) const override;
    std::optional<KeyCombination> combination(const QString &name) const override;
    QStringList registeredNames() const override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The X keysym of a Qt key (0 when there is none); public for its table test.
    static std::uint32_t keysymForKey(int qtKey);

    // How long the keys typed after a waiting combination's press stay in the X server at
    // most when the GUI thread does not come to the press.
    static constexpr std::chrono::milliseconds kThawLimit{300};

private:
    class ThawGuard;
    struct Entry {
        KeyCombination combo;
        bool enabled = true;
        HotKeyStatus status = HotKeyStatus::NotRegistered;
        std::uint8_t keycode = 0;
        std::uint16_t mods = 0;
        bool held = false;
        // Pressed in a window of the program: its release may go to another program's
        // window (the window of ours closed meanwhile), so the keyboard is asked.
        bool viaWindow = false;
        // Grabbed with the keyboard synchronous: its press freezes the keyboard.
        bool freezes = false;
    };

    HotKeyStatus grab(const QString &name, Entry &entry);
    void release(const QString &name, Entry &entry);
    bool sharedGrab(const QString &except, std::uint8_t keycode, std::uint16_t mods) const;
    void readModifierMapping();
    void remapAll();
    // thawAfter: the press froze the keyboard; it is let go once activated() has run.
    void report(const QString &name, HotKeyEvent event, std::optional<std::uint32_t> thawAfter = std::nullopt);
    // Lets the keys kept since a freezing press (stamped `pressTime`) go on.
    void thaw(std::uint32_t pressTime);
    // Whether a grab may freeze the keyboard: the guard runs.
    bool canFreeze();
    // The guard's keys: the key codes of the freezing grabs held now.
    void updateGuard();
    // A combination pressed in a window of the program whose key is up now was let go of
    // elsewhere: it is up here too.
    void checkKeysUpElsewhere();

    xcb_connection_t *conn_ = nullptr;
    std::uint32_t root_ = 0;
    QTimer upCheck_;
    struct SymbolsDeleter {
        void operator()(_XCBKeySymbols *s) const;
    };
    std::unique_ptr<_XCBKeySymbols, SymbolsDeleter> symbols_;
    std::uint16_t numLockMask_ = 0;
    std::uint16_t altMask_ = 0;
    std::uint16_t superMask_ = 0;
    QHash<QString, Entry> entries_;
    QHash<QString, bool> pendingEnabled_; // setEnabled before registerHotKey
    std::unique_ptr<ThawGuard> guard_;
    bool guardTried_ = false;
};

} // namespace qv
