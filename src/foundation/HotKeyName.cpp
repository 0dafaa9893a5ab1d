/*
 * Keeps each global shortcut as key text in the user defaults. Reading, setting and removing all
 * call touch() first, so a declared default is stored before the entry is looked at. An empty
 * stored text means the shortcut was removed, unlike a missing entry, which a default may still
 * fill.
 */
#include "foundation/HotKeyName.h"

#include <QKeySequence>
#include <QList>

#include <mutex>

namespace qv {

// Shared by all copies of a name through the shared_ptr, so applying the default through one copy
// counts for the others.
struct HotKeyName::TouchState {
    std::recursive_mutex mutex;
    quint64 appliedIn = 0;
};

QString Shortcut::toPortableText() const
{
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
}

std::optional<Shortcut> Shortcut::fromPortableText(const QString &text)
{
    const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Only a single key combination is accepted: "Ctrl+K, Ctrl+C" counts two and is refused. Empty
    // text counts zero, which is how a removed shortcut reads as none.
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown || seq[0].key() == Qt::Key(0))
        return std::nullopt;
    return Shortcut{int(seq[0].key()), seq[0].keyboardModifiers()};
}

HotKeyName::HotKeyName(QString name, std::optional<Shortcut> defaultShortcut)
    : name_(std::move(name)), default_(defaultShortcut), state_(std::make_shared<TouchState>())
{
}

QString HotKeyName::storageKey() const
{
    return QStringLiteral("KeyboardShortcuts_") + name_;
}

void HotKeyName::touch(UserDefaults &defaults) const
{
    if (!default_)
        return;
    std::lock_guard lock(state_->mutex);
    // Only the latest store is remembered. Going from store A to B and back to A repeats the
    // check, but the stored-value test below keeps an existing entry.
    if (state_->appliedIn == defaults.serial())
        return;
    // Marked before the write: the mutex is recursive, so a nested call on the same thread during
    // the write gets in and returns at once.
    state_->appliedIn = defaults.serial();
    if (!defaults.hasStoredValue(storageKey()))
        defaults.set(storageKey(), default_->toPortableText());
}

std::optional<Shortcut> HotKeyName::shortcut(UserDefaults &defaults) const
{
    touch(defaults);
    const QVariant v = defaults.storedObject(storageKey());
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return Shortcut::fromPortableText(v.toString());
}

void HotKeyName::setShortcut(const Shortcut &s, UserDefaults &defaults) const
{
    touch(defaults);
    defaults.set(storageKey(), s.toPortableText());
}

void HotKeyName::removeShortcut(UserDefaults &defaults) const
{
    touch(defaults);
    // With a default, a plain removal would leave a gap that touch() fills again in the next
    // process; the empty text occupies the entry.
    if (default_)
        defaults.set(storageKey(), QString(""));
    else
        defaults.remove(storageKey());
}

namespace HotKeyNames {

// The parentheses around each Shortcut argument keep the commas in its braces from splitting the
// macro's arguments.
#define QV_HOTKEY(fn, text, def)                                                                           \
    const HotKeyName &fn()                                                                                 \
    {                                                                                                      \
        static const HotKeyName n(QStringLiteral(text), def);                                              \
        return n;                                                                                          \
    }

QV_HOTKEY(popup, "popup", (Shortcut{Qt::Key_Semicolon, Qt::MetaModifier}))
QV_HOTKEY(copyStackQuote, "copyStackQuote", (Shortcut{Qt::Key_Apostrophe, Qt::MetaModifier}))
QV_HOTKEY(copyAndSplit, "copyAndSplit", (Shortcut{Qt::Key_C, Qt::MetaModifier | Qt::ShiftModifier}))
QV_HOTKEY(pinnedWindow, "pinnedWindow", (Shortcut{Qt::Key_Semicolon, Qt::MetaModifier | Qt::ShiftModifier}))
QV_HOTKEY(copyStackPasteAllOneByOne, "copyStackPasteAllOneByOne", std::nullopt)
QV_HOTKEY(copyStackPasteAllWithMerge, "copyStackPasteAllWithMerge", std::nullopt)
QV_HOTKEY(copyStackClear, "copyStackClear", std::nullopt)
// The copy stack catches the desktop's own paste key.
QV_HOTKEY(copyStackPasteNext, "copyStackPasteNext", (Shortcut{Qt::Key_V, Qt::ControlModifier}))

#undef QV_HOTKEY

QList<const HotKeyName *> all()
{
    return {&popup(),          &copyStackQuote(), &copyAndSplit(),   &pinnedWindow(), &copyStackPasteAllOneByOne(),
            &copyStackPasteAllWithMerge(), &copyStackClear(), &copyStackPasteNext()};
}

// Each call builds a fresh name, which is harmless as there is no default to apply. Identifier
// "ab" is stored under "KeyboardShortcuts_shortcuts_list_ab"; a missing identifier and an empty
// one share the same key.
HotKeyName listShortcutName(const std::optional<QString> &persistentId)
{
    return HotKeyName(QStringLiteral("shortcuts_list_") + persistentId.value_or(QString()));
}

HotKeyName pinListShortcutName(const std::optional<QString> &persistentId)
{
    return HotKeyName(QStringLiteral("shortcuts_for_pin_list_") + persistentId.value_or(QString()));
}

} // namespace HotKeyNames

} // namespace qv
