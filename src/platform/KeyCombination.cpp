/*
 * Converts shortcuts between a Qt key with modifiers and text. Writing asks isValid() before it
 * makes any text, and parsing asks it last, on an object already built by the masking constructor.
 * The display form is derived from the portable one.
 */
#include "platform/KeyCombination.h"

#include <QKeySequence>

namespace qv {

KeyCombination::KeyCombination(int key, Qt::KeyboardModifiers modifiers)
    : key_(key)
    , modifiers_(modifiers & kSupportedModifiers)
{
}

bool KeyCombination::isValid() const
{
    switch (key_) {
    case 0:
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return false;
    default:
        return true;
    }
}

QString KeyCombination::toPortableText() const
{
    if (!isValid())
        return {};
    return QKeySequence(QKeyCombination(modifiers_, Qt::Key(key_))).toString(QKeySequence::PortableText);
}

QString KeyCombination::toDisplayText() const
{
    QString text = toPortableText();
    // Qt calls the key Meta; the keyboard and the desktop call it Super.
    if (modifiers_ & Qt::MetaModifier)
        text.replace(QStringLiteral("Meta+"), QStringLiteral("Super+"));
    return text;
}

std::optional<KeyCombination> KeyCombination::fromPortableText(const QString &text)
{
    const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Empty text counts 0 and "Ctrl+K, Ctrl+C" counts 2; refusing both also keeps seq[0] in range.
    if (seq.count() != 1)
        return std::nullopt;
    const QKeyCombination kc = seq[0];
    // Checked before construction, because the constructor drops unsupported bits silently:
    // "Num+5" would come back as a plain 5.
    if ((kc.keyboardModifiers() & ~kSupportedModifiers) != Qt::NoModifier)
        return std::nullopt;
    KeyCombination combo(kc.key(), kc.keyboardModifiers());
    if (!combo.isValid())
        return std::nullopt;
    return combo;
}

} // namespace qv
