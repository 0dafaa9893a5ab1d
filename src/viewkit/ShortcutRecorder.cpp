/*
 * Shows the shortcut of one hot key in a button and turns key presses into a new one while
 * recording. startRecording() grabs the keyboard, event() and keyPressEvent() take the presses,
 * and shortcutFor() decides whether a press counts. store() then writes or removes the shortcut,
 * ends the recording, calls the apply hook and emits shortcutChanged. refresh() derives field,
 * clear button and note from the stored shortcut, recording_, refusal_ and status_, so it has to
 * run after a change to them.
 */
#include "viewkit/ShortcutRecorder.h"

#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "platform/KeyCombination.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

QString text(const char *key)
{
    return Localization::localized(QString::fromLatin1(key));
}

bool isFunctionKey(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

} // namespace

ShortcutRecorder::ShortcutRecorder(HotKeyName name, UserDefaults &defaults, Hooks hooks, QWidget *parent)
    : QWidget(parent), name_(std::move(name)), defaults_(defaults), hooks_(std::move(hooks))
{
    setFocusPolicy(Qt::StrongFocus);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *h = new QHBoxLayout;
    h->setSpacing(2);
    field_ = new QPushButton(this);
    field_->setObjectName(QStringLiteral("recorderField"));
    field_->setMinimumWidth(150);
    // Focus given to the button lands on the recorder, whose key handlers do the work.
    field_->setFocusProxy(this);
    connect(field_, &QPushButton::clicked, this, [this] { recording_ ? stopRecording() : startRecording(); });
    h->addWidget(field_);
    clear_ = new QToolButton(this);
    clear_->setObjectName(QStringLiteral("recorderClear"));
    clear_->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill")));
    clear_->setAutoRaise(true);
    clear_->setToolTip(text("shortcut_clear"));
    connect(clear_, &QToolButton::clicked, this, [this] { store(std::nullopt); });
    h->addWidget(clear_);
    v->addLayout(h);
    note_ = new QLabel(this);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFont(TextStyles::footnote());
    QPalette warn = note_->palette();
    warn.setColor(QPalette::WindowText, QColor(255, 59, 48));
    note_->setPalette(warn);
    v->addWidget(note_);
    if (hooks_.status)
        status_ = hooks_.status(name_.name());
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    if (recording_)
        releaseKeyboard();
}

std::optional<Shortcut> ShortcutRecorder::current() const
{
    const QVariant stored = defaults_.storedObject(name_.storageKey());
    // Two different answers: with nothing stored the name's default holds, while a stored value
    // that is not a string means no shortcut at all, default or not.
    if (!stored.isValid())
        return name_.defaultShortcut();
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return Shortcut::fromPortableText(stored.toString());
}

QString ShortcutRecorder::displayText(const Shortcut &shortcut)
{
    QString t = QKeySequence(QKeyCombination(shortcut.modifiers, Qt::Key(shortcut.key))).toString(QKeySequence::NativeText);
    t.replace(QStringLiteral("Meta"), QStringLiteral("Super"));
    return t;
}

std::optional<Shortcut> ShortcutRecorder::shortcutFor(int key, Qt::KeyboardModifiers modifiers)
{
    modifiers &= KeyCombination::kSupportedModifiers;
    if (!KeyCombination(key, modifiers).isValid())
        return std::nullopt;
    // Shift does not count here. Shift+A fails the test below, Ctrl+A passes by its modifier and
    // Shift+F5 by its key.
    const bool commanding = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!commanding && !isFunctionKey(key))
        return std::nullopt;
    return Shortcut{key, modifiers};
}

void ShortcutRecorder::startRecording()
{
    if (recording_)
        return;
    recording_ = true;
    refusal_.clear();
    // With the focus here, focusOutEvent() notices when the user turns elsewhere and ends the
    // recording.
    setFocus(Qt::MouseFocusReason);
    // While listening the keyboard is ours, so that a combination some program (or this
    // one) grabs reaches the recorder instead of acting.
    grabKeyboard();
    refresh();
}

