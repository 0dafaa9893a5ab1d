/*
 * Runs the dialog that creates or edits one list: its name, colour, icon, shortcuts and smart-list
 * rules. Each control writes straight into the GroupItem, which list() looks up by identifier in
 * the current context, and refresh() then brings the colours, preview, rule area and Done button
 * in line with it. A new list lives in a scratch context of its own until pressDone saves it; an
 * existing one is saved through the view context. Done, Delete, reject and the destructor all lead
 * through discardIfNew(), which removes a new list that was not stored.
 */
#include "lists/GroupConfigSettingsView.h"

#include "foundation/Localization.h"
#include "history/Lists.h"
#include "history/ListsColors.h"
#include "history/SmartListOption.h"
#include "lists/EmojiPickerView.h"
#include "lists/ListActions.h"
#include "lists/ListIconView.h"
#include "lists/ListsText.h"
#include "viewkit/ShortcutRecorder.h"
#include "lists/SmartListOptionView.h"
#include "lists/SmartListRulesView.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/ManagedObjectContext.h"
#include "store/SmartListOptionItem.h"
#include "viewkit/ColorView.h"
#include "viewkit/Popover.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/ViewCompat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Keeps the order of allCases, because the colour handler in build() turns a swatch's position
// back into a ListsColors value.
QList<QColor> listColors()
{
    QList<QColor> out;
    for (ListsColors c : allCases<ListsColors>())
        out << listsColor(c);
    return out;
}

ListsColors colorOf(const GroupItem &list)
{
    // A stored colour name that is not known shows as blue.
    return fromRawValue<ListsColors>(list.iconBgColor()).value_or(ListsColors::blue);
}

QFrame *line(QFrame::Shape shape, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(shape);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

// Symbols a list can wear instead of an emoji, each with the localisation key of the
// name its menu entry shows.
const QList<std::pair<QString, const char *>> &listSymbols()
{
    // The symbol name is stored as the list's icon text, in the same field that takes an emoji.
    static const QList<std::pair<QString, const char *>> symbols{
        {QStringLiteral("star.fill"), "list_symbol_star"},
        {QStringLiteral("bookmark.fill"), "list_symbol_bookmark"},
        {QStringLiteral("folder"), "list_symbol_folder"},
        {QStringLiteral("doc"), "list_symbol_document"},
        {QStringLiteral("doc.on.doc"), "list_symbol_documents"},
        {QStringLiteral("clipboard"), "list_symbol_clipboard"},
        {QStringLiteral("pin.fill"), "list_symbol_pin"},
        {QStringLiteral("paperplane.fill"), "list_symbol_paper_plane"},
        {QStringLiteral("number"), "list_symbol_number"},
        {QStringLiteral("t.square"), "list_symbol_text"},
        {QStringLiteral("paintbrush"), "list_symbol_brush"},
        {QStringLiteral("scissors"), "list_symbol_scissors"},
        {QStringLiteral("list.dash"), "list_symbol_list"},
        {QStringLiteral("clock.arrow.circlepath"), "list_symbol_history"},
        {QStringLiteral("checkmark.circle"), "list_symbol_check_mark"},
        {QStringLiteral("exclamationmark.triangle"), "list_symbol_warning"},
        {QStringLiteral("magnifyingglass"), "list_symbol_search"},
        {QStringLiteral("gear"), "list_symbol_gear"},
    };
    return symbols;
}

} // namespace

GroupConfigSettingsView::GroupConfigSettingsView(ObjectId listId, const ListsEnvironment &env, QWidget *parent)
    : QDialog(parent), list_(listId), isNew_(false), env_(env)
{
    // Drops a context handed in with the environment. It has to happen before build(), which
    // passes env_ on to the rules view.
    env_.context = nullptr;
    build();
}

GroupConfigSettingsView::GroupConfigSettingsView(NewList, const ListsEnvironment &env, QWidget *parent)
    : QDialog(parent), isNew_(true), env_(env)
{
    // The new list is inserted in a context of its own, so nothing of it reaches the store before
    // Done. env_.context and list_ must both be set before build() reads them. Without a scratch
    // context list_ stays null, and refresh() leaves Done disabled.
    scratch_ = env_.storeOrShared().newEditingContext(QStringLiteral("list-editor"));
    env_.context = scratch_.get();
    if (scratch_)
        list_ = ListActions::insertNewList(*scratch_)->objectId();
    build();
}

