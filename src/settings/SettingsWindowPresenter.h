#pragma once

#include "settings/NavigationContext.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsServices.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace qv {

class SettingsView;

// The settings window: a plain top-level window titled "Settings", of a fixed size.
// Closing only hides it (it is never destroyed, and the program keeps running in the
// tray); its position is kept in the settings so that it opens where the user left it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 715;
    static constexpr int height = 545;

    SettingsWindow(const SettingsServices &services, NavigationContext &navigation, SettingsPages &pages);
    SettingsView *view() const { return view_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    const SettingsServices &services_;
    NavigationContext &navigation_;
    SettingsView *view_;
};

// Owns the settings window and its page history for the life of the program. Every
// part of the program opens the window through show(): the tray's Settings…, a
// settings link from any program (through the running instance), the start-up
// permission check, the gear menu. The window is made on the first show and reused;
// a shown window is activated and, when a page is given, switches to it right after
// (the page is pushed onto the history). A window that lies off every screen (less
// than 120 x 120 of it on the screen's available area) is centred again on the screen
// under the mouse. While the window is shown the program has a taskbar entry; hidden,
// it has none. GUI thread.
class SettingsWindowPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int minimumVisible = 120;
    // Where the window's last position is kept.
    static constexpr const char kFrameKey[] = "SettingsWindowFrame";

    explicit SettingsWindowPresenter(SettingsServices services, SettingsPages &pages = SettingsPages::shared(),
                                     QObject *parent = nullptr);
    ~SettingsWindowPresenter() override;

    // Shows the window; with a page, switches to it once shown.
    void show(std::optional<SettingsViewKeys> page = std::nullopt);
    // The route of a window request: "" (no page), a page key with an optional query
    // ("lists?action=add") or a whole settings link ("qv://settings/ocr").
    void show(const QString &route);
    static std::optional<SettingsViewKeys> pageForRoute(const QString &route);

    SettingsWindow *window() const { return window_; }
    // What the pages are built with (also the panes other windows show, such as the quick
    // menu's preferences).
    const SettingsServices &services() const { return services_; }
    NavigationContext &navigationContext() { return navigation_; }

    // The top-left corner that centres a window of `size` on `available`, kept inside
    // it (a larger window keeps its right and top edges on the area's).
    static QPoint centeredPosition(const QRect &available, const QSize &size);
    // Whether at least 120 x 120 of the frame lies on the area.
    static bool isOnScreen(const QRect &frame, const QRect &available);

private:
    void makeWindow();
    void ensureWindowOnScreen();
    UserDefaults &defaults() const;

    SettingsServices services_;
    SettingsPages &pages_;
    NavigationContext navigation_;
    QPointer<SettingsWindow> window_;
};

} // namespace qv
