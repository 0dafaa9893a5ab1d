#pragma once

#include "settings/NavigationContext.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QToolButton;
class QVBoxLayout;

namespace qv {

// The root of the settings window: the sidebar of pages, and beside it a toolbar (back,
// forward, the page's title, and on the quick-menu, pinned-window, copy-stack and
// paste-format pages the help and preview buttons) over the current page of the
// window's history. Selecting a row pushes its page; the history decides what shows.
// The sidebar lists only pages that are registered, and the update row only while the
// updater has something to offer. GUI thread.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 200;

    SettingsView(const SettingsServices &services, NavigationContext &navigation, SettingsPages &pages,
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    // The sidebar's sections, in order, with the pages of each (registered or not).
    static QList<QList<SettingsViewKeys::Page>> sidebarSections();
    // The pages with help and preview buttons.
    static bool hasHelpAndPreview(SettingsViewKeys::Page page);
    // The tutorial step the help button opens for a page; empty for none.
    static QString tutorialKey(SettingsViewKeys::Page page);
    // The window the preview button toggles for a page; empty for none.
    static QString previewWindow(SettingsViewKeys::Page page);

    // The pages the sidebar lists now, in order.
    QList<SettingsViewKeys::Page> sidebarPages() const;
    // The page the sidebar shows selected; none when the route has no row.
    std::optional<SettingsViewKeys::Page> selectedSidebarPage() const;
    bool hasUpdateRow() const;
    // The page widget shown, and which page it is.
    QWidget *currentPage() const { return page_; }
    std::optional<SettingsViewKeys::Page> shownPage() const { return shownPage_; }
    QString title() const;

    QListWidget *sidebar() const { return sidebar_; }
    QToolButton *backButton() const { return back_; }
    QToolButton *forwardButton() const { return forward_; }
    QToolButton *helpButton() const { return help_; }
    QToolButton *previewButton() const { return preview_; }

    // Selecting a sidebar row, as a click does.
    void select(SettingsViewKeys::Page page);

private:
    void rebuildSidebar();
    void syncSelection();
    void showCurrent(bool force = false);
    void updateToolbar();

    const SettingsServices &services_;
    NavigationContext &navigation_;
    SettingsPages &pages_;
    QListWidget *sidebar_;
    QToolButton *back_;
    QToolButton *forward_;
    QLabel *title_;
    QToolButton *help_;
    QToolButton *preview_;
    QVBoxLayout *detail_;
    QPointer<QWidget> page_;
    std::optional<SettingsViewKeys::Page> shownPage_;
    bool syncing_ = false;
};

} // namespace qv
