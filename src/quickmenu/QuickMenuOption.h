#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qv {

// One button of the item options bar: its tooltip's localisation key, its symbol and the
// letter of its keyboard shortcut (Ctrl with that letter; "0-9" for the number keys).
class QuickMenuOption {
public:
    enum class Kind { custom, nav, search, switchTab, copy, star, delete_, edit, alias, divider };

    constexpr QuickMenuOption(Kind kind = Kind::divider) : kind_(kind) {}
    static QuickMenuOption custom(const QString &text)
    {
        QuickMenuOption o(Kind::custom);
        o.text_ = text;
        return o;
    }

    Kind kind() const { return kind_; }
    QString customText() const { return text_; }
    QString titleKey() const;
    // None for the divider and a custom option.
    std::optional<QString> symbol() const;
    std::optional<QString> shortcutLabel() const;

    // The bar's buttons, in order.
    static QList<QuickMenuOption> barOptions();

    friend bool operator==(const QuickMenuOption &a, const QuickMenuOption &b)
    {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::custom || a.text_ == b.text_);
    }
    friend bool operator!=(const QuickMenuOption &a, const QuickMenuOption &b) { return !(a == b); }

private:
    Kind kind_;
    QString text_;
};

} // namespace qv
