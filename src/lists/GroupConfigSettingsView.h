#pragma once

#include "lists/EmojiManager.h"
#include "lists/ListsEnvironment.h"
#include "store/ObjectId.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qv {

class ColorView;
class EmojiPickerView;
class GroupItem;
class ManagedObjectContext;
class Popover;
class ShortcutRecorder;
class SmartListRulesView;
class SmartListOptionView;

// The editor of one list, shown as a sheet over the lists page: name, colour, icon (an
// emoji from the picker or a symbol), the two hot keys, the smart-list switch and, for a
// smart list, the match mode and the rules. Every control writes into the list at once;
// Done saves ("view-context-save"), registers the hot keys again and reports saved();
// Delete deletes this very list, its rules and its hot keys and reports deleted().
//
// An existing list is edited in the view context. A new list (opened by a link) is made
// in a scratch pad of its own, which only Done stores: saves of the view context (a
// copy arriving meanwhile) never take it, and closing the sheet any other way, or a
// failed save, leaves nothing behind.
class GroupConfigSettingsView : public QDialog {
    Q_OBJECT
public:
    static constexpr int narrowWidth = 400;
    static constexpr int wideWidth = 600;

    struct NewList {};

    GroupConfigSettingsView(ObjectId list, const ListsEnvironment &env, QWidget *parent = nullptr);
    GroupConfigSettingsView(NewList, const ListsEnvironment &env, QWidget *parent = nullptr);
    ~GroupConfigSettingsView() override;

    const ObjectId &listId() const { return list_; }
    bool isNew() const { return isNew_; }
    // Where the list is edited: the new list's own context, else the view context.
    ManagedObjectContext *context() const { return env_.contextOrView(); }
    GroupItem *list() const;

    QLineEdit *nameField() const { return name_; }
    ColorView *colorView() const { return colors_; }
    QWidget *iconPreview() const { return preview_; }
    QToolButton *symbolButton() const { return symbols_; }
    ShortcutRecorder *shortcutRecorder() const { return shortcut_; }
    ShortcutRecorder *pinShortcutRecorder() const { return pinShortcut_; }
    QCheckBox *smartSwitch() const { return smart_; }
    QComboBox *matchPicker() const { return match_; }
    QList<SmartListOptionView *> ruleRows() const;
    QList<QPushButton *> minusButtons() const;
    QList<QPushButton *> plusButtons() const;
    QPushButton *deleteButton() const { return delete_; }
    QPushButton *doneButton() const { return done_; }
    // The picker while its popover is open.
    EmojiPickerView *emojiPicker() const;

    // The actions behind the controls.
    void setSmartList(bool on);
    void addRule();
    void removeRule(int row);
    void openEmojiPicker();
    void setIconText(const QString &icon);
    void pressDone();
    void pressDelete();

    void reject() override;

signals:
    void saved();
    void deleted();

private:
    void build();
    void refresh();
    void watchEmoji(const std::optional<Emoji> &emoji);
    void discardIfNew();

    std::unique_ptr<ManagedObjectContext> scratch_; // a new list's context
    ObjectId list_;
    bool isNew_;
    ListsEnvironment env_;
    bool closing_ = false;
    std::optional<Emoji> selectedEmoji_;
    std::optional<QString> watchedEmoji_;

    QLineEdit *name_ = nullptr;
    ColorView *colors_ = nullptr;
    QWidget *preview_ = nullptr;
    QToolButton *symbols_ = nullptr;
    ShortcutRecorder *shortcut_ = nullptr;
    ShortcutRecorder *pinShortcut_ = nullptr;
    QCheckBox *smart_ = nullptr;
    QWidget *matchRow_ = nullptr;
    QComboBox *match_ = nullptr;
    QWidget *rulesBox_ = nullptr;
    SmartListRulesView *rules_ = nullptr;
    QPushButton *delete_ = nullptr;
    QPushButton *done_ = nullptr;
    QPointer<Popover> popover_;
};

} // namespace qv
