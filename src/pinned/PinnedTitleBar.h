#pragma once

#include "pinned/ApplicationView.h"

#include "viewkit/Popover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace qv {

class PinnedViewModel;
class SymbolButton;

// The pinned window's title bar: the back button (while the filter is not the default
// one), the filter's title with the number of filtered rows (inside a list, for every
// program, the list's name; a click opens the application filter below the title),
// the pin button (not for all: pins the active application, or returns to the current
// one), and on the right the buttons that toggle the row of list scopes and the search
// row and the one that closes the window.
class PinnedTitleBar : public QWidget {
    Q_OBJECT
public:
    PinnedTitleBar(PinnedViewModel &vm, std::function<QList<PinnedApplication>()> applications, QWidget *parent = nullptr);

    bool isAppMenuPresent() const;
    void setAppMenuPresent(bool present);
    void refresh();

    // Parts, for tests.
    SymbolButton *backButton() const { return back_; }
    SymbolButton *pinButton() const { return pin_; }
    SymbolButton *listsButton() const { return lists_; }
    SymbolButton *searchButton() const { return search_; }
    SymbolButton *closeButton() const { return close_; }
    QString titleText() const;
    QString countText() const;
    QWidget *titleMenu() const { return titleMenu_; }
    Popover *appMenu() const { return appMenu_; }

signals:
    void appMenuPresentChanged(bool present);

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // What the title names: the filter, or inside a list (for every program) the list.
    QString title() const;

    PinnedViewModel &vm_;
    std::function<QList<PinnedApplication>()> applications_;
    SymbolButton *back_;
    QWidget *titleMenu_;
    QLabel *title_;
    QLabel *count_;
    QLabel *triangle_;
    SymbolButton *pin_;
    SymbolButton *lists_;
    SymbolButton *search_;
    SymbolButton *close_;
    QPointer<Popover> appMenu_;
};

} // namespace qv
