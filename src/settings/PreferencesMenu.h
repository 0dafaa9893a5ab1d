#pragma once

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QToolButton>

#include <functional>

class QMenu;

namespace qv {

class AppUpdater;

// One entry of the gear menu.
struct GearEntry {
    bool separator = false;
    QString title;
    QString toolTip;
    QKeySequence shortcut;
    bool enabled = true;
    std::function<void()> action;
    // The entry that announces a downloaded update (an orange dot and a paper plane
    // around its title).
    bool update = false;
};

// The gear menu of the quick menu and the pinned window: the tray menu's commands that
// work at this moment (the shell's provider decides), and, while a downloaded update
// waits, a red dot on the gear and a first entry that opens the update page. The
// entries are built again each time the menu opens; a chosen command runs 0.05 s
// later, once the menu has closed.
class PreferencesMenu : public QToolButton {
    Q_OBJECT
public:
    using EntriesProvider = std::function<QList<GearEntry>()>;

    // Installed once by the shell.
    static void setEntriesProvider(EntriesProvider provider);
    static void setUpdatePageOpener(std::function<void()> open);

    explicit PreferencesMenu(AppUpdater *updater, QWidget *parent = nullptr);

    // The entries the menu shows now (separators collapsed: none first, last or twice).
    QList<GearEntry> entries() const;
    void rebuild();
    QMenu *gearMenu() const { return menu_; }
    bool showsBadge() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<AppUpdater> updater_;
    QMenu *menu_;
};

// A legend of keys and what they do: key caps in one column, texts in the other, each
// row 30 points high; both lists hold localisation keys. The page takes the size its
// padded rows need, on the surface colour.
class HelpPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 16;
    static constexpr int kColumnSpacing = 8;
    static constexpr int kRowHeight = 30;

    HelpPage(const QStringList &items, const QStringList &actions, QWidget *parent = nullptr);
    // Each row's key cap and text.
    const QList<std::pair<QWidget *, QWidget *>> &rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<std::pair<QWidget *, QWidget *>> rows_;
};

} // namespace qv
