/*
 * Builds the settings page and keeps its controls and the stored defaults in step. A user's change
 * is written to the defaults by the control's handler; a changed default comes back by name
 * through refresh(), which updates just the control concerned. The constructor fills the page the
 * same way, by calling refresh() for each of the five settings once the controls exist. The
 * shortcut recorders get the defaults and the hooks directly and take no part in refresh().
 */
#include "copystack/PasteStackSettings.h"

#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "viewkit/TextStyles.h"
#include "viewkit/ViewCompat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qv {

namespace {

// Keys pass through Latin-1, so a key with characters beyond it can't be given here.
QString tr_(const char *key)
{
    return Localization::localized(QString::fromLatin1(key));
}

// A null key gives a box without a title, as the shortcut group uses.
QGroupBox *section(const char *titleKey, QWidget *parent)
{
    return new QGroupBox(titleKey ? tr_(titleKey) : QString(), parent);
}

} // namespace

PasteStackSettings::PasteStackSettings(UserDefaults &defaults, ShortcutRecorder::Hooks hooks, QWidget *parent)
    : QWidget(parent), defaults_(defaults)
{
    auto *page = new QVBoxLayout(this);

    auto *general = section("preferences_general", this);
    auto *form = new QFormLayout(general);
    ViewCompat::groupedFormStyleCompat(*form);
    // Each entry carries the raw value of its setting as item data. Handlers store that data and
    // refresh() searches for it, so neither the position in the list nor the translated text
    // affects what is stored.
    order_ = new QComboBox(general);
    // Listed queue first, although the stored order declares stack first.
    order_->addItem(tr_("paste_stack_order_queue"), rawValue(PasteStackOrder::queue));
    order_->addItem(tr_("paste_stack_order_stack"), rawValue(PasteStackOrder::stack));
    order_->addItem(tr_("paste_stack_order_shuffle"), rawValue(PasteStackOrder::shuffle));
    form->addRow(tr_("paste_stack_order"), order_);
    postAction_ = new QComboBox(general);
    postAction_->addItem(tr_("none"), rawValue(PostActionType::none));
    // The tab choice has a key of its own: the bare symbol is the quick menu's key cap.
    postAction_->addItem(tr_("post_action_tab"), rawValue(PostActionType::tab));
    // U+23CE lies outside Latin-1, so this key goes to Localization directly instead of through
    // tr_().
    postAction_->addItem(Localization::localized(QStringLiteral("\u23CE")), rawValue(PostActionType::enter));
    postAction_->addItem(tr_("post_action_text"), rawValue(PostActionType::text));
    form->addRow(tr_("post_action_title"), postAction_);
    postActionText_ = new QLineEdit(general);
    postActionText_->setPlaceholderText(tr_("post_action_text_content"));
    form->addRow(QString(), postActionText_);
    removeAfterPaste_ = new QCheckBox(tr_("paste_queue_remove_after_paste"), general);
    form->addRow(removeAfterPaste_);
    page->addWidget(general);

    auto *keys = section(nullptr, this);
    auto *keyForm = new QFormLayout(keys);
    ViewCompat::groupedFormStyleCompat(*keyForm);
    struct Row {
        const HotKeyName &name;
        const char *title;
        const char *desc;
    };
    // One form row per hot key: the title with an optional footnote on the left, the recorder on
    // the right. A null desc, as for clear, leaves the footnote out. The hot key's name is also
    // the recorder's object name and its key in recorders_.
    for (const Row &r : {Row{HotKeyNames::copyStackPasteAllOneByOne(), "copy_stack_paste_all_one_by_one", "copy_stack_paste_all_one_by_one_desc"},
                         Row{HotKeyNames::copyStackPasteAllWithMerge(), "copy_stack_paste_all_merge", "copy_stack_paste_all_merge_desc"},
                         Row{HotKeyNames::copyStackClear(), "copy_stack_clear", nullptr}}) {
        auto *label = new QWidget(keys);
        auto *text = new QVBoxLayout(label);
        text->setContentsMargins(0, 0, 0, 0);
        text->addWidget(new QLabel(tr_(r.title), label));
        if (r.desc) {
            auto *desc = new QLabel(tr_(r.desc), label);
            desc->setFont(TextStyles::footnote());
            desc->setWordWrap(true);
            text->addWidget(desc);
        }
        auto *recorder = new ShortcutRecorder(r.name, defaults_, hooks, keys);
        recorder->setObjectName(r.name.name());
        recorders_.insert(r.name.name(), recorder);
        keyForm->addRow(label, recorder);
    }
    page->addWidget(keys);

    auto *monitors = section("preferences_monitors", this);
    auto *monitorRows = new QVBoxLayout(monitors);
    followFocus_ = new QCheckBox(tr_("paste_queue_auto_follow_focus"), monitors);
    monitorRows->addWidget(followFocus_);
    page->addWidget(monitors);
    // The stretch takes up spare height, so the groups stay together at the top.
    page->addStretch(1);

    // activated is sent only for a user's choice, not for setCurrentIndex(), so refresh() can
    // select an entry without writing it back. textEdited below is likewise silent for setText().
    connect(order_, &QComboBox::activated, this, [this](int i) {
        defaults_.set(Defaults::pasteStackOrder.name(), order_->itemData(i));
    });
    connect(postAction_, &QComboBox::activated, this, [this](int i) {
        defaults_.set(Defaults::postAction.name(), postAction_->itemData(i));
    });
    connect(postActionText_, &QLineEdit::textEdited, this,
            [this](const QString &t) { Defaults::postActionText.set(defaults_, t); });
    // toggled also fires when setChecked() changes the box, so a refresh can write back the value
    // it has just read. It ends there: setting the box to the state it already has sends no
    // further signal.
    connect(removeAfterPaste_, &QCheckBox::toggled, this, [this](bool on) { Defaults::removeAfterPaste.set(defaults_, on); });
    connect(followFocus_, &QCheckBox::toggled, this, [this](bool on) { Defaults::autoMoveToFocusingScreen.set(defaults_, on); });
    connect(&defaults_, &UserDefaults::changed, this, &PasteStackSettings::refresh);
    // Comes after the fields are built, because refresh() uses them without checking for null.
    // This pass also decides whether the text field is visible at first.
    for (const QString &name : {Defaults::pasteStackOrder.name(), Defaults::postAction.name(), Defaults::postActionText.name(),
                                Defaults::removeAfterPaste.name(), Defaults::autoMoveToFocusingScreen.name()})
        refresh(name);
}

