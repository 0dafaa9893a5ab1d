#pragma once

#include "foundation/UserDefaults.h"

#include <QString>
#include <Qt>

#include <memory>
#include <optional>

namespace qv {

// A global shortcut: a Qt key and its modifiers. Super (Qt::MetaModifier) stands
// where the desktop of the original design used Command for global hot keys.
struct Shortcut {
    int key = 0;
    Qt::KeyboardModifiers modifiers;

    bool operator==(const Shortcut &o) const { return key == o.key && modifiers == o.modifiers; }
    // Stored form: Qt's portable key-sequence text ("Meta+;", "Alt+Space").
    QString toPortableText() const;
    static std::optional<Shortcut> fromPortableText(const QString &text);
};

// The name under which a global shortcut is kept, with an optional default. The
// shortcut lives in the user defaults under storageKey(). A default is stored the
// first time the name is used while nothing is stored for it, so a shortcut the
// user chose later is never overwritten; removing the shortcut of a name that has
// a default is recorded (as an empty stored text) so that the default does not come
// back at the next start. Grabbing the keys is the hot-key registry's business.
class HotKeyName {
public:
    HotKeyName(QString name, std::optional<Shortcut> defaultShortcut = std::nullopt);

    const QString &name() const { return name_; }
    const std::optional<Shortcut> &defaultShortcut() const { return default_; }
    QString storageKey() const;

    std::optional<Shortcut> shortcut(UserDefaults &defaults = UserDefaults::standard()) const;
    void setShortcut(const Shortcut &s, UserDefaults &defaults = UserDefaults::standard()) const;
    void removeShortcut(UserDefaults &defaults = UserDefaults::standard()) const;

    // Applies the default once per store (see above).
    void touch(UserDefaults &defaults = UserDefaults::standard()) const;

private:
    struct TouchState;
    QString name_;
    std::optional<Shortcut> default_;
    std::shared_ptr<TouchState> state_;
};

namespace HotKeyNames {

const HotKeyName &popup();
const HotKeyName &copyStackQuote();
const HotKeyName &copyAndSplit();
const HotKeyName &pinnedWindow();
const HotKeyName &copyStackPasteAllOneByOne();
const HotKeyName &copyStackPasteAllWithMerge();
const HotKeyName &copyStackClear();
const HotKeyName &copyStackPasteNext();

// Every fixed name, in the order above.
QList<const HotKeyName *> all();

// Per list: opens the quick menu / the pinned window on that list. A list without
// identifier gives the bare prefix. No default shortcut.
HotKeyName listShortcutName(const std::optional<QString> &persistentId);
HotKeyName pinListShortcutName(const std::optional<QString> &persistentId);

} // namespace HotKeyNames

} // namespace qv
