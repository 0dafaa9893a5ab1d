#pragma once

#include <QHash>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLineEdit;

namespace qv {

class HotKeyGrabber;
class UserDefaults;

// The settings window's page "pasteStack": where new copies go ("pasteStackOrder"), what
// follows each paste ("postAction", with "postActionText" while it is "text"), whether a
// pasted item leaves the stack ("removeAfterPaste"), the three hot keys of an open stack,
// and whether the panel follows the main screen ("autoMoveToFocusingScreen"). Every
// control writes its setting at once and follows it when it changes elsewhere; the copy
// stack picks the values up itself. A recorded hot key is stored under its name and, with
// a grabber, takes effect at once (grabbed only while the stack is open).
class PasteStackSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr char kPageKey[] = "pasteStack";
    static constexpr char kTitleKey[] = "settings_paste_stack";

    explicit PasteStackSettings(UserDefaults &defaults, HotKeyGrabber *hotKeys = nullptr, QWidget *parent = nullptr);
    // The page for the settings window (standard user defaults).
    static QWidget *make(HotKeyGrabber *hotKeys, QWidget *parent);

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
    HotKeyGrabber *hotKeys_;
    QComboBox *order_ = nullptr;
    QComboBox *postAction_ = nullptr;
    QLineEdit *postActionText_ = nullptr;
    QCheckBox *removeAfterPaste_ = nullptr;
    QCheckBox *followFocus_ = nullptr;
    QHash<QString, QKeySequenceEdit *> recorders_;
};

} // namespace qv
