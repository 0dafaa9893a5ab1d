/*
 * Builds the editor rows for smart-list rules, one widget class per kind of rule, from pickers,
 * text fields and toggles. Each view reads the rule through its RuleBinding while it is built,
 * sets its controls, and only then connects their signals, so showing the starting values triggers
 * no handler. Afterwards a user's change runs a handler that passes write a small function
 * altering one field. RuleToggle and NumberFilter know nothing of rules and report through
 * signals. The handlers hold the binding by reference, so it must outlive the view.
 * SourceAppOptionView and GroupOptionView may also write a default while being built.
 */
#include "lists/OptionViews.h"

#include "foundation/Localization.h"
#include "history/Lists.h"
#include "lists/ListsEnvironment.h"
#include "lists/ListsText.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace qv {

namespace {

// The layout has no margins, so a toggle or number field nested in a view adds no inset of its
// own. Constructing it on w installs it there and hands it to w.
QHBoxLayout *row(QWidget *w)
{
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    return l;
}

// The entries go in before the width is settled, because fixPickerWidth measures what the picker
// holds at that moment. Keys are localized for display only; the value travels as item data, which
// select and the change handlers read back.
QComboBox *makePicker(QWidget *parent, const QList<QPair<QString, QVariant>> &entries, std::optional<int> width)
{
    auto *c = new QComboBox(parent);
    for (const auto &[key, value] : entries)
        c->addItem(Localization::localized(key), value);
    if (width)
        fixPickerWidth(c, *width);
    else
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return c;
}

// A value that no entry carries leaves the picker as it is, which after filling means on its first
// entry. Call it before connecting currentIndexChanged, or the selection would be written back as
// if the user had made it.
void select(QComboBox *c, const QVariant &value)
{
    const int i = c->findData(value);
    if (i >= 0)
        c->setCurrentIndex(i);
}

} // namespace

// Call this after the entries are added: later ones are not measured, and the width stays fixed.
void fixPickerWidth(QComboBox *picker, int width)
{
    // What the style draws around the text (frame, arrow), measured at a sample width.
    QStyleOptionComboBox option;
    // initFrom also takes over the widget's own rectangle, so the sample rectangle has to be set
    // after it.
    option.initFrom(picker);
    option.rect = QRect(0, 0, 200, picker->sizeHint().height());
    const int chrome = 200 - picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker).width();
    int widest = 0;
    for (int i = 0; i < picker->count(); ++i)
        widest = std::max(widest, picker->fontMetrics().horizontalAdvance(picker->itemText(i)));
    // If the style leaves 170 of the 200 sample points for text, chrome is 30. A widest entry of
    // 90 then needs 90 + 30 + 2 = 122, which wins over a requested 100; one of 60 needs 92, so 100
    // stands.
    picker->setFixedWidth(std::max(width, widest + chrome + 2));
}

// ---- RuleToggle ------------------------------------------------------------------------

RuleToggle::RuleToggle(QString onKey, QString offKey, bool value, QWidget *parent)
    : QWidget(parent), onKey_(std::move(onKey)), offKey_(std::move(offKey)), value_(value), button_(new QPushButton(this))
{
    row(this)->addWidget(button_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // As wide as its longer word, not a dialog button's 80 points: the keyword field
    // beside it keeps the room.
    const QStringList words = onKey_.isEmpty() ? QStringList{QStringLiteral("Aa"), QStringLiteral("aa")}
                                               : QStringList{Localization::localized(onKey_), Localization::localized(offKey_)};
    int widest = 0;
    for (const QString &w : words)
        widest = std::max(widest, button_->fontMetrics().horizontalAdvance(w));
    // With a widest word of 40 and a button margin of 6 the width is 40 + 12 + 8 = 60. Measuring
    // both words keeps the button from changing size when it flips.
    button_->setFixedWidth(widest + 2 * button_->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button_) + 8);
    setValue(value);
    // Only a click emits toggled. The state flips before the signal goes out, so receivers get the
    // new value and value() already agrees with it.
    connect(button_, &QPushButton::clicked, this, [this] {
        setValue(!value_);
        emit toggled(value_);
    });
}