void GroupConfigSettingsView::build()
{
    setWindowTitle(l10n("pin_lists_title"));
    setWindowModality(Qt::WindowModal);
    GroupItem *g = this->list();
    // Hot-key names are made of the persistentId: a list gets its own before any recorder.
    if (g)
        ListActions::ensurePersistentId(*g);
    const QString persistentId = g ? g->persistentId() : QString();

    auto *outer = new QVBoxLayout(this);
    auto *title = new QLabel(l10n("pin_lists_title"), this);
    QFont headline = title->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    title->setAlignment(Qt::AlignHCenter);
    title->setContentsMargins(0, 0, 0, 8);
    outer->addWidget(title);

    auto *form = new QVBoxLayout;
    outer->addLayout(form);

    name_ = new QLineEdit(this);
    name_->setPlaceholderText(l10n("pin_lists_name"));
    form->addWidget(name_);

    // Colour row: label, the twelve colours, a divider, the preview of the icon.
    auto *colorRow = new QHBoxLayout;
    colorRow->setContentsMargins(0, 8, 0, 8);
    auto *colorLabel = new QLabel(l10n("pin_lists_color"), this);
    colorRow->addWidget(colorLabel, 0, Qt::AlignTop);
    colors_ = new ColorView(listColors(), 16, this);
    colorRow->addWidget(colors_, 0, Qt::AlignTop);
    auto *divider = line(QFrame::VLine, this);
    divider->setFixedSize(1 + 2 * 8, 40);
    colorRow->addWidget(divider, 0, Qt::AlignTop);
    colorRow->addWidget(new QLabel(l10n("pin_lists_color_preview"), this), 0, Qt::AlignTop);
    auto *preview = new ListIconView(this);
    preview_ = preview;
    colorRow->addWidget(preview_, 0, Qt::AlignTop);
    symbols_ = new QToolButton(this);
    symbols_->setToolTip(l10n("pin_lists_icon_symbol"));
    symbols_->setIcon(SymbolIcons::icon(QStringLiteral("star.fill")));
    symbols_->setPopupMode(QToolButton::InstantPopup);
    auto *symbolMenu = new QMenu(symbols_);
    symbols_->setObjectName(QStringLiteral("symbolsButton"));
    // Each action carries its own copy of the symbol name, to be used long after this loop has
    // ended.
    for (const auto &[symbol, nameKey] : listSymbols())
        symbolMenu->addAction(SymbolIcons::icon(symbol), l10n(nameKey), this, [this, symbol = symbol] { setIconText(symbol); });
    symbols_->setMenu(symbolMenu);
    colorRow->addWidget(symbols_, 0, Qt::AlignTop);
    colorRow->addStretch(1);
    form->addLayout(colorRow);

    auto *keys = new QFormLayout;
    ViewCompat::groupedFormStyleCompat(*keys);
    UserDefaults &defaults = env_.defaultsOrStandard();
    // The recorders work on the defaults and not on the list's context. Rolling the context back
    // does not cover them, which is why discardIfNew removes a new list's shortcuts separately.
    shortcut_ = new ShortcutRecorder(HotKeyNames::listShortcutName(persistentId), defaults, env_.recorderHooks(), this);
    pinShortcut_ = new ShortcutRecorder(HotKeyNames::pinListShortcutName(persistentId), defaults, env_.recorderHooks(), this);
    keys->addRow(l10n("pin_lists_shortcut"), shortcut_);
    keys->addRow(l10n("pin_lists_shortcut_for_pin"), pinShortcut_);
    form->addLayout(keys);
    form->addWidget(line(QFrame::HLine, this));

    auto *smartRow = new QHBoxLayout;
    smartRow->addWidget(new QLabel(l10n("pin_lists_smartlist"), this));
    smart_ = new QCheckBox(this);
    smartRow->addWidget(smart_);
    smartRow->addStretch(1);
    form->addLayout(smartRow);

    // The row also supplies match_, the combo box that is set and connected further down.
    matchRow_ = SmartListRulesView::matchRow(this, match_);
    form->addWidget(matchRow_);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(100);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: rgba(128,128,128,26); border-radius: 8px; }"));
    rulesBox_ = scroll;
    // The rules view gets the list's identifier and the environment as they are now, so both must
    // be final by this point.
    rules_ = new SmartListRulesView(list_, env_, scroll);
    rules_->setAutoFillBackground(false);
    scroll->setWidget(rules_);
    form->addWidget(rulesBox_, 1);

    outer->addWidget(line(QFrame::HLine, this));
    auto *buttons = new QHBoxLayout;
    delete_ = new QPushButton(l10n("pin_lists_delete"), this);
    delete_->setMinimumWidth(60);
    delete_->setStyleSheet(QStringLiteral("color: red;"));
    done_ = new QPushButton(l10n("pin_lists_done"), this);
    done_->setMinimumWidth(60);
    done_->setDefault(true);
    buttons->addWidget(delete_);
    buttons->addStretch(1);
    buttons->addWidget(done_);
    outer->addLayout(buttons);

    // The stored values are shown before the signals are connected. Otherwise setting the combo
    // box would run its handler and write the value back into the list.
    if (g) {
        name_->setText(g->name());
        smart_->setChecked(g->isSmartList());
        // Entry 0 stands for matching all rules and entry 1 for the other case; the handler below
        // reads the same choice from the entry's data.
        match_->setCurrentIndex(g->matchAllCases() ? 0 : 1);
    }
    refresh();

    // textEdited reports typing only, not a setText from code.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (GroupItem *l = list())
            l->setName(text);
        refresh();
    });
    connect(colors_, &ColorView::selectionChanged, this, [this](const QColor &color) {
        // The swatch's position gives the enum value: the colour at index 3 is stored as the raw
        // value of allCases[3]. A colour that is not among the swatches gives -1 and is ignored.
        const qsizetype i = colors_->colors().indexOf(color);
        GroupItem *l = list();
        if (!l || i < 0)
            return;
        l->setIconBgColor(rawValue(allCases<ListsColors>()[size_t(i)]));
        refresh();
    });
    connect(preview, &ListIconView::clicked, this, &GroupConfigSettingsView::openEmojiPicker);
    // clicked is not emitted by setChecked, so the setChecked inside setSmartList does not call
    // the handler again.
    connect(smart_, &QCheckBox::clicked, this, &GroupConfigSettingsView::setSmartList);
    connect(match_, &QComboBox::currentIndexChanged, this, [this] {
        if (GroupItem *l = list())
            l->setMatchAllCases(match_->currentData().toBool());
    });
    connect(done_, &QPushButton::clicked, this, &GroupConfigSettingsView::pressDone);
    connect(delete_, &QPushButton::clicked, this, &GroupConfigSettingsView::pressDelete);
}

