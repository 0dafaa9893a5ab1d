#pragma once

#include "platform/HotKeyGrabber.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QTimer>

#include <cstdint>
#include <memory>

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace qv {

// Global hot keys through XGrabKey on Qt's own xcb connection. Each combination is grabbed
// on the root window four times (with and without CapsLock and NumLock) so that the lock
// keys do not stop it; key events reach us through a native event filter.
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

private:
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
    };

    HotKeyStatus grab(const QString &name, Entry &entry);
    void release(const QString &name, Entry &entry);
    bool sharedGrab(const QString &except, std::uint8_t keycode, std::uint16_t mods) const;
    void readModifierMapping();
    void remapAll();
    void report(const QString &name, HotKeyEvent event);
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
};

} // namespace qv
