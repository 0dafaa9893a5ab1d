#pragma once

#include "platform/FrontmostAppTracker.h"

#include <QHash>

namespace qvtest {

// A frontmost application that the test sets; activate() plays the user switching.
class FakeFrontmostAppTracker : public qv::FrontmostAppTracker {
    Q_OBJECT
public:
    using qv::FrontmostAppTracker::FrontmostAppTracker;

    std::optional<qv::RunningApplication> frontmostApplication() const override { return frontmost_; }
    QString applicationName(const QString &bundleIdentifier) const override
    {
        return names_.value(bundleIdentifier, bundleIdentifier);
    }
    QIcon applicationIcon(const QString &) const override { return {}; }

    // Makes `bundleIdentifier` frontmost and announces it.
    void activate(const QString &bundleIdentifier, const QString &name = {})
    {
        qv::RunningApplication app;
        app.bundleIdentifier = bundleIdentifier;
        app.name = name.isEmpty() ? bundleIdentifier : name;
        if (!name.isEmpty())
            names_.insert(bundleIdentifier, name);
        frontmost_ = app;
        ++activations_;
        emit applicationActivated(app);
    }
    // A window whose program is unknown (no bundle identifier) becomes active.
    void activateUnknown()
    {
        frontmost_ = qv::RunningApplication{};
        ++activations_;
        emit applicationActivated(*frontmost_);
    }
    void clear() { frontmost_.reset(); }
    int activations() const { return activations_; }

private:
    std::optional<qv::RunningApplication> frontmost_;
    QHash<QString, QString> names_;
    int activations_ = 0;
};

} // namespace qvtest
