#pragma once

#include "foundation/HotKeyName.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace qv {


// Records the global shortcut kept under one hot-key name: a click starts listening,
// the next key with at least one modifier (or a function key alone) is stored under the
// name at once, Escape gives up, Backspace or Delete removes the shortcut, and so does
// the small clear button. While listening it holds the keyboard, so a combination that
// is already a global hot key of this program reaches the recorder and not its action.
// After every change `onChange` runs (the hot-key registry grabs the new key).
class ListShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ListShortcutRecorder(QString name, UserDefaults &defaults, std::function<void()> onChange, QWidget *parent = nullptr);
    ~ListShortcutRecorder() override;

    const QString &name() const { return name_; }
    std::optional<Shortcut> shortcut() const;
    bool isRecording() const { return recording_; }
    void startRecording();
    void stopRecording();
    // What the user typed while listening; true when it was taken.
    bool record(int key, Qt::KeyboardModifiers modifiers);
    void clear();
    QString displayText() const;

signals:
    void shortcutChanged(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void changed();

    QString name_;
    UserDefaults &defaults_;
    std::function<void()> onChange_;
    bool recording_ = false;
    QPushButton *button_ = nullptr;
    QToolButton *clear_ = nullptr;
};

} // namespace qv
