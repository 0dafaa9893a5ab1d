#pragma once

#include "viewkit/Popover.h"

#include <QPointer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace qv {

class Tip;

// What the quick menu's preferences popover needs of the quick menu: its options bar.
struct QuickMenuPreferencesHooks {
    std::function<bool()> optionsWindowVisible;
    // Puts the options bar back beside the highlighted card, when its row is on the page.
    std::function<void()> updateHover;
    // Closes the options bar and clears its shortcut display.
    std::function<void()> closeOptionsWindow;
};

// The quick menu's settings button in its footer: the "switch.2" symbol. A click opens
// the settings window on the quick-menu page; a right click opens (or closes) the
// compact preferences in a popover beside it, arrow at its trailing edge, never
// detachable. Its hint "quickmenu_tip_prefences" shows after resting on it (above it)
// and at its trailing edge while the quick menu's help is on.
class QuickMenuPreferencesButton : public QToolButton {
    Q_OBJECT
public:
    using PaneFactory = std::function<std::unique_ptr<QWidget>()>;

    // `openPage`: the settings window on the quick-menu page. `pane`: the popover's
    // content, built each time it opens.
    QuickMenuPreferencesButton(std::function<void()> openPage, PaneFactory pane, QWidget *parent = nullptr);
    ~QuickMenuPreferencesButton() override;

    bool isPreferencesPresent() const;
    void setPreferencesPresent(bool present);
    void setHelpShown(bool shown);
    Popover *popover() const { return popover_; }
    Tip *helpTip() const { return helpTip_; }

signals:
    void preferencesPresentChanged(bool present);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void()> openPage_;
    PaneFactory pane_;
    QPointer<Popover> popover_;
    Tip *helpTip_ = nullptr;
};

} // namespace qv
