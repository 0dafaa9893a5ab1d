#pragma once

#include "quickmenu/QuickMenuOption.h"
#include "store/ObjectId.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

class QHBoxLayout;

namespace qv {

class NonActivatingPanel;
class UserDefaults;

// The state of the item options bar: the item it acts on, whether its buttons show their
// shortcut letters, and where a click goes.
class QuickMenuOptionsViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::function<void(const QuickMenuOption &)> onActionClicked;
    // Whether the favourite list exists and holds an item (the star button); installed by
    // the quick menu's view state.
    std::function<bool()> hasFavoriteList;
    std::function<bool(const ObjectId &)> isFavorite;

    ObjectId historyItem() const { return historyItem_; }
    void setHistoryItem(const ObjectId &item);
    bool showShortcuts() const { return showShortcuts_; }
    void setShowShortcuts(bool on);
    const QList<QuickMenuOption> &options() const { return options_; }

signals:
    void changed();

private:
    ObjectId historyItem_;
    bool showShortcuts_ = false;
    QList<QuickMenuOption> options_ = QuickMenuOption::barOptions();
};

// The bar's content: one button per option, a thin divider, the hint for the number keys.
class QuickMenuOptionsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 24;
    static constexpr qreal kCornerRadius = 16;

    QuickMenuOptionsView(QuickMenuOptionsViewModel &model, UserDefaults &defaults, QWidget *parent = nullptr);
    // The button of an option (null for the divider and a star without a favourite list).
    QWidget *buttonFor(QuickMenuOption::Kind kind) const;
    // Whether the buttons show their letters now.
    bool showsShortcuts() const;
    // The symbol the star button shows ("star" or "star.fill"); empty without it.
    QString starSymbol() const { return starSymbol_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    QuickMenuOptionsViewModel &model_;
    UserDefaults &defaults_;
    QHBoxLayout *row_;
    QList<QPair<QuickMenuOption::Kind, QPointer<QWidget>>> buttons_;
    QString starSymbol_;
};

// The one item options window: a panel beside the popup's highlighted card that never
// takes the keyboard (typing still reaches the quick menu), one level above the popup.
// Shown and hidden again, never rebuilt.
class QuickMenuOptionsWindowController : public QObject {
    Q_OBJECT
public:
    explicit QuickMenuOptionsWindowController(UserDefaults &defaults, QObject *parent = nullptr);
    ~QuickMenuOptionsWindowController() override;

    QuickMenuOptionsViewModel &viewModel() { return model_; }
    // Shows the bar for the item with the window's lower left corner at a screen point.
    void show(const ObjectId &item, const QPoint &bottomLeft);
    // Hides it and its shortcut letters.
    void close();
    bool isVisible() const;
    QWidget *window() const;
    QuickMenuOptionsView *view() const { return view_; }
    // The popup's window: the bar is one of its windows (a click in it is one in the popup).
    void setOpener(QWindow *opener) { opener_ = opener; }

private:
    void loadWindow();

    UserDefaults &defaults_;
    QPointer<QWindow> opener_;
    QuickMenuOptionsViewModel model_;
    std::unique_ptr<NonActivatingPanel> window_;
    QuickMenuOptionsView *view_ = nullptr;
};

} // namespace qv
