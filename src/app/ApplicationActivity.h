#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWindow;

namespace qv {

// Tells when the program becomes the active one and when it stops being it: active as
// soon as one of its windows that the window manager activates takes the keyboard focus
// (a popup, or an unmanaged panel that holds the keyboard for a moment like the quick
// menu, activates nothing, as such panels never make a program active); inactive when
// the focus goes to another program or the last of its windows that had the focus is
// hidden (a window closed with the focus still inside). Each change is reported once: a
// move of the focus from one of our windows to another is no change.
//
// The shell passes these on to the sync orchestrator's app-active wake and its resign call.
//
//   ApplicationActivity activity;
//   connect(&activity, &ApplicationActivity::becameActive, ...);
class ApplicationActivity : public QObject {
    Q_OBJECT
public:
    explicit ApplicationActivity(QObject *parent = nullptr);

    bool isActive() const { return active_; }
    // Whether a window taking the focus makes the program active.
    static bool activates(const QWindow &window);

signals:
    void becameActive();
    void willResignActive();

private:
    void setActive(bool active);
    void focusMovedTo(QWindow *window);
    void windowVisibilityChanged();

    bool active_ = false;
    // Our windows that have had the focus, while they exist.
    QList<QPointer<QWindow>> focused_;
};

} // namespace qv
