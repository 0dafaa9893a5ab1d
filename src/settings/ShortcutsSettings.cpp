/*
 * Builds the shortcuts page once, in the constructor, from two static tables: recordable rows and
 * fixed reference rows. The tables hold localisation keys, which are looked up only while the
 * widgets are made. The first section pairs a hot-key name with a recorder, the second lays the
 * reference rows out in a grid, and a third appears when the host supplies a callback for the
 * lists' recorders. Recorders made here and those handed over are kept in two separate lists.
 */
#include "settings/ShortcutsSettings.h"

#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "settings/SettingsForm.h"
#include "viewkit/ShortcutRecorder.h"
#include "viewkit/TextStyles.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

// An empty key stays an empty text and never reaches the lookup.
QString text(const QString &key)
{
    return key.isEmpty() ? QString() : Localization::localized(key);
}

// The title and, when there is one, its second line.
QWidget *titleStack(const QString &nameKey, const QString &descKey)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    auto *title = new QLabel(text(nameKey), w);
    title->setTextFormat(Qt::PlainText);
    v->addWidget(title);
    if (!descKey.isEmpty()) {
        QLabel *second = secondaryLabel(text(descKey), w);
        second->setFont(TextStyles::footnote());
        v->addWidget(second);
    }
    // In the reference grid only the second column stretches, so this keeps the title column at
    // least 200 wide however short its texts are.
    w->setMinimumWidth(200);
    return w;
}

// Compares names exactly; on nullptr the constructor leaves the row out.
const HotKeyName *hotKeyNamed(const QString &name)
{
    for (const HotKeyName *n : HotKeyNames::all())
        if (n->name() == name)
            return n;
    return nullptr;
}

} // namespace

// The second value of a row must equal a registered hot-key name, or the page drops that row
// without a message.
QList<ShortcutSetting> ShortcutsSettings::shortcuts()
{
    return {
        {QStringLiteral("shortcuts_quick_menu"), QStringLiteral("popup"), {}},
        {QStringLiteral("shortcuts_main_window"), QStringLiteral("pinnedWindow"), {}},
        {QStringLiteral("shortcuts_paste_stack"), QStringLiteral("copyStackQuote"), {}},
        {QStringLiteral("shortcuts_split_copy"), QStringLiteral("copyAndSplit"), QStringLiteral("shortcuts_split_copy_desc")},
    };
}

QList<ShortcutDisplay> ShortcutsSettings::shortcutsDisplay()
{
    // An empty string parts two groups. The other strings also serve as stems for the key of the
    // shortcut's text, so both keys must change together.
    static const char *const rows[] = {
        "shortcuts_display_select_item", "shortcuts_display_move_to_item", "shortcuts_display_copy_to_clipboard",
        "shortcuts_display_format_options_menu", "", "shortcuts_display_preview", "shortcuts_display_search",
        "shortcuts_display_search2", "", "shortcuts_display_favorate", "shortcuts_display_alias", "shortcuts_display_edit", "",
        "shortcuts_display_switch_next_tab", "shortcuts_display_switch_next_tab2", "shortcuts_display_switch_prev_tab",
    };
    QList<ShortcutDisplay> out;
    for (const char *row : rows) {
        const QString name = QString::fromLatin1(row);
        // The second key is derived from the first: "shortcuts_display_search" gives
        // "shortcuts_display_search_shortcut". The id is new on each call, so rows of two calls
        // cannot be matched by it.
        out.append({QUuid::createUuid(), name, name.isEmpty() ? QString() : name + QStringLiteral("_shortcut"), {}});
    }
    return out;
}

ShortcutsSettings::ShortcutsSettings(const SettingsPageHost &host, QWidget *parent) : QWidget(parent)
{
    // The recorders below get this same object, so defaults supplied by the host replace the
    // standard ones for the whole page.
    UserDefaults &d = host.services.defaults ? *host.services.defaults : UserDefaults::standard();
    SettingsForm *form = addScrollingForm(this);

    FormSection *keys = form->addSection();
    const ShortcutRecorder::Hooks hooks{host.services.applyShortcut, host.services.shortcutStatus};
    for (const ShortcutSetting &s : shortcuts()) {
        const HotKeyName *name = hotKeyNamed(s.hotKeyName);
        if (!name)
            continue;
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(titleStack(s.name, s.desc), 1);
        auto *recorder = new ShortcutRecorder(*name, d, hooks);
        // Lets a recorder be found among the page's children by its hot key, for example "popup".
        recorder->setObjectName(s.hotKeyName);
        h->addWidget(recorder, 0, Qt::AlignRight | Qt::AlignVCenter);
        keys->addRow(row);
        // A row skipped above leaves no gap here, so a position in this list need not be the same
        // position in shortcuts().
        recorders_ << recorder;
    }

    FormSection *reference = form->addSection(text(QStringLiteral("shortcuts_for_quick_menu")));
    auto *table = new QWidget;
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);
    int r = 0;
    for (const ShortcutDisplay &row : shortcutsDisplay()) {
        if (row.name.isEmpty()) {
            // The gap uses up a grid row of its own; without the increment the next entry would
            // land in it.
            grid->setRowMinimumHeight(r++, 8);
            continue;
        }
        grid->addWidget(titleStack(row.name, row.desc), r, 0);
        auto *keysText = new QLabel(text(row.shortcutDesc));
        keysText->setTextFormat(Qt::PlainText);
        grid->addWidget(keysText, r, 1, Qt::AlignLeft);
        ++r;
    }
    grid->setColumnStretch(1, 1);
    reference->addRow(table);

    // Without the callback there is no section at all, and listRecorders() stays empty.
    if (host.services.listShortcutRecorders) {
        FormSection *lists = form->addSection(text(QStringLiteral("shortcuts_lists")));
        auto *listTable = new QWidget;
        listTable->setObjectName(QStringLiteral("listShortcuts"));
        auto *listGrid = new QGridLayout(listTable);
        listGrid->setContentsMargins(0, 0, 0, 0);
        listGrid->setVerticalSpacing(4);
        const char *const headers[] = {"shortcuts_lists_name", "shortcuts_for_quick", "shortcuts_for_pin"};
        for (int c = 0; c < 3; ++c) {
            QLabel *h = secondaryLabel(text(QString::fromLatin1(headers[c])), listTable);
            h->setFont(TextStyles::footnote());
            listGrid->addWidget(h, 0, c);
        }
        // Row 0 holds the column headers.
        int row = 1;
        for (const ListShortcutRecorderRow &list : host.services.listShortcutRecorders(listTable)) {
            // A list's title is shown as given, not looked up as a key, and as plain text so that
            // markup in it is not rendered.
            auto *title = new QLabel(list.title, listTable);
            title->setTextFormat(Qt::PlainText);
            listGrid->addWidget(title, row, 0);
            listGrid->addWidget(list.quickMenu, row, 1);
            listGrid->addWidget(list.pinnedWindow, row, 2);
            // The list at index i therefore has its recorders at 2i and 2i + 1.
            listRecorders_ << list.quickMenu << list.pinnedWindow;
            ++row;
        }
        listGrid->setColumnStretch(0, 1);
        lists->addRow(listTable);
    }
    form->addStretch();
}

} // namespace qv
