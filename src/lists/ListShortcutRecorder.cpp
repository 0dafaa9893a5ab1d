/*
 * Captures one key combination through a button and keeps it in the user defaults under a fixed
 * hot-key name. A click toggles listening; while it lasts, the event filter on the button hands
 * key presses to record(), which stores, removes, gives up or goes on waiting. The stored shortcut
 * is not cached here: refresh() reads it back from the defaults, so a write has to come before the
 * redraw. Storing and removing both end in changed(), which redraws, then emits the signal, then
 * runs the callback.
 */
#include "lists/ListShortcutRecorder.h"

#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "platform/KeyCombination.h"
#include "viewkit/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace qv {

ListShortcutRecorder::ListShortcutRecorder(QString name, UserDefaults &defaults, std::function<void()> onChange, QWidget *parent)
    : QWidget(parent), name_(std::move(name)), defaults_(defaults), onChange_(std::move(onChange))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    button_ = new QPushButton(this);
    button_->setMinimumWidth(140);
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->installEventFilter(this);
    clear_ = new QToolButton(this);
    clear_->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill")));
    clear_->setAutoRaise(true);
    clear_->setToolTip(Localization::localized(QStringLiteral("shortcut_recorder_clear")));
    row->addWidget(button_);
    row->addWidget(clear_);
    connect(button_, &QPushButton::clicked, this, [this] { recording_ ? stopRecording() : startRecording(); });
    connect(clear_, &QToolButton::clicked, this, &ListShortcutRecorder::clear);
    refresh();
}

ListShortcutRecorder::~ListShortcutRecorder()
{
    // The button still exists here, since child widgets are deleted by the QWidget destructor,
    // which runs after this body.
    if (recording_)
        button_->releaseKeyboard();
}

std::optional<Shortcut> ListShortcutRecorder::shortcut() const { return HotKeyName(name_).shortcut(defaults_); }

QString ListShortcutRecorder::displayText() const
{
    if (recording_)
        return Localization::localized(QStringLiteral("shortcut_recorder_type"));
    if (const std::optional<Shortcut> s = shortcut())
        return KeyCombination(s->key, s->modifiers).toDisplayText();
    return Localization::localized(QStringLiteral("shortcut_recorder_record"));
}

void ListShortcutRecorder::refresh()
{
    button_->setText(displayText());
    button_->setDown(recording_);
    clear_->setVisible(!recording_ && shortcut().has_value());
}

void ListShortcutRecorder::startRecording()
{
    if (recording_)
        return;
    recording_ = true;
    button_->setFocus(Qt::OtherFocusReason);
    button_->grabKeyboard();
    refresh();
}

void ListShortcutRecorder::stopRecording()
{
    if (!recording_)
        return;
    // Cleared first, so that a FocusOut caused by what follows finds recording over and does not
    // stop it twice.
    recording_ = false;
    button_->releaseKeyboard();
    refresh();
}

bool ListShortcutRecorder::record(int key, Qt::KeyboardModifiers modifiers)
{
    // A modifier alone is still being held down on the way to the key itself.
    if (!recording_ || !KeyCombination(key, {}).isValid())
        return false;
    // Modifiers outside the supported set are dropped before the tests below, so a key held with
    // nothing but those counts as a plain key.
    const Qt::KeyboardModifiers mods = modifiers & KeyCombination::kSupportedModifiers;
    if (!mods && key == Qt::Key_Escape) {
        stopRecording();
        return true;
    }
    // Stopping comes first because clear() returns early when nothing is stored, and then would
    // not restore the button's text.
    if (!mods && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        stopRecording();
        clear();
        return true;
    }
    // A plain key as a global hot key would take that key away from every program.
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    // F5 alone passes, while A alone returns false and leaves the recorder listening for another
    // press.
    if (!mods && !functionKey)
        return false;
    const KeyCombination combo(key, mods);
    // The keyboard is released before the shortcut is written and announced, so listeners run with
    // recording already over.
    stopRecording();
    HotKeyName(name_).setShortcut(Shortcut{combo.key(), combo.modifiers()}, defaults_);
    changed();
    return true;
}

void ListShortcutRecorder::clear()
{
    // With nothing stored there is no change, so neither the signal nor the callback fires.
    if (!shortcut())
        return;
    HotKeyName(name_).removeShortcut(defaults_);
    changed();
}

void ListShortcutRecorder::changed()
{
    refresh();
    emit shortcutChanged(name_);
    if (onChange_)
        onChange_();
}

bool ListShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == button_ && recording_) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            record(key->key(), key->modifiers());
            return true; // nothing typed while listening does anything else
        }
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key is the recorder's, not a window shortcut's
            return true;
        }
        if (event->type() == QEvent::KeyRelease)
            return true;
        // Not consumed: the event goes on to the base filter and the button handles its loss of
        // focus as usual.
        if (event->type() == QEvent::FocusOut)
            stopRecording();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qv
