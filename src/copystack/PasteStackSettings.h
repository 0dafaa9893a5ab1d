#pragma once

#include "platform/HotKeyGrabber.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLineEdit;

namespace qv {

class UserDefaults;

// The settings window's page "pasteStack": where new copies go ("pasteStackOrder"), what
// follows each paste ("postAction", with "postActionText" while it is "text"), whether a
// pasted item leaves the stack ("removeAfterPaste"), the three hot keys of an open stack,
// and whether the panel follows the main screen ("autoMoveToFocusingScreen"). Every
// control writes its setting at once and follows it when it changes elsewhere; the copy
// stack picks the values up itself. A recorded hot key is stored under its name and
// handed to `applyShortcut`, which grabs it (only while the stack is open).
class PasteStackSettings : public QWidget {
    Q_OBJECT
public:
    using ApplyShortcut = std::function<HotKeyStatus(const QString &hotKeyName)>;

    explicit PasteStackSettings(UserDefaults &defaults, ApplyShortcut applyShortcut = {}, QWidget *parent = nullptr);

    QComboBox *orderPicker() const { return order_; }
    QComboBox *postActionPicker() const { return postAction_; }
    QLineEdit *postActionTextField() const { return postActionText_; }
    QCheckBox *removeAfterPasteToggle() const { return removeAfterPaste_; }
    QCheckBox *followFocusToggle() const { return followFocus_; }
    QKeySequenceEdit *recorder(const QString &hotKeyName) const { return recorders_.value(hotKeyName); }

private:
    void refresh(const QString &name);
    void record(const QString &hotKeyName, QKeySequenceEdit *edit);

    UserDefaults &defaults_;
    ApplyShortcut applyShortcut_;
    QComboBox *order_ = nullptr;
    QComboBox *postAction_ = nullptr;
    QLineEdit *postActionText_ = nullptr;
    QCheckBox *removeAfterPaste_ = nullptr;
    QCheckBox *followFocus_ = nullptr;
    QHash<QString, QKeySequenceEdit *> recorders_;
};

} // namespace qv