void ShortcutRecorder::stopRecording()
{
    // store() also runs from the clear button, when nothing is being recorded; the guard keeps
    // that from releasing a grab this widget does not hold.
    if (!recording_)
        return;
    recording_ = false;
    releaseKeyboard();
    refresh();
}

// Compares with what each other hot key has stored, or with its default when nothing is stored,
// and returns the name of the first match or an empty string. The recorder's own name is skipped,
// so recording the same combination again is no clash.
QString ShortcutRecorder::usedByOtherName(const Shortcut &shortcut) const
{
    for (const HotKeyName *other : HotKeyNames::all()) {
        if (other->name() == name_.name())
            continue;
        const QVariant stored = defaults_.storedObject(other->storageKey());
        const std::optional<Shortcut> s = stored.isValid() ? Shortcut::fromPortableText(stored.toString()) : other->defaultShortcut();
        if (s && *s == shortcut)
            return other->name();
    }
    return {};
}

void ShortcutRecorder::store(const std::optional<Shortcut> &shortcut)
{
    refusal_.clear();
    // A clash is settled before anything is written: the old shortcut stays stored and the apply
    // hook is not called. The stopRecording() below also does the refresh that shows the refusal,
    // since a shortcut arrives here only while recording.
    if (shortcut && !usedByOtherName(*shortcut).isEmpty()) {
        refusal_ = text("key_used_error");
        stopRecording();
        return;
    }
    if (shortcut)
        name_.setShortcut(*shortcut, defaults_);
    else
        name_.removeShortcut(defaults_);
    stopRecording();
    status_ = hooks_.apply ? hooks_.apply(name_.name()) : HotKeyStatus::NotRegistered;
    // stopRecording() may have refreshed already, but with the status from before the hook. This
    // pass shows the note that fits the new one.
    refresh();
    emit shortcutChanged(name_.name());
}

bool ShortcutRecorder::event(QEvent *event)
{
    // Tab and the like are part of a combination while listening, not focus moves.
    if (recording_ && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    if (recording_ && event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as a key press instead of
        // triggering a shortcut of the program, such as Ctrl+C in a menu.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    if (!recording_) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            startRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers() & KeyCombination::kSupportedModifiers;
    // Only a bare Escape cancels; Ctrl+Escape goes on to shortcutFor() like other combinations.
    // The same holds for Backspace and Delete below.
    if (mods == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        stopRecording();
        return;
    }
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)) {
        store(std::nullopt);
        return;
    }
    if (const std::optional<Shortcut> s = shortcutFor(event->key(), mods))
        store(s);
    // Anything else (a modifier going down, a plain letter) keeps listening.
}

void ShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // A popup that takes the focus does not end the recording. Other losses of focus do, so the
    // keyboard is not held while the user works elsewhere.
    if (recording_ && event->reason() != Qt::PopupFocusReason)
        stopRecording();
}

QString ShortcutRecorder::shownText() const
{
    return field_->text();
}

QString ShortcutRecorder::note() const
{
    return note_->text();
}

void ShortcutRecorder::refresh()
{
    const std::optional<Shortcut> s = current();
    if (recording_)
        field_->setText(text("shortcut_recording"));
    else
        field_->setText(s ? displayText(*s) : text("shortcut_record"));
    clear_->setVisible(s.has_value() && !recording_);
    QString note = refusal_;
    // A refusal goes before the grab's status, and the status is noted only when there is a
    // shortcut it can refer to.
    if (note.isEmpty() && s) {
        if (status_ == HotKeyStatus::AlreadyTaken)
            note = text("shortcut_taken");
        else if (status_ == HotKeyStatus::UnmappableKey)
            note = text("shortcut_unmappable");
    }
    note_->setText(note);
    // Hidden when empty, so the layout keeps no line free for it.
    note_->setVisible(!note.isEmpty());
}

} // namespace qv
