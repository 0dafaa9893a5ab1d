#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class UserDefaults;

// The symbol of one quick-menu option with a chip of its keyboard hint: the hint in
// the footnote font, gray, on a faint gray rounded fill. The chip shows while the
// owner asks for it (setShowShortcut) or the setting "quickMenuOptionShowShortcut" is
// on; an option without a hint never shows one. The symbol is drawn in the
// environment's foreground (a hover effect around the view turns it white). A click
// calls onClicked, when there is one.
class OptionItemView : public QWidget {
    Q_OBJECT
public:
    OptionItemView(const QString &symbol, std::optional<QString> text, UserDefaults &defaults, QWidget *parent = nullptr);

    void setShowShortcut(bool show);
    bool isChipShown() const;
    QString symbol() const { return symbol_; }

    std::function<void()> onClicked;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect chipRect() const;

    QString symbol_;
    std::optional<QString> text_;
    UserDefaults &defaults_;
    bool showShortcut_ = false;
    bool settingOn_ = false;
};

} // namespace qv
