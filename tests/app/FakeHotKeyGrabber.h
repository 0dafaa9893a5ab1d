/*
 * Keeps three tables by name: the combination, the latest status and the names switched off.
 * Registering a name stores its combination and then either marks it disabled or tries to grab it,
 * and enabling it later goes through the same grab. Tests read the tables back through the
 * interface's own queries.
 */
#pragma once

#include "platform/HotKeyGrabber.h"

#include <QHash>
#include <QSet>

// Records registrations; press() plays the X server reporting a key. Combinations in
// `taken` are held by "another program".
class FakeHotKeyGrabber : public qv::HotKeyGrabber {
public:
    // Looked at only during a grab: adding a combination here leaves a name that is already active
    // as it is until it is registered or enabled again.
    QList<qv::KeyCombination> taken;

    qv::HotKeyStatus registerHotKey(const QString &name, const qv::KeyCombination &combo) override
    {
        combos_.insert(name, combo);
        // Counts each call, including those that end up disabled or taken and those that replace a
        // combination.
        ++registrations_;
        // Tested before the grab, so a switched-off name reports Disabled even if its combination
        // is taken, and no grabFailed is sent.
        if (disabled_.contains(name))
            return status_[name] = qv::HotKeyStatus::Disabled;
        return grab(name);
    }
    void unregisterHotKey(const QString &name) override
    {
        // The switched-off mark stays, so the name is still disabled when registered again. Only
        // unregisterAll() forgets it.
        combos_.remove(name);
        status_.remove(name);
    }
    void unregisterAll() override
    {
        combos_.clear();
        status_.clear();
        disabled_.clear();
    }
    using qv::HotKeyGrabber::setEnabled;
    qv::HotKeyStatus setEnabled(const QString &name, bool enabled) override
    {
        if (enabled)
            disabled_.remove(name);
        else
            disabled_.insert(name);
        // The mark set above is kept even for an unregistered name and takes effect once it is
        // registered.
        if (!combos_.contains(name))
            return qv::HotKeyStatus::NotRegistered;
        return enabled ? grab(name) : (status_[name] = qv::HotKeyStatus::Disabled);
    }
    qv::HotKeyStatus status(const QString &name) const override { return status_.value(name, qv::HotKeyStatus::NotRegistered); }
    std::optional<qv::KeyCombination> combination(const QString &name) const override
    {
        if (!combos_.contains(name))
            return std::nullopt;
        return combos_.value(name);
    }
    QStringList registeredNames() const override { return combos_.keys(); }

    // Sends the signal whatever the name's state, even for one that is not registered, so tests
    // can see whether the receiver itself ignores it.
    void press(const QString &name, qv::HotKeyEvent event) { emit activated(name, event); }
    int registrations() const { return registrations_; }

private:
    // Compares with the taken combinations only, not with other registered names, so several names
    // can be active on one combination. A name that fails keeps its combination.
    qv::HotKeyStatus grab(const QString &name)
    {
        if (taken.contains(combos_.value(name))) {
            status_[name] = qv::HotKeyStatus::AlreadyTaken;
            emit grabFailed(name, qv::HotKeyStatus::AlreadyTaken);
            return qv::HotKeyStatus::AlreadyTaken;
        }
        return status_[name] = qv::HotKeyStatus::Active;
    }

    QHash<QString, qv::KeyCombination> combos_;
    QHash<QString, qv::HotKeyStatus> status_;
    QSet<QString> disabled_;
    int registrations_ = 0;
};
