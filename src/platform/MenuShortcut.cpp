/*
 * Reads toolkit key-binding text into a menu shortcut, taking the parts of a ';' list from last to
 * first and picking the parser by a leading '<'. Both parsers get the key code from QKeySequence,
 * so the two syntaxes agree on it. A part that its parser refuses gives way to the one before it.
 */
#include "platform/MenuShortcut.h"

#include <QKeySequence>
#include <QRegularExpression>

namespace qv {

namespace {

std::optional<MenuShortcut> fromGtk(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^((?:<[A-Za-z]+>)*)([^<>]+)$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Starts without Ctrl, and a Ctrl name clears the bit: "<Control><Shift>z" goes from 8 to 0 to
    // 1.
    int flags = MenuShortcut::kNoCtrl;
    static const QRegularExpression modRe(QStringLiteral("<([A-Za-z]+)>"));
    for (auto it = modRe.globalMatch(m.captured(1)); it.hasNext();) {
        const QString mod = it.next().captured(1).toLower();
        if (mod == QLatin1String("control") || mod == QLatin1String("ctrl") || mod == QLatin1String("primary"))
            flags &= ~MenuShortcut::kNoCtrl;
        else if (mod == QLatin1String("shift"))
            flags |= MenuShortcut::kShift;
        else if (mod == QLatin1String("alt") || mod == QLatin1String("mod1"))
            flags |= MenuShortcut::kAlt;
        else if (mod == QLatin1String("super") || mod == QLatin1String("meta") || mod == QLatin1String("mod4"))
            flags |= MenuShortcut::kSuper;
        else
            return std::nullopt;
    }
    // GTK names keys by keysym ("v", "Delete", "F5"); QKeySequence reads the same names.
    QString key = m.captured(2);
    // Gives a letter the form fromQt() produces, so "<Primary>v" and "Ctrl+V" compare equal.
    if (key.size() == 1)
        key = key.toUpper();
    const QKeySequence seq = QKeySequence::fromString(key, QKeySequence::PortableText);
    // Modifiers belong in the <...> groups; one inside the key text would be missing from flags.
    if (seq.count() != 1 || seq[0].keyboardModifiers() != Qt::NoModifier)
        return std::nullopt;
    return MenuShortcut{key, flags, seq[0].key()};
}

std::optional<MenuShortcut> fromQt(const QString &text)
{
    const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown || seq[0].key() == 0)
        return std::nullopt;
    const Qt::KeyboardModifiers m = seq[0].keyboardModifiers();
    int flags = (m & Qt::ControlModifier) ? 0 : MenuShortcut::kNoCtrl;
    if (m & Qt::ShiftModifier)
        flags |= MenuShortcut::kShift;
    if (m & Qt::AltModifier)
        flags |= MenuShortcut::kAlt;
    if (m & Qt::MetaModifier)
        flags |= MenuShortcut::kSuper;
    // Written from the key alone, so "Ctrl+Shift+Z" gives "Z" with flags 1.
    const QString key = QKeySequence(seq[0].key()).toString(QKeySequence::PortableText);
    return MenuShortcut{key, flags, seq[0].key()};
}

} // namespace

std::optional<MenuShortcut> MenuShortcut::fromKeyBinding(const QString &binding)
{
    const QStringList parts = binding.split(QLatin1Char(';'));
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        const QString part = it->trimmed();
        // A trailing ';' leaves an empty part, so "<Primary>v;" still yields Ctrl+V.
        if (part.isEmpty())
            continue;
        if (auto s = part.startsWith(QLatin1Char('<')) ? fromGtk(part) : fromQt(part))
            return s;
    }
    return std::nullopt;
}

} // namespace qv
