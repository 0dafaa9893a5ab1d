#pragma once

#include "platform/RunningApplication.h"

#include <QObject>

#include <optional>

namespace qv {

// Follows the application the user is working in (the active window's program) and
// answers an application's name and icon by bundle identifier.
//
// The moment of "no active window" that window managers report between two windows
// is not an activation: frontmostApplication() keeps the last application then.
class FrontmostAppTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FrontmostAppTracker() override = default;

    // The program of the active window; nullopt before any window was active.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // The display name of the application with this bundle identifier (the desktop
    // file's Name); the identifier itself when nothing better is known.
    virtual QString applicationName(const QString &bundleIdentifier) const = 0;
    // Its icon (the desktop file's Icon through the icon theme); null when none.
    virtual QIcon applicationIcon(const QString &bundleIdentifier) const = 0;

signals:
    // Another window became active; `app` is its program (possibly the same program
    // as before, or this program itself: callers filter what they do not want).
    void applicationActivated(const qv::RunningApplication &app);
};

} // namespace qv
