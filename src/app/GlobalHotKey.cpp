#include "app/GlobalHotKey.h"

#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "viewkit/OpenMenus.h"

namespace qv {

namespace {

void call(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace

const QStringList &GlobalHotKey::copyStackKeys()
{
    static const QStringList names{QStringLiteral("copyStackPasteAllWithMerge"), QStringLiteral("copyStackPasteAllOneByOne"),
                                   QStringLiteral("copyStackClear"), QStringLiteral("copyStackPasteNext")};
    return names;
}

GlobalHotKey::GlobalHotKey(HotKeyGrabber &grabber, UserDefaults &defaults, Actions actions, QObject *parent)
    : QObject(parent), grabber_(grabber), defaults_(defaults), actions_(std::move(actions))
{
    // The copy stack's paste key is the paste key itself: in the quick menu's search it
    // pastes there.
    grabber_.setLeftToOwnWindows({QStringLiteral("copyStackPasteNext")});
    // The quick menu takes what is typed from its hot key on, into its search: those keys
    // wait for it rather than fall to the program below while it comes.
    grabber_.setKeysWaitForPress(QStringLiteral("popup"), true);
    connect(&grabber_, &HotKeyGrabber::activated, this, &GlobalHotKey::onActivated);
    connect(&grabber_, &HotKeyGrabber::grabFailed, this, [this](const QString &name, HotKeyStatus status) {
        if (!unavailable_.contains(name))
            unavailable_ << name;
        printTrace(QStringLiteral("[HotKey] ") + name + QStringLiteral(" not active: ") + QString::fromLatin1(hotKeyStatusName(status)));
        emit hotKeyUnavailable(name, status);
    });
}

void GlobalHotKey::bind(const QString &name, HotKeyEvent event, std::function<void()> action)
{
    bindings_.insert(name, Binding{event, std::move(action)});
}

void GlobalHotKey::registerAll()
{
    grabber_.unregisterAll();
    bindings_.clear();
    unavailable_.clear();

    const Actions &a = actions_;
    auto stackOpen = [this] { return actions_.isCopyStackClosed && !actions_.isCopyStackClosed(); };
    bind(QStringLiteral("popup"), HotKeyEvent::KeyDown, [this] { call(actions_.togglePopup); });
    bind(QStringLiteral("copyStackQuote"), HotKeyEvent::KeyDown, [this] {
        printTrace(QStringLiteral("onKeyDown copyStack"));
        call(actions_.toggleCopyStack);
    });
    // The paste-all keys paste on release: while the key is down its grab holds the
    // keyboard, and the paste keys they type would come back to this program.
    bind(QStringLiteral("copyStackPasteAllWithMerge"), HotKeyEvent::KeyUp, [this, stackOpen] {
        printTrace(QStringLiteral("copyStackPasteAllWithMerge"));
        if (stackOpen())
            call(actions_.copyStackPasteAllWithMerge);
    });
    bind(QStringLiteral("copyStackPasteAllOneByOne"), HotKeyEvent::KeyUp, [this, stackOpen] {
        printTrace(QStringLiteral("copyStackPasteAllOneByOne"));
        if (stackOpen())
            call(actions_.copyStackPasteAllOneByOne);
    });
    bind(QStringLiteral("copyStackClear"), HotKeyEvent::KeyDown, [this] {
        printTrace(QStringLiteral("copyStackClear"));
        call(actions_.copyStackClear);
    });
    bind(QStringLiteral("copyStackPasteNext"), HotKeyEvent::KeyUp, [this] {
        printTrace(QStringLiteral("[CopyStack] carbon hotkey observed Cmd+V"));
        call(actions_.copyStackPasteNext);
    });
    bind(QStringLiteral("copyAndSplit"), HotKeyEvent::KeyUp, [this] { call(actions_.copyAndSplit); });
    bind(QStringLiteral("pinnedWindow"), HotKeyEvent::KeyUp, [this] {
        printTrace(QStringLiteral("onKeyDown pinnedWindow"));
        call(actions_.togglePinnedWindow);
    });

    // The copy stack's keys keep their handlers but hold their combinations only while
    // the copy stack wants them (the paste-next default is the paste key itself): a
    // registration while it is open leaves its keys working.
    grabber_.setEnabled(copyStackKeys().mid(0, 3), stackOpen());
    grabber_.setEnabled(copyStackKeys().mid(3, 1), stackOpen() && a.copyStackHoldsPasteNext && a.copyStackHoldsPasteNext());

    for (const HotKeyName *name : HotKeyNames::all()) {
        name->touch(defaults_);
        if (const std::optional<Shortcut> s = name->shortcut(defaults_))
            grabber_.registerHotKey(name->name(), KeyCombination(s->key, s->modifiers));
    }

    const QStringList lists = a.visibleListIds ? a.visibleListIds() : QStringList();
    for (const QString &id : lists) {
        // A list without an identifier would share the bare name with every other one.
        if (id.isEmpty())
            continue;
        const HotKeyName listName = HotKeyNames::listShortcutName(id);
        grabber_.setKeysWaitForPress(listName.name(), true);
        bind(listName.name(), HotKeyEvent::KeyDown, [this, id] {
            if (actions_.showListInQuickMenu)
                actions_.showListInQuickMenu(id);
        });
        if (const std::optional<Shortcut> s = listName.shortcut(defaults_))
            grabber_.registerHotKey(listName.name(), KeyCombination(s->key, s->modifiers));
        const HotKeyName pinName = HotKeyNames::pinListShortcutName(id);
        bind(pinName.name(), HotKeyEvent::KeyDown, [this, id] {
            if (actions_.showListInPinnedWindow)
                actions_.showListInPinnedWindow(id);
        });
        if (const std::optional<Shortcut> s = pinName.shortcut(defaults_))
            grabber_.registerHotKey(pinName.name(), KeyCombination(s->key, s->modifiers));
    }
}

QString GlobalHotKey::describeUnavailable() const
{
    QStringList parts;
    for (const QString &name : unavailable_) {
        QString key = QStringLiteral("hotkey_title_list");
        if (name == QLatin1String("popup"))
            key = QStringLiteral("open_quickmenu");
        else if (name == QLatin1String("pinnedWindow"))
            key = QStringLiteral("pinned_window");
        else if (name == QLatin1String("copyStackQuote") || copyStackKeys().contains(name))
            key = QStringLiteral("open_copystack");
        else if (name == QLatin1String("copyAndSplit"))
            key = QStringLiteral("hotkey_title_copy_and_split");
        const std::optional<KeyCombination> combo = grabber_.combination(name);
        const QString title = Localization::localized(key);
        parts << (combo ? combo->toDisplayText() + QStringLiteral(" (") + title + QLatin1Char(')') : title);
    }
    return parts.join(QStringLiteral(", "));
}

HotKeyStatus GlobalHotKey::updateShortcut(const QString &name)
{
    std::optional<Shortcut> shortcut;
    bool known = false;
    for (const HotKeyName *n : HotKeyNames::all()) {
        if (n->name() == name) {
            shortcut = n->shortcut(defaults_);
            known = true;
        }
    }
    if (!known && bindings_.contains(name)) {
        shortcut = HotKeyName(name).shortcut(defaults_);
        known = true;
    }
    if (!known)
        return HotKeyStatus::NotRegistered;
    unavailable_.removeAll(name);
    if (!shortcut) {
        grabber_.unregisterHotKey(name);
        return HotKeyStatus::NotRegistered;
    }
    // A copy-stack key recorded again (or after it was removed) stays released while the
    // stack is closed, like at start.
    if (copyStackKeys().contains(name) && (!actions_.isCopyStackClosed || actions_.isCopyStackClosed()))
        grabber_.setEnabled(name, false);
    const HotKeyStatus status = grabber_.registerHotKey(name, KeyCombination(shortcut->key, shortcut->modifiers));
    if (status != HotKeyStatus::Active && status != HotKeyStatus::Disabled && !unavailable_.contains(name))
        unavailable_ << name;
    return status;
}

void GlobalHotKey::onActivated(const QString &name, HotKeyEvent event)
{
    const auto it = bindings_.constFind(name);
    if (it == bindings_.constEnd() || it->event != event)
        return;
    printTrace(QStringLiteral("[HotKey] ") + name + (event == HotKeyEvent::KeyDown ? QStringLiteral(" down") : QStringLiteral(" up")));
    emit triggered(name, event);
    // A menu of the program still open (a card's menu with its submenus, the tray's) would
    // float over whatever the hot key changes and act on what it was opened for, and it
    // would have every key: it goes first.
    closeOpenMenus();
    call(it->action);
}

} // namespace qv
