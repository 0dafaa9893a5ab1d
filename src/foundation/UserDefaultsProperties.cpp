/*
 * Turns typed getters and setters into reads and writes of names in the UserDefaults store the
 * object was made on. A getter takes the stored value or the registered default and, when neither
 * fits its type, gives a fixed value that is not itself stored. A setter goes through set(), whose
 * changed signal is what observe() filters by name. No setting is cached here, so a getter sees a
 * write as soon as the store does. The launch argument for UI tests diverts the status-bar switch
 * to a second name, which the getter, setter, observer and registration each take into account.
 */
#include "foundation/UserDefaultsProperties.h"

#include "foundation/SettingsKey.h"
#include "foundation/Trace.h"

#include <algorithm>

namespace qv {

namespace {

const QString kShowInStatusBar = QStringLiteral("showInStatusBar");
const QString kShowInStatusBarUITests = QStringLiteral("showInStatusBarUITests");
const QString kUITesting = QStringLiteral("ui-testing");

// The arguments are looked up on each call, so a later setLaunchArguments() takes effect at once.
// The match is on the whole argument: "--ui-testing" would not count.
bool uiTesting()
{
    return UserDefaults::launchArguments().contains(kUITesting);
}

// A QSet has no fixed iteration order, so sorting makes equal sets give the same stored list:
// {"b", "a"} is written as "a", "b".
QStringList sortedList(const QSet<QString> &set)
{
    QStringList out(set.begin(), set.end());
    out.sort();
    return out;
}

} // namespace

const QStringList &UserDefaultsProperties::observableNames()
{
    // Built on the first call and kept for the process. It copies kShowInStatusBar, so that first
    // call must come after this file's constants have been initialised.
    static const QStringList names{
        QStringLiteral("enabledPasteboardTypes"),  QStringLiteral("hideFooter"),
        QStringLiteral("hideSearch"),              QStringLiteral("hideTitle"),
        QStringLiteral("ignoreEvents"),            QStringLiteral("imageMaxHeight"),
        QStringLiteral("maxMenuItemLength"),       QStringLiteral("menuIcon"),
        QStringLiteral("pasteByDefault"),          QStringLiteral("pinTo"),
        QStringLiteral("removeFormattingByDefault"), kShowInStatusBar,
        QStringLiteral("showRecentCopyInMenuBar"), QStringLiteral("sortBy"),
        QStringLiteral("showOnlyCurrentApp"),      QStringLiteral("showSearch"),
        QStringLiteral("previewWhenHover"),        QStringLiteral("useSystemAccentColor"),
        QStringLiteral("allApplications"),         QStringLiteral("quickMenuAlwaysExpand"),
        QStringLiteral("quickMenuAutoPaste"),      QStringLiteral("quickMenuOptionShowShortcut"),
        QStringLiteral("quickMenuOptionShowWhenHovered"), QStringLiteral("quickMenuPreviewOnHover"),
    };
    return names;
}

QMetaObject::Connection UserDefaultsProperties::observe(const QString &name, QObject *context,
                                                        std::function<void()> f) const
{
    // Having a getter is not enough: "ignoredApps" can be read here, yet observing it gives the
    // invalid connection.
    if (!observableNames().contains(name))
        return {};
    // Under "ui-testing" the status-bar switch is written under its other name.
    QStringList watched{name};
    if (name == kShowInStatusBar)
        watched << kShowInStatusBarUITests;
    // The lambda holds its own copies of the names and of f, so the connection outlives this
    // object; it ends with the store or with context. f runs in context's thread and gets no
    // value, so it has to read the setting again.
    return QObject::connect(&d_, &UserDefaults::changed, context,
                            [watched, f = std::move(f)](const QString &changed) {
                                if (watched.contains(changed))
                                    f();
                            });
}

// Unlike boolValue(), this can tell an absent value from false: with fallback true, a stored false
// still gives false, and only a missing or non-Boolean value gives true.
bool UserDefaultsProperties::boolOr(const QString &name, bool fallback) const
{
    bool ok = false;
    const bool v = variantToBool(d_.object(name), &ok);
    return ok ? v : fallback;
}

QString UserDefaultsProperties::textOr(const QString &name, const QString &fallback) const
{
    // The type is checked, not converted: a stored number gives the fallback rather than its
    // digits. An empty string is still a string and is returned as it is, so pinTo can read as
    // empty instead of "top".
    const QVariant v = d_.object(name);
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

// One malformed element drops only itself: dropping the whole list would, for the
// ignore lists, let copies from ignored applications into the history.
QStringList UserDefaultsProperties::stringList(const QString &name) const
{
    // A caller cannot tell a value that fromStored rejects from a stored empty list; both give an
    // empty list.
    return SettingsTraits<QStringList>::fromStored(d_.object(name)).value_or(QStringList{});
}

// One literal serves both getter and setter, so the two cannot drift apart. It must be a string
// literal, since QStringLiteral builds the string at compile time.
#define QV_BOOL_PROPERTY(getter, setter, stored)                                                            \
    bool UserDefaultsProperties::getter() const { return d_.boolValue(QStringLiteral(stored)); }             \
    void UserDefaultsProperties::setter(bool v) { d_.set(QStringLiteral(stored), v); }

// No range is enforced in either direction: a negative number is stored and read back like any
// other, so limits are up to the caller.
#define QV_INT_PROPERTY(getter, setter, stored)                                                             \
    qint64 UserDefaultsProperties::getter() const { return d_.integerValue(QStringLiteral(stored)); }        \
    void UserDefaultsProperties::setter(qint64 v) { d_.set(QStringLiteral(stored), v); }

// The fallback belongs to the getter alone and is not registered, so reading the same name
// straight from UserDefaults does not give it.
#define QV_TEXT_PROPERTY(getter, setter, stored, fallback)                                                  \
    QString UserDefaultsProperties::getter() const { return textOr(QStringLiteral(stored), QStringLiteral(fallback)); } \
    void UserDefaultsProperties::setter(const QString &v) { d_.set(QStringLiteral(stored), v); }

// A Boolean read that gives its own value when nothing Boolean is stored.
#define QV_BOOL_OR_PROPERTY(getter, setter, stored, fallback)                                               \
    bool UserDefaultsProperties::getter() const { return boolOr(QStringLiteral(stored), fallback); }         \
    void UserDefaultsProperties::setter(bool v) { d_.set(QStringLiteral(stored), v); }

// The integer settings have no fallback of their own and depend on registration. With nothing
// stored, maxMenuItemLength reads 0 until a default is registered, and 50 once
// registerStatusBarDefaults() has run.
QV_BOOL_PROPERTY(hideFooter, setHideFooter, "hideFooter")
QV_BOOL_PROPERTY(hideSearch, setHideSearch, "hideSearch")
QV_BOOL_PROPERTY(hideTitle, setHideTitle, "hideTitle")
QV_BOOL_PROPERTY(ignoreEvents, setIgnoreEvents, "ignoreEvents")
QV_INT_PROPERTY(imageMaxHeight, setImageMaxHeight, "imageMaxHeight")
QV_INT_PROPERTY(maxMenuItemLength, setMaxMenuItemLength, "maxMenuItemLength")
QV_TEXT_PROPERTY(menuIcon, setMenuIcon, "menuIcon", "quendle")
QV_BOOL_PROPERTY(pasteByDefault, setPasteByDefault, "pasteByDefault")
QV_TEXT_PROPERTY(pinTo, setPinTo, "pinTo", "top")
QV_BOOL_PROPERTY(removeFormattingByDefault, setRemoveFormattingByDefault, "removeFormattingByDefault")
QV_BOOL_PROPERTY(showRecentCopyInMenuBar, setShowRecentCopyInMenuBar, "showRecentCopyInMenuBar")
QV_TEXT_PROPERTY(sortBy, setSortBy, "sortBy", "lastCopiedAt")
QV_BOOL_PROPERTY(showOnlyCurrentApp, setShowOnlyCurrentApp, "showOnlyCurrentApp")
QV_BOOL_PROPERTY(showSearch, setShowSearch, "showSearch")
QV_BOOL_PROPERTY(previewWhenHover, setPreviewWhenHover, "previewWhenHover")
QV_BOOL_PROPERTY(useSystemAccentColor, setUseSystemAccentColor, "useSystemAccentColor")
QV_BOOL_PROPERTY(quickMenuAlwaysExpand, setQuickMenuAlwaysExpand, "quickMenuAlwaysExpand")
QV_BOOL_OR_PROPERTY(quickMenuAutoPaste, setQuickMenuAutoPaste, "quickMenuAutoPaste", true)
QV_BOOL_OR_PROPERTY(quickMenuOptionShowShortcut, setQuickMenuOptionShowShortcut, "quickMenuOptionShowShortcut", false)
QV_BOOL_OR_PROPERTY(quickMenuOptionShowWhenHovered, setQuickMenuOptionShowWhenHovered,
                    "quickMenuOptionShowWhenHovered", false)
QV_BOOL_OR_PROPERTY(quickMenuPreviewOnHover, setQuickMenuPreviewOnHover, "quickMenuPreviewOnHover", true)

QV_BOOL_PROPERTY(ignoreAllAppsExceptListed, setIgnoreAllAppsExceptListed, "ignoreAllAppsExceptListed")
QV_BOOL_PROPERTY(avoidTakingFocus, setAvoidTakingFocus, "avoidTakingFocus")
QV_BOOL_PROPERTY(clearOnQuit, setClearOnQuit, "clearOnQuit")
QV_BOOL_PROPERTY(clearSystemClipboard, setClearSystemClipboard, "clearSystemClipboard")
QV_BOOL_PROPERTY(suppressClearAlert, setSuppressClearAlert, "suppressClearAlert")
QV_INT_PROPERTY(maxMenuItems, setMaxMenuItems, "maxMenuItems")
QV_INT_PROPERTY(previewDelay, setPreviewDelay, "previewDelay")
QV_TEXT_PROPERTY(popupPosition, setPopupPosition, "popupPosition", "auto")
QV_INT_PROPERTY(popupScreen, setPopupScreen, "popupScreen")
QV_TEXT_PROPERTY(searchMode, setSearchMode, "searchMode", "exact")

#undef QV_BOOL_PROPERTY
#undef QV_INT_PROPERTY
#undef QV_TEXT_PROPERTY
#undef QV_BOOL_OR_PROPERTY

QSet<QString> UserDefaultsProperties::enabledPasteboardTypes() const
{
    // The list needs a name because both iterators must come from the same object. Duplicates in
    // the stored list collapse in the set.
    const QStringList l = stringList(QStringLiteral("enabledPasteboardTypes"));
    return QSet<QString>(l.begin(), l.end());
}

void UserDefaultsProperties::setEnabledPasteboardTypes(const QSet<QString> &v)
{
    d_.set(QStringLiteral("enabledPasteboardTypes"), sortedList(v));
}

QSet<QString> UserDefaultsProperties::ignoredPasteboardTypes() const
{
    const QStringList l = stringList(QStringLiteral("ignoredPasteboardTypes"));
    return QSet<QString>(l.begin(), l.end());
}

void UserDefaultsProperties::setIgnoredPasteboardTypes(const QSet<QString> &v)
{
    d_.set(QStringLiteral("ignoredPasteboardTypes"), sortedList(v));
}

QStringList UserDefaultsProperties::ignoredApps() const
{
    return stringList(QStringLiteral("ignoredApps"));
}

// The list is written as given, with order and duplicates kept, unlike the pasteboard types, which
// pass through a set and are sorted.
void UserDefaultsProperties::setIgnoredApps(const QStringList &v)
{
    d_.set(QStringLiteral("ignoredApps"), v);
}

QStringList UserDefaultsProperties::allApplications() const
{
    return stringList(QStringLiteral("allApplications"));
}

void UserDefaultsProperties::setAllApplications(const QStringList &v)
{
    d_.set(QStringLiteral("allApplications"), v);
}

bool UserDefaultsProperties::showInStatusBar() const
{
    // Under test the stored value is not consulted, so the getter stays true even after
    // setShowInStatusBar(false).
    if (uiTesting())
        return true;
    return d_.boolValue(kShowInStatusBar);
}

void UserDefaultsProperties::setShowInStatusBar(bool v)
{
    // A test run writes only the second name and leaves the user's own switch untouched; observers
    // of "showInStatusBar" are still called, since observe() watches both.
    d_.set(uiTesting() ? kShowInStatusBarUITests : kShowInStatusBar, v);
}

double UserDefaultsProperties::splitNextEvent() const
{
    return d_.doubleValue(QStringLiteral("splitNextEvent"));
}

void UserDefaultsProperties::setSplitNextEvent(double v)
{
    d_.set(QStringLiteral("splitNextEvent"), v);
}

// A flag that is not a Boolean drops only itself: dropping every flag would run
// all dated migrations again.
QMap<QString, bool> UserDefaultsProperties::migrations() const
{
    QMap<QString, bool> out;
    const QVariant v = d_.object(QStringLiteral("migrations"));
    // Both map types are accepted; any other type, or an absent value, counts as no flags.
    if (v.typeId() != QMetaType::QVariantMap && v.typeId() != QMetaType::QVariantHash)
        return out;
    const QVariantMap map = v.toMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value().typeId() == QMetaType::Bool)
            out.insert(it.key(), it.value().toBool());
    return out;
}

// Replaces the whole stored map. To add a flag, start from migrations(): writing {"b": true} over
// {"a": true} loses "a".
void UserDefaultsProperties::setMigrations(const QMap<QString, bool> &v)
{
    // The flags are copied into a QVariantMap because migrations() recognises only the variant map
    // types, not a QMap of bool.
    QVariantMap map;
    for (auto it = v.begin(); it != v.end(); ++it)
        map.insert(it.key(), it.value());
    d_.set(QStringLiteral("migrations"), map);
}

PinnedItemFilter UserDefaultsProperties::pinnedFilter() const
{
    const QString stored = textOr(QStringLiteral("pinnedFilter"), QString());
    // An id that filterFromId does not recognise reads as the all() filter; the stored text stays
    // unchanged until the next set.
    return PinnedForms::filterFromId(stored).value_or(PinnedItemFilter::all());
}

void UserDefaultsProperties::setPinnedFilter(const PinnedItemFilter &v)
{
    d_.set(QStringLiteral("pinnedFilter"), PinnedForms::filterId(v));
}

PinnedScope UserDefaultsProperties::pinnedScope() const
{
    const QString stored = textOr(QStringLiteral("pinnedScope"), QString());
    // Traced before parsing, so the trace shows the raw stored text even when it is not a valid
    // scope and all() is returned.
    printTrace(QStringLiteral("generate scope ") + stored);
    return PinnedForms::generateScope(stored).value_or(PinnedScope::all());
}

void UserDefaultsProperties::setPinnedScope(const PinnedScope &v)
{
    const QString id = PinnedForms::scopeId(v);
    printTrace(QStringLiteral("generate scope set ") + id);
    d_.set(QStringLiteral("pinnedScope"), id);
}

PostActionType UserDefaultsProperties::postAction() const
{
    // Text that matches no enum value reads as none, so callers always get a valid action.
    return fromRawValue<PostActionType>(textOr(QStringLiteral("postAction"), QString())).value_or(PostActionType::none);
}

void UserDefaultsProperties::setPostAction(PostActionType v)
{
    d_.set(QStringLiteral("postAction"), rawValue(v));
}

ListsColors UserDefaultsProperties::customAccentColor() const
{
    // Missing or unknown text gives pink; the fallback lives here and is not registered.
    return fromRawValue<ListsColors>(textOr(QStringLiteral("customAccentColor"), QString())).value_or(ListsColors::pink);
}

void UserDefaultsProperties::setCustomAccentColor(ListsColors v)
{
    d_.set(QStringLiteral("customAccentColor"), rawValue(v));
}

// Registered values live in memory only and yield to stored ones, so a user's choice survives this
// call. Under test the switch's default goes to the second name, and this call then registers none
// for "showInStatusBar".
void registerStatusBarDefaults(UserDefaults &defaults)
{
    const bool testing = UserDefaults::launchArguments().contains(kUITesting);
    defaults.registerDefaults({
        {QStringLiteral("imageMaxHeight"), 40.0},
        {QStringLiteral("maxMenuItems"), 0},
        {QStringLiteral("maxMenuItemLength"), 50},
        {QStringLiteral("previewDelay"), 1500},
        {testing ? kShowInStatusBarUITests : kShowInStatusBar, true},
    });
}

} // namespace qv
