#pragma once

#include "viewkit/ShortcutRecorder.h"

#include <QHash>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qv {

class UserDefaults;

// The settings window's page "pasteStack": where new copies go ("pasteStackOrder"), what
// follows each paste ("postAction", with "postActionText" while it is "text"), whether a
// pasted item leaves the stack ("removeAfterPaste"), the three hot keys of an open stack,
// and whether the panel follows the main screen ("autoMoveToFocusingScreen"). Every
// control writes its setting at once and follows it when it changes elsewhere; the copy
// stack picks the values up itself. The hot keys are recorded by the recorder of every
// other page: a bare key or a combination another hot key of the program has is refused,
// and one another program holds shows as taken; `hooks` grab a recorded key (which stays
// released while the stack is closed) and tell how its grab stands.
class PasteStackSettings : public QWidget {
    Q_OBJECT
public:
    explicit PasteStackSettings(UserDefaults &defaults, ShortcutRecorder::Hooks hooks = {}, QWidget *parent = nullptr);

    QComboBox *orderPicker() const { return order_; }
    QComboBox *postActionPicker() const { return postAction_; }
    QLineEdit *postActionTextField() const { return postActionText_; }
    QCheckBox *removeAfterPasteToggle() const { return removeAfterPaste_; }
    QCheckBox *followFocusToggle() const { return followFocus_; }
    ShortcutRecorder *recorder(const QString &hotKeyName) const { return recorders_.value(hotKeyName); }

private:
    void refresh(const QString &name);

    UserDefaults &defaults_;
    QComboBox *order_ = nullptr;
    QComboBox *postAction_ = nullptr;
    QLineEdit *postActionText_ = nullptr;
    QCheckBox *removeAfterPaste_ = nullptr;
    QCheckBox *followFocus_ = nullptr;
    QHash<QString, ShortcutRecorder *> recorders_;
};

} // namespace qv