// QWidget would delete the children only after this class's members, scratch_ among them, are
// gone. They are therefore deleted here by hand, after a new list has been dropped for a dialog
// destroyed without Done or Cancel.
GroupConfigSettingsView::~GroupConfigSettingsView()
{
    discardIfNew();
    // The rows read the new list's context by identifier: they go before it does.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Looks the list up on each call instead of keeping a pointer, so that a list deleted meanwhile
// gives null and not a dangling object. Callers have to test the result.
GroupItem *GroupConfigSettingsView::list() const
{
    ManagedObjectContext *ctx = env_.contextOrView();
    return ctx && !list_.isNull() ? ctx->existing<GroupItem>(list_) : nullptr;
}

// Called after each edit that can alter what is shown. Without a list it falls back to blue, no
// icon, hidden rules and a disabled Done button.
void GroupConfigSettingsView::refresh()
{
    const GroupItem *g = list();
    const bool smart = g && g->isSmartList();
    const ListsColors color = g ? colorOf(*g) : ListsColors::blue;
    colors_->setSelection(listsColor(color));
    // The cast holds because build() stores a ListIconView in preview_.
    auto *preview = static_cast<ListIconView *>(preview_);
    preview->setColor(listsColor(color));
    preview->setIcon(g ? g->icon() : QString());
    matchRow_->setVisible(smart);
    rulesBox_->setVisible(smart);
    // A list must have a name before it can be saved.
    done_->setEnabled(g && !g->name().isEmpty());
    // The width is fixed for each mode; adjustSize then fits the height, which changes as the rule
    // area comes and goes.
    setFixedWidth(smart ? wideWidth : narrowWidth);
    adjustSize();
}

QList<SmartListOptionView *> GroupConfigSettingsView::ruleRows() const { return rules_->ruleRows(); }

QList<QPushButton *> GroupConfigSettingsView::minusButtons() const { return rules_->minusButtons(); }

QList<QPushButton *> GroupConfigSettingsView::plusButtons() const { return rules_->plusButtons(); }

void GroupConfigSettingsView::setSmartList(bool on)
{
    GroupItem *g = list();
    if (!g)
        return;
    g->setIsSmartList(on);
    // Needed when the call does not come from the check box itself; after a click it changes
    // nothing.
    smart_->setChecked(on);
    // A list without rules is given one, whichever value was set, so the rule area has a row to
    // show.
    if (g->smartListOptions().isEmpty())
        addRule();
    refresh();
}

void GroupConfigSettingsView::addRule() { rules_->addRule(); }

void GroupConfigSettingsView::removeRule(int row) { rules_->removeRule(row); }

// Null while the popover was never opened, is hidden or holds some other widget.
EmojiPickerView *GroupConfigSettingsView::emojiPicker() const
{
    return popover_ && popover_->isVisible() ? qobject_cast<EmojiPickerView *>(popover_->content()) : nullptr;
}

void GroupConfigSettingsView::openEmojiPicker()
{
    // The popover is made once and kept; only its content is replaced at each opening.
    if (!popover_)
        popover_ = new Popover(Popover::Behavior::transient, this);
    // A picker made anew each time: empty search, recent emoji read afresh.
    auto picker = std::make_unique<EmojiPickerView>(nullptr, env_.defaults);
    // The earlier choice is handed over before connecting, and setSelectedEmoji emits nothing, so
    // opening the picker does not touch the icon.
    picker->setSelectedEmoji(selectedEmoji_);
    connect(picker.get(), &EmojiPickerView::selectedEmojiChanged, this, &GroupConfigSettingsView::watchEmoji);
    popover_->setContent(std::move(picker));
    popover_->showRelativeTo(preview_, Edge::bottom);
}

void GroupConfigSettingsView::watchEmoji(const std::optional<Emoji> &emoji)
{
    // The selection is remembered on every signal, for the next picker, while the icon is written
    // only when the text differs from the one last seen here.
    selectedEmoji_ = emoji;
    const std::optional<QString> text = emoji ? std::optional<QString>(emoji->emoji) : std::nullopt;
    if (text == watchedEmoji_)
        return;
    watchedEmoji_ = text;
    setIconText(text.value_or(QString(QLatin1String(""))));
}

// Shared by the emoji picker and the symbol menu; the later choice replaces the earlier one.
void GroupConfigSettingsView::setIconText(const QString &icon)
{
    if (GroupItem *g = list())
        g->setIcon(icon);
    refresh();
}

void GroupConfigSettingsView::pressDone()
{
    CoreDataManager &store = env_.storeOrShared();
    // A new list is saved from its scratch context, an existing one from the view context.
    const bool ok = scratch_ ? store.save(scratch_.get(), QLatin1String(ListActions::kDoneReason))
                             : store.saveViewContext(QLatin1String(ListActions::kDoneReason));
    // A new list that could not be stored is dropped with its scratch pad.
    if (ok)
        isNew_ = false;
    // Must run before closing_ is set, since discardIfNew does nothing from then on. After a
    // successful save isNew_ is already false and the call has no effect.
    discardIfNew();
    closing_ = true;
    accept();
    // Runs after the save or the discard, so the hot keys are registered from the shortcuts that
    // remain.
    if (env_.registerHotKeys)
        env_.registerHotKeys();
    ListActions::announceListsChanged(env_, QLatin1String(ListActions::kDoneReason));
    emit saved();
}

void GroupConfigSettingsView::pressDelete()
{
    // A new list was never stored, so dropping it from the scratch context is enough; a stored one
    // goes through deleteList.
    if (isNew_)
        discardIfNew();
    else if (GroupItem *g = list())
        ListActions::deleteList(env_, *g);
    closing_ = true;
    accept();
    emit deleted();
}

// May be called repeatedly: the first pass clears isNew_, so the destructor finds nothing left to
// do after reject().
void GroupConfigSettingsView::discardIfNew()
{
    // Closed without Done: a new list was never wanted.
    if (!isNew_ || closing_)
        return;
    if (GroupItem *g = list()) {
        // The shortcut names are built from the persistentId, so they are removed while the list
        // object can still be read.
        ListActions::removeShortcuts(env_, g->persistentId());
        ListActions::discardNewList(*g);
    }
    // Rolls back whatever else was changed in the scratch context, such as rules added to the new
    // list.
    if (scratch_)
        scratch_->rollback();
    isNew_ = false;
    if (env_.registerHotKeys)
        env_.registerHotKeys();
}

// Escape and closing the window arrive here through QDialog. The new list is dropped before the
// dialog reports its result.
void GroupConfigSettingsView::reject()
{
    discardIfNew();
    QDialog::reject();
}

} // namespace qv