// Emits nothing, so code can set the state without causing a rule to be written. An empty onKey_
// selects the fixed letters "Aa" and "aa", and offKey_ is then ignored.
void RuleToggle::setValue(bool value)
{
    value_ = value;
    button_->setText(onKey_.isEmpty() ? (value ? QStringLiteral("Aa") : QStringLiteral("aa"))
                                      : Localization::localized(value ? onKey_ : offKey_));
}

// ---- KeywordOptionView -----------------------------------------------------------------

KeywordOptionView::KeywordOptionView(RuleBinding &rule, QWidget *parent) : QWidget(parent)
{
    const KeywordFilterData data = rule.read().keywordFilterData;
    auto *l = row(this);
    type_ = makePicker(this,
                   {{QStringLiteral("pin_lists_filter_contains"), int(KeywordMatchType::Contains)},
                    {QStringLiteral("pin_lists_filter_starts_with"), int(KeywordMatchType::StartsWith)},
                    {QStringLiteral("pin_lists_filter_ends_with"), int(KeywordMatchType::EndsWith)},
                    {QStringLiteral("pin_lists_filter_matches_word"), int(KeywordMatchType::MatchesWord)},
                    {QStringLiteral("pin_lists_filter_regular_expression"), int(KeywordMatchType::Regex)}},
                   100);
    select(type_, int(data.type));
    keyword_ = new QLineEdit(data.keyword, this);
    // The case toggle reads "aa" while matching ignores case and "Aa" while it does not.
    case_ = new RuleToggle({}, {}, data.caseSensitive, this);
    // The starting state is set here because the type handler below, which does the same on a
    // change, has not run yet.
    case_->setEnabled(data.type != KeywordMatchType::Regex);
    include_ = new RuleToggle(QStringLiteral("pin_lists_filter_include"), QStringLiteral("pin_lists_filter_exclude"), data.include, this);
    l->addWidget(type_);
    l->addWidget(keyword_, 1);
    l->addWidget(case_);
    l->addWidget(include_);

    connect(type_, &QComboBox::currentIndexChanged, this, [this, &rule] {
        const auto t = KeywordMatchType(type_->currentData().toInt());
        rule.write([t](SmartListOption &o) { o.keywordFilterData.type = t; });
        case_->setEnabled(t != KeywordMatchType::Regex);
    });
    // textEdited fires for the user's typing but not for setText, so each edit stores the keyword
    // and filling the field from code does not. The text is captured by reference, which requires
    // write to run the change before it returns.
    connect(keyword_, &QLineEdit::textEdited, this, [&rule](const QString &text) {
        rule.write([&text](SmartListOption &o) { o.keywordFilterData.keyword = text; });
    });
    connect(case_, &RuleToggle::toggled, this, [&rule](bool v) { rule.write([v](SmartListOption &o) { o.keywordFilterData.caseSensitive = v; }); });
    connect(include_, &RuleToggle::toggled, this, [&rule](bool v) { rule.write([v](SmartListOption &o) { o.keywordFilterData.include = v; }); });
}

// ---- MediaTypeOptionView ---------------------------------------------------------------

const QList<MediaType> &MediaTypeOptionView::menuOrder()
{
    // Selection and storage go by item data, not by position, so reordering this list changes the
    // menu and leaves the meaning of stored rules alone.
    static const QList<MediaType> order{MediaType::Text, MediaType::Image, MediaType::File, MediaType::Html,
                                       MediaType::Rtf,  MediaType::Link,  MediaType::Unknown};
    return order;
}

