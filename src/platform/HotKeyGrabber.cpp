/*
 * Puts hot key statuses into words and switches a list of names by calling the single-name
 * setEnabled() for each in turn.
 */
#include "platform/HotKeyGrabber.h"

namespace qv {

const char *hotKeyStatusName(HotKeyStatus status)
{
    switch (status) {
    case HotKeyStatus::Active: return "active";
    case HotKeyStatus::Disabled: return "disabled";
    case HotKeyStatus::AlreadyTaken: return "combination held by another program";
    case HotKeyStatus::UnmappableKey: return "no key for it in the keyboard layout";
    case HotKeyStatus::InvalidShortcut: return "invalid shortcut";
    case HotKeyStatus::NoDisplay: return "no X11 display";
    case HotKeyStatus::NotRegistered: return "not registered";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about a status left out above.
    return "unknown";
}

HotKeyStatus HotKeyGrabber::setEnabled(const QStringList &names, bool enabled)
{
    // The first failure is the one worth telling; every name is still handled.
    HotKeyStatus first = enabled ? HotKeyStatus::Active : HotKeyStatus::Disabled;
    bool failed = false;
    for (const QString &name : names) {
        const HotKeyStatus s = setEnabled(name, enabled);
        const bool ok = s == HotKeyStatus::Active || s == HotKeyStatus::Disabled;
        // Results of Active, AlreadyTaken and NoDisplay return AlreadyTaken. An empty list returns
        // the status that was asked for.
        if (!ok && !failed) {
            first = s;
            failed = true;
        }
    }
    return first;
}

} // namespace qv
