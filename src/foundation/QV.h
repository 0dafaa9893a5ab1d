#pragma once

#include <QColor>
#include <QString>
#include <Qt>

#include <optional>

namespace qv {

// Small stateless helpers shared by the windows.
class QV {
public:
    QV() = delete;

    // A hex colour code of 6 (opaque) or 8 (alpha first) hex digits after an optional
    // single "#"; nothing for any other text.
    static std::optional<QColor> colorFromHex(const QString &text);

    // The modifier set of a shortcut: Shift, Control, Alt and Meta from the flags,
    // every other bit (keypad, group switch) dropped.
    static Qt::KeyboardModifiers eventModifiers(Qt::KeyboardModifiers flags);

    // The text from a character offset (grapheme clusters) to its end; empty when the
    // offset is at or beyond the end. A negative offset counts as 0.
    static QString substring(qsizetype offset, const QString &text);

    // Opens a web or mail link in the default application and prints "link opened" or
    // "could not open link". Any other text (not a well-formed URL, or another scheme
    // such as file:) is not opened.
    static bool openURL(const QString &text);
    static bool openWebsite();
    static bool openSupportMail();

    static QString websiteAddress();
    static QString supportMailAddress();
};

// The capital letter for a position in the alphabet (0 = A ... 25 = Z).
std::optional<QString> alphabetLetter(int index);

} // namespace qv