// Names that belong to none of these controls fall through without effect, so the handler can
// listen to every change of the defaults.
void PasteStackSettings::refresh(const QString &name)
{
    if (name == Defaults::pasteStackOrder.name()) {
        // findData() gives -1 for a value that isn't listed, and the box then shows no selection.
        order_->setCurrentIndex(order_->findData(rawValue(Defaults::pasteStackOrder.value(defaults_))));
    } else if (name == Defaults::postAction.name()) {
        const PostActionType action = Defaults::postAction.value(defaults_);
        postAction_->setCurrentIndex(postAction_->findData(rawValue(action)));
        // The text field shows only for "text"; what was typed stays stored meanwhile.
        postActionText_->setVisible(action == PostActionType::text);
    } else if (name == Defaults::postActionText.name()) {
        // While the user types, the field already holds the stored text. Setting it again would
        // move the cursor to the end, which would disturb an edit in the middle of the text.
        if (postActionText_->text() != Defaults::postActionText.value(defaults_))
            postActionText_->setText(Defaults::postActionText.value(defaults_));
    } else if (name == Defaults::removeAfterPaste.name()) {
        removeAfterPaste_->setChecked(Defaults::removeAfterPaste.value(defaults_));
    } else if (name == Defaults::autoMoveToFocusingScreen.name()) {
        followFocus_->setChecked(Defaults::autoMoveToFocusingScreen.value(defaults_));
    }
}

} // namespace qv