MediaTypeOptionView::MediaTypeOptionView(RuleBinding &rule, QWidget *parent) : QWidget(parent)
{
    const MediaTypeFilterData data = rule.read().mediaTypeFilterData;
    auto *l = row(this);
    include_ = new RuleToggle(QStringLiteral("pin_lists_filter_is"), QStringLiteral("pin_lists_filter_is_not"), data.include, this);
    QList<QPair<QString, QVariant>> entries;
    for (MediaType t : menuOrder()) {
        const QString raw = MediaTypes::rawValue(t);
        // The key is the prefix plus the type's raw value, except that Unknown gives
        // "pin_lists_filter_media_type_other". A type added to the menu needs a text under its
        // key.
        entries << qMakePair(QStringLiteral("pin_lists_filter_media_type_") + (t == MediaType::Unknown ? QStringLiteral("other") : raw),
                             QVariant(int(t)));
    }
    type_ = makePicker(this, entries, std::nullopt);
    select(type_, int(data.type));
    l->addWidget(include_);
    l->addWidget(type_);
    l->addStretch(1);
    connect(include_, &RuleToggle::toggled, this, [&rule](bool v) { rule.write([v](SmartListOption &o) { o.mediaTypeFilterData.include = v; }); });
    connect(type_, &QComboBox::currentIndexChanged, this, [this, &rule] {
        const auto t = MediaType(type_->currentData().toInt());
        rule.write([t](SmartListOption &o) { o.mediaTypeFilterData.type = t; });
    });
}

// ---- NumberFilter / TextLengthOptionView -----------------------------------------------

