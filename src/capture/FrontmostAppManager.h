#pragma once

#include "platform/RunningApplication.h"

#include <QObject>
#include <QString>

namespace qv {

class FrontmostAppTracker;

// Publishes the bundle identifier of the application the user works in, never this
// program itself: while one of the program's own windows is active, activeApp keeps
// the application that was active before. Windows that filter the history by the
// current application observe activeAppChanged.
class FrontmostAppManager : public QObject {
    Q_OBJECT
public:
    explicit FrontmostAppManager(FrontmostAppTracker &tracker, QString ownBundleIdentifier = {}, QObject *parent = nullptr);

    // The start-up wiring: checkActiveApp() once, then every activation.
    void start();

    QString activeApp() const { return activeApp_; }

    // Reads the frontmost application afresh; an application without a bundle
    // identifier, or this program, leaves activeApp as it is. Observers are told even
    // when the value did not change.
    void checkActiveApp();
    // An activation reported by the tracker.
    void activeAppDidChange(const qv::RunningApplication &app);

signals:
    void activeAppChanged(const QString &activeApp);

private:
    FrontmostAppTracker &tracker_;
    QString own_;
    QString activeApp_;
    bool started_ = false;
};

} // namespace qv
