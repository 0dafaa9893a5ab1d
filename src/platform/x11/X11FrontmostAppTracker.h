#pragma once

#include "platform/DesktopEntryIndex.h"
#include "platform/FrontmostAppTracker.h"

#include <QAbstractNativeEventFilter>

struct xcb_connection_t;

namespace qv {

// The frontmost application on X11: the window manager's _NET_ACTIVE_WINDOW on the
// root window, watched through PropertyNotify events on Qt's own connection (the
// property-change mask is added to the root window's mask that Qt already selected).
// A window's program is found from _NET_WM_PID and WM_CLASS through DesktopEntryIndex.
class X11FrontmostAppTracker : public FrontmostAppTracker, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `dataDirs` as for DesktopEntryIndex (empty = the XDG data folders).
    explicit X11FrontmostAppTracker(QStringList dataDirs = {}, QObject *parent = nullptr);
    ~X11FrontmostAppTracker() override;

    std::optional<RunningApplication> frontmostApplication() const override { return frontmost_; }
    QString applicationName(const QString &bundleIdentifier) const override;
    QIcon applicationIcon(const QString &bundleIdentifier) const override;

    // The program of a window (for the window the user works in, and for tests).
    RunningApplication applicationForWindow(uint32_t window);

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void activeWindowChanged();
    uint32_t activeWindow();
    uint32_t atom(const char *name);

    DesktopEntryIndex index_;
    xcb_connection_t *conn_ = nullptr;
    uint32_t root_ = 0;
    uint32_t activeAtom_ = 0;
    uint32_t lastWindow_ = 0;
    std::optional<RunningApplication> frontmost_;
};

} // namespace qv
