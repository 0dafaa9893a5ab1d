/*
 * Declares the application's settings as typed constants, each pairing a stored name with a
 * default, and gathers references to them in all(). Being inline, each key is one object shared by
 * every source file that includes the header. Code reads a setting through its constant, so the
 * value's type is fixed here and not at the place of use. A new key has to be entered twice, once
 * as a declaration and once in all(), because nothing in the language ties the two together.
 */
#pragma once

#include "foundation/SettingsKey.h"

#include <tuple>

// The typed settings keys. Each is declared once here and read everywhere through
// its declaration; its default joins the registration domain on first touch.
namespace qv::Defaults {

// Sounds and text recognition
inline const SettingsKey<bool> playSounds{"playSounds", true};
// The name in quotes is separate from the C++ identifier. Renaming the constant leaves the stored
// name alone, while editing the string makes it a different setting.
inline const SettingsKey<QString> soundsSelection{"soundsSelection", QStringLiteral("copy")};
inline const SettingsKey<bool> ocrEnabled{"ocrEnabled", true};
inline const SettingsKey<QString> ocrPrimaryLanguage{"ocrPrimaryLanguage", QStringLiteral("en-US")};
// The type is given explicitly because a bare 3 is an int; integer settings here are all qint64.
inline const SettingsKey<qint64> ocrRevision{"ocrRevision", 3};

// Copy stack
inline const SettingsKey<PasteStackOrder> pasteStackOrder{"pasteStackOrder", PasteStackOrder::queue};
inline const SettingsKey<PostActionType> postAction{"postAction", PostActionType::none};
// Independent of postAction: setting one does not touch the other, so this text may be empty
// whatever action is chosen.
inline const SettingsKey<QString> postActionText{"postActionText", QString()};
inline const SettingsKey<bool> removeAfterPaste{"removeAfterPaste", false};
inline const SettingsKey<bool> autoMoveToFocusingScreen{"autoMoveToFocusingScreen", false};

// Ignore rules
inline const SettingsKey<QStringList> ignoredApps{"ignoredApps", QStringList()};
// Differs from ignoredApps by a few letters and has the same type, so the compiler cannot notice
// if the two are swapped.
inline const SettingsKey<QStringList> ignoreListedApps{"ignoreListedApps", QStringList()};
inline const SettingsKey<QStringList> ignoredPasteTypes{"ignoredPasteTypes", QStringList()};

// Storage and sync
inline const SettingsKey<bool> storageUnlimited{"storageUnlimited", true};
// The default is negative, so the type has to stay signed, and code that uses the value as a count
// must deal with -1 before calculating with it. The same holds for autoClearTime.
inline const SettingsKey<qint64> historySize{"historySize", -1};
inline const SettingsKey<qint64> autoClearTime{"autoClearTime", -1};
inline const SettingsKey<bool> clearFavorites{"clearFavorites", false};
inline const SettingsKey<bool> clearWithAlias{"clearWithAlias", false};
inline const SettingsKey<bool> isCloudSyncEnabled{"isCloudSyncEnabled", true};

// Quick menu
inline const SettingsKey<QString> popupPosition{"popupPosition", QStringLiteral("auto")};
inline const SettingsKey<QString> textFallbackPosition{"textFallbackPosition", QStringLiteral("cursor")};
inline const SettingsKey<bool> quickMenuPreviewOnHover{"quickMenuPreviewOnHover", true};
// Kept apart from the switch above it, so turning the preview off does not lose the chosen delay.
inline const SettingsKey<qint64> quickMenuPreviewOnHoverDelay{"quickMenuPreviewOnHoverDelay", 1000};
inline const SettingsKey<bool> quickMenuAlwaysExpand{"quickMenuAlwaysExpand", true};
inline const SettingsKey<bool> quickMenuAutoPaste{"quickMenuAutoPaste", true};
inline const SettingsKey<bool> quickMenuOptionShowWhenHovered{"quickMenuOptionShowWhenHovered", false};
inline const SettingsKey<bool> quickMenuOptionShowWhenCmdDown{"quickMenuOptionShowWhenCmdDown", false};
inline const SettingsKey<bool> quickMenuOptionShowShortcut{"quickMenuOptionShowShortcut", false};
inline const SettingsKey<bool> quickMenuMoveToTop{"quickMenuMoveToTop", true};
inline const SettingsKey<bool> quickMenuAlwaysShowFooter{"quickMenuAlwaysShowFooter", false};
inline const SettingsKey<bool> quickMenuAlwaysShowApplicationIcon{"quickMenuAlwaysShowApplicationIcon", false};
inline const SettingsKey<qint64> quickMenuMaxLines{"quickMenuMaxLines", 1};
inline const SettingsKey<bool> quickMenuLongPressShowMenu{"quickMenuLongPressShowMenu", false};
// Like the hover delay, a value of its own beside its switch; the switch is off by default while
// the delay already has a usable number.
inline const SettingsKey<qint64> quickMenuLongPressShowMenuDelay{"quickMenuLongPressShowMenuDelay", 500};
inline const SettingsKey<bool> quickMenuDisableAllAnimations{"quickMenuDisableAllAnimations", false};
inline const SettingsKey<bool> quickMenuAlwaysShowLists{"quickMenuAlwaysShowLists", true};

// Pinned window
inline const SettingsKey<bool> pinAlwaysFront{"pinAlwaysFront", true};
inline const SettingsKey<bool> pinnedViewShowLists{"pinnedViewShowLists", true};
// A second setting beside autoMoveToFocusingScreen, with the same type and default, so mixing them
// up compiles and shows no difference until one is changed.
inline const SettingsKey<bool> pinAutoMoveToFocusingScreen{"pinAutoMoveToFocusingScreen", false};
// The default is a single line feed character, not a backslash followed by an "n".
inline const SettingsKey<QString> clipboardSeparator{"clipboardSeparator", QStringLiteral("\n")};
inline const SettingsKey<bool> clipboardReverse{"clipboardReverse", false};
inline const SettingsKey<bool> pinAlwaysShowApplicationIcon{"pinAlwaysShowApplicationIcon", false};
// Separate from quickMenuMaxLines, whose default is 1; changing one limit leaves the other as it
// was.
inline const SettingsKey<qint64> pinMaxLines{"pinMaxLines", 2};
inline const SettingsKey<bool> includeTimestampInPaste{"includeTimestampInPaste", false};
inline const SettingsKey<bool> includeAliasInPaste{"includeAliasInPaste", false};

// General
inline const SettingsKey<Appearance> appearance{"appearance", Appearance::automatic};
inline const SettingsKey<bool> betaUpdates{"betaUpdates", false};

// Every key above, for code that treats all settings alike (tests, a reset).
inline auto all()
{
    // std::tie builds a tuple of references, so no key is copied and the result refers to the
    // constants above. The element types differ, so callers go through it with std::apply or a
    // generic lambda, not a plain loop. A key left out here still works by itself but is passed
    // over by code that handles all settings.
    return std::tie(playSounds,
                    soundsSelection,
                    ocrEnabled,
                    ocrPrimaryLanguage,
                    ocrRevision,
                    pasteStackOrder,
                    postAction,
                    postActionText,
                    removeAfterPaste,
                    autoMoveToFocusingScreen,
                    ignoredApps,
                    ignoreListedApps,
                    ignoredPasteTypes,
                    storageUnlimited,
                    historySize,
                    autoClearTime,
                    clearFavorites,
                    clearWithAlias,
                    isCloudSyncEnabled,
                    popupPosition,
                    textFallbackPosition,
                    quickMenuPreviewOnHover,
                    quickMenuPreviewOnHoverDelay,
                    quickMenuAlwaysExpand,
                    quickMenuAutoPaste,
                    quickMenuOptionShowWhenHovered,
                    quickMenuOptionShowWhenCmdDown,
                    quickMenuOptionShowShortcut,
                    quickMenuMoveToTop,
                    quickMenuAlwaysShowFooter,
                    quickMenuAlwaysShowApplicationIcon,
                    quickMenuMaxLines,
                    quickMenuLongPressShowMenu,
                    quickMenuLongPressShowMenuDelay,
                    quickMenuDisableAllAnimations,
                    quickMenuAlwaysShowLists,
                    pinAlwaysFront,
                    pinnedViewShowLists,
                    pinAutoMoveToFocusingScreen,
                    clipboardSeparator,
                    clipboardReverse,
                    pinAlwaysShowApplicationIcon,
                    pinMaxLines,
                    includeTimestampInPaste,
                    includeAliasInPaste,
                    appearance,
                    betaUpdates);
}

} // namespace qv::Defaults