NumberFilter::NumberFilter(const QString &title, qint64 number, QWidget *parent) : QWidget(parent)
{
    auto *l = row(this);
    field_ = new QSpinBox(this);
    // A stored rule keeps the number in 32 bits: the field stops there.
    field_->setRange(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    // Clamping comes before the narrowing to int: 3000000000 shows as 2147483647 instead of
    // wrapping to a negative number. The signal is connected further down, so the clamped value is
    // not reported as a change.
    field_->setValue(int(std::clamp<qint64>(number, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
    field_->setMinimumWidth(60);
    // Without keyboard tracking, typing 120 reports 120 once, on Enter or when the field loses
    // focus, rather than 1, 12 and 120, each of which would be written to the rule.
    field_->setKeyboardTracking(false);
    field_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    field_->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Whole numbers without grouping separators.
    field_->setGroupSeparatorShown(false);
    // QSpinBox has no placeholder property of its own, so the text is set on the line edit inside
    // it.
    if (QLineEdit *edit = field_->findChild<QLineEdit *>())
        edit->setPlaceholderText(title);
    l->addWidget(field_);
    connect(field_, &QSpinBox::valueChanged, this, [this](int v) { emit numberChanged(v); });
}

const QList<TextLengthCompare> &TextLengthOptionView::menuOrder()
{
    static const QList<TextLengthCompare> order{TextLengthCompare::Lt, TextLengthCompare::LtOrEq, TextLengthCompare::Eq,
                                                TextLengthCompare::Gt, TextLengthCompare::GtOrEq};
    return order;
}

TextLengthOptionView::TextLengthOptionView(RuleBinding &rule, QWidget *parent) : QWidget(parent)
{
    const TextLengthFilterData data = rule.read().textLengthFilterData;
    auto *l = row(this);
    // An operator added to menuOrder needs a key here too; otherwise value() returns an empty
    // string and the entry has no text to look up.
    static const QHash<int, QString> keys{{int(TextLengthCompare::Lt), QStringLiteral("pin_lists_filter_text_length_lt")},
                                          {int(TextLengthCompare::LtOrEq), QStringLiteral("pin_lists_filter_text_length_lt_eq")},
                                          {int(TextLengthCompare::Eq), QStringLiteral("pin_lists_filter_text_length_eq")},
                                          {int(TextLengthCompare::Gt), QStringLiteral("pin_lists_filter_text_length_gt")},
                                          {int(TextLengthCompare::GtOrEq), QStringLiteral("pin_lists_filter_text_length_gt_eq")}};
    QList<QPair<QString, QVariant>> entries;
    for (TextLengthCompare c : menuOrder())
        entries << qMakePair(keys.value(int(c)), QVariant(int(c)));
    compare_ = makePicker(this, entries, 120);
    select(compare_, int(data.compare));
    number_ = new NumberFilter(QString(), data.number, this);
    l->addWidget(compare_);
    l->addWidget(number_);
    l->addStretch(1);
    connect(compare_, &QComboBox::currentIndexChanged, this, [this, &rule] {
        const auto c = TextLengthCompare(compare_->currentData().toInt());
        rule.write([c](SmartListOption &o) { o.textLengthFilterData.compare = c; });
    });
    connect(number_, &NumberFilter::numberChanged, this, [&rule](qint64 n) { rule.write([n](SmartListOption &o) { o.textLengthFilterData.number = n; }); });
}

// ---- LinkOptionView / RemoteOptionView -------------------------------------------------

LinkOptionView::LinkOptionView(RuleBinding &rule, QWidget *parent) : QWidget(parent)
{
    auto *l = row(this);
    toggle_ = new RuleToggle(QStringLiteral("pin_lists_filter_is"), QStringLiteral("pin_lists_filter_is_not"), rule.read().linkFilterData.isLink, this);
    l->addWidget(toggle_);
    l->addWidget(new QLabel(l10n("pin_lists_filter_link"), this));
    l->addStretch(1);
    connect(toggle_, &RuleToggle::toggled, this, [&rule](bool v) { rule.write([v](SmartListOption &o) { o.linkFilterData.isLink = v; }); });
}

RemoteOptionView::RemoteOptionView(RuleBinding &rule, QWidget *parent) : QWidget(parent)
{
    auto *l = row(this);
    l->addWidget(new QLabel(l10n("pin_lists_filter_remote_title"), this));
    // The item data are the Booleans that isRemote stores, so select and the handler need no
    // mapping from positions.
    picker_ = makePicker(this, {{QStringLiteral("pin_lists_filter_remote_other"), true}, {QStringLiteral("pin_lists_filter_remote_this"), false}},
                     std::nullopt);
    select(picker_, rule.read().remoteFilterData.isRemote);
    l->addWidget(picker_);
    l->addStretch(1);
    connect(picker_, &QComboBox::currentIndexChanged, this, [this, &rule] {
        const bool v = picker_->currentData().toBool();
        rule.write([v](SmartListOption &o) { o.remoteFilterData.isRemote = v; });
    });
}

// ---- SourceAppOptionView ---------------------------------------------------------------

SourceAppOptionView::SourceAppOptionView(RuleBinding &rule, const ListsEnvironment &env, QWidget *parent) : QWidget(parent)
{
    auto *l = row(this);
    include_ = new RuleToggle(QStringLiteral("pin_lists_filter_from"), QStringLiteral("pin_lists_filter_not_from"),
                              rule.read().sourceAppFilterData.include, this);
    app_ = new QComboBox(this);
    app_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    l->addWidget(include_);
    l->addWidget(app_);
    l->addStretch(1);
    // Runs before app_ is connected, so filling the picker and selecting the current application
    // do not reach the handler. The environment is used only during this call, unlike in
    // GroupOptionView.
    loadApplications(rule, env);
    connect(include_, &RuleToggle::toggled, this, [&rule](bool v) { rule.write([v](SmartListOption &o) { o.sourceAppFilterData.include = v; }); });
    connect(app_, &QComboBox::currentIndexChanged, this, [this, &rule] {
        const QString id = app_->currentData().toString();
        rule.write([&id](SmartListOption &o) { o.sourceAppFilterData.app = id; });
    });
}

// Fills the picker and settles which application the rule names. Missing callbacks in the
// environment count as no applications and no active one.
void SourceAppOptionView::loadApplications(RuleBinding &rule, const ListsEnvironment &env)
{
    QList<ListsApplication> apps = env.applications ? env.applications() : QList<ListsApplication>();
    // The stable sort keeps applications whose lower-cased names are equal in the order they were
    // delivered. Those without a name sort first, although they are shown by their bundleId.
    std::stable_sort(apps.begin(), apps.end(), [](const ListsApplication &a, const ListsApplication &b) {
        return a.appName.toLower() < b.appName.toLower();
    });
    applications_.clear();
    for (const ListsApplication &a : apps) {
        applications_ << a.bundleId;
        app_->addItem(a.appName.isEmpty() ? a.bundleId : a.appName, a.bundleId);
    }
    const QString active = env.activeApp ? env.activeApp() : QString();
    // value(0) yields an empty string for an empty list, where first() would be invalid.
    const QString fallback = applications_.contains(active) ? active : applications_.value(0);
    QString current = rule.read().sourceAppFilterData.app;
    // The default is stored at once, so the rule names the application shown even if the user
    // never touches the picker.
    if (current.isEmpty()) {
        current = fallback;
        rule.write([&current](SmartListOption &o) { o.sourceAppFilterData.app = current; });
    } else if (!applications_.contains(current)) {
        // A rule keeps naming an application the history no longer records.
        app_->insertItem(0, current, current);
    }
    // An entry inserted at the front is not in applications_, so picker positions can be one ahead
    // of that list. That is why selection here and in the handler goes by item data.
    select(app_, current);
}

// ---- GroupOptionView -------------------------------------------------------------------

GroupOptionView::GroupOptionView(RuleBinding &rule, const ListsEnvironment &env, QWidget *parent) : QWidget(parent)
{
    auto *l = row(this);
    include_ = new RuleToggle(QStringLiteral("pin_lists_filter_belongs"), QStringLiteral("pin_lists_filter_not_belongs"),
                              rule.read().groupFilterData.include, this);
    // Replaces the width RuleToggle measured from its two words.
    include_->button()->setFixedWidth(120);
    l->addWidget(include_);
    // Has to come before the branch below, which depends on groups_ and uses the picker_ that this
    // call creates only when there is a list to offer.
    loadGroups(rule, env);
    if (groups_.isEmpty()) {
        empty_ = new QLabel(l10n("pin_lists_filter_lists_empty"), this);
        l->addWidget(empty_);
    } else {
        l->addWidget(picker_);
        // This handler also keeps env by reference, so the environment must outlive the view as
        // well as the binding.
        connect(picker_, &QComboBox::currentIndexChanged, this,
                [this, &rule, &env](int index) { selectionChanged(rule, env, index); });
    }
    l->addStretch(1);
    connect(include_, &RuleToggle::toggled, this, [&rule](bool v) { rule.write([v](SmartListOption &o) { o.groupFilterData.include = v; }); });
}

// Builds groups_ and names in parallel: the picker's entries carry no item data, so position i in
// the picker must always mean groups_[i]. Whatever is added to one has to be added to the other at
// the same place.
void GroupOptionView::loadGroups(RuleBinding &rule, const ListsEnvironment &env)
{
    const QString all = QString::fromLatin1(Lists::kPresetAll);
    QStringList names;
    for (GroupItem *g : Lists(env.storeOrShared()).fetchNormalLists()) {
        if (g->presetId() == all)
            continue;
        groups_ << g->objectId();
        names << (g->name().isEmpty() ? l10n("pin_unknown") : g->name());
    }
    if (groups_.isEmpty())
        return;
    const SmartListOption current = rule.read();
    // Lists are compared by identifier, and a null identifier stands for a rule that names no
    // list.
    const ObjectId named = current.groupFilterData.group ? current.groupFilterData.group->objectId() : ObjectId();
    if (named.isNull()) {
        const ObjectId first = groups_.first();
        ManagedObjectContext *ctx = env.contextOrView();
        // The change looks the list up by identifier in the context when it runs, instead of
        // carrying a GroupItem pointer along.
        rule.write([ctx, first](SmartListOption &o) { o.groupFilterData.group = ctx->existing<GroupItem>(first); });
    } else if (!groups_.contains(named)) {
        // A rule keeps naming a list that is not offered any more (now a smart list).
        groups_.prepend(named);
        // The pointer is set here, because named is not null only when the rule has a group.
        const QString name = current.groupFilterData.group->name();
        names.prepend(name.isEmpty() ? l10n("pin_unknown") : name);
    }
    picker_ = new QComboBox(this);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->addItems(names);
    // With groups A and B, a rule naming B selects 1. One naming X, which is not offered, has made
    // the list X, A, B and selects 0. A rule without a list also selects 0, the first list just
    // written to it.
    selection_ = named.isNull() ? 0 : int(groups_.indexOf(named));
    picker_->setCurrentIndex(selection_);
}

void GroupOptionView::selectionChanged(RuleBinding &rule, const ListsEnvironment &env, int index)
{
    // A combo box reports -1 when nothing is selected; such an index must not reach groups_ or the
    // rule.
    if (index < 0 || index >= groups_.size())
        return;
    selection_ = index;
    const ObjectId id = groups_[index];
    ManagedObjectContext *ctx = env.contextOrView();
    rule.write([ctx, id](SmartListOption &o) { o.groupFilterData.group = ctx->existing<GroupItem>(id); });
}

} // namespace qv
