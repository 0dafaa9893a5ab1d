#pragma once

#include "foundation/HotKeyName.h"
#include "platform/HotKeyGrabber.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace qv {

class UserDefaults;

// Records the global shortcut of one hot-key name. A click starts listening (the
// keyboard is taken for the moment, so that no other program's or our own grab eats
// the combination); a key with Ctrl, Alt or Super, or a function key, is stored under
// the name and grabbed at once; Escape gives up; Backspace or the clear button removes
// the shortcut. A combination that another hot key of the program already has is
// refused; one that another program holds is stored and shown as taken.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<HotKeyStatus(const QString &)> apply;  // grab after a change
        std::function<HotKeyStatus(const QString &)> status; // how the grab stands
    };

    ShortcutRecorder(HotKeyName name, UserDefaults &defaults, Hooks hooks, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    const HotKeyName &name() const { return name_; }
    bool isRecording() const { return recording_; }
    void startRecording();
    void stopRecording();
    // What the field shows, and the note under it ("" when there is none).
    QString shownText() const;
    QString note() const;
    HotKeyStatus status() const { return status_; }

    // How a shortcut reads for the user ("Super+;" for Meta+;).
    static QString displayText(const Shortcut &shortcut);
    // The shortcut a key press makes, when it makes one (a modifier alone, a plain
    // letter or Shift with a letter make none).
    static std::optional<Shortcut> shortcutFor(int key, Qt::KeyboardModifiers modifiers);

signals:
    void shortcutChanged(const QString &hotKeyName);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    void store(const std::optional<Shortcut> &shortcut);
    void refresh();
    // The stored shortcut, read without storing the name's default.
    std::optional<Shortcut> current() const;
    QString usedByOtherName(const Shortcut &shortcut) const;

    HotKeyName name_;
    UserDefaults &defaults_;
    Hooks hooks_;
    QPushButton *field_;
    QToolButton *clear_;
    QLabel *note_;
    bool recording_ = false;
    HotKeyStatus status_ = HotKeyStatus::NotRegistered;
    QString refusal_;
};

} // namespace qv
