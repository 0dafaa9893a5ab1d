#pragma once

#include "viewkit/Popover.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qv {

class FormatBrushButton;
class PinnedViewModel;
class SymbolButton;

// The small floating bar over the lower leading corner of the pinned window: keep the
// window in front, collapse or expand it, scroll back to the top, collect new copies into
// the scope's list (only for a list that can collect), the output formats (a popover),
// the pinned window's settings (a right click shows its appearance popover: the default
// filter, the accent colour and the row spacing) and the preferences menu. Half
// transparent while the window is not key; every button still acts on the first click.
class PinnedBottomToolbar : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        // Collapses or expands the window (the view's toggleFullMode).
        std::function<void()> toggleFullMode;
        // The preferences menu's button; none: not shown.
        std::function<std::unique_ptr<QWidget>()> preferencesMenu;
        // The content of the settings button's popover; none: no popover.
        std::function<std::unique_ptr<QWidget>()> appearancePicker;
    };

    PinnedBottomToolbar(PinnedViewModel &vm, Parts parts, QWidget *parent = nullptr);

    void refresh();
    // Whether the scope's list can collect new copies: a list, not "all", not smart.
    bool isScopeCollectable() const;

    SymbolButton *pinButton() const { return pin_; }
    SymbolButton *collapseButton() const { return collapse_; }
    SymbolButton *scrollTopButton() const { return scrollTop_; }
    SymbolButton *collectButton() const { return collect_; }
    FormatBrushButton *brushButton() const { return brush_; }
    SymbolButton *settingsButton() const { return settings_; }
    // Shows (or closes) the settings button's popover.
    void setAppearancePickerPresented(bool presented);
    bool isAppearancePickerPresented() const;
    Popover *appearancePopover() const { return appearance_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    PinnedViewModel &vm_;
    Parts parts_;
    SymbolButton *pin_;
    SymbolButton *collapse_;
    SymbolButton *scrollTop_;
    SymbolButton *collect_;
    FormatBrushButton *brush_;
    SymbolButton *settings_;
    QWidget *stretch_;
    QPointer<Popover> appearance_;
};

} // namespace qv
