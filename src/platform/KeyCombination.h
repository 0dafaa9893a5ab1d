#pragma once

#include <QMetaType>
#include <QString>
#include <Qt>

#include <optional>

namespace qv {

// A global shortcut: one Qt key (Qt::Key_Semicolon, Qt::Key_C, Qt::Key_F5, ...) and the
// modifiers Super (Qt::MetaModifier), Ctrl, Shift and Alt. Other modifier bits
// (keypad, group switch) are dropped on construction so that equal shortcuts compare equal.
class KeyCombination {
public:
    KeyCombination() = default;
    KeyCombination(int key, Qt::KeyboardModifiers modifiers);

    static constexpr Qt::KeyboardModifiers kSupportedModifiers =
        Qt::MetaModifier | Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;

    int key() const { return key_; }
    Qt::KeyboardModifiers modifiers() const { return modifiers_; }

    // A key that is itself a modifier (Shift, Ctrl, Super, ...), or no key at all, is not a
    // shortcut that can be grabbed.
    bool isValid() const;

    // Portable text such as "Meta+Shift+;" (QKeySequence's portable form, so that a
    // stored value reads the same in every locale); empty for an invalid combination.
    QString toPortableText() const;
    // How the program shows a shortcut to the user, in menus and in its documentation:
    // the portable text with the Super key called Super ("Super+Shift+;", "Ctrl+Q").
    QString toDisplayText() const;
    // Parses what toPortableText() writes; no value for text that is not exactly one
    // valid key with supported modifiers.
    static std::optional<KeyCombination> fromPortableText(const QString &text);

    friend bool operator==(const KeyCombination &a, const KeyCombination &b)
    {
        return a.key_ == b.key_ && a.modifiers_ == b.modifiers_;
    }

private:
    int key_ = 0;
    Qt::KeyboardModifiers modifiers_;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::KeyCombination)
