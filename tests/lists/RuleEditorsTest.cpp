/*
 * Tests the row that edits one rule of a smart list, and the editor it shows for each kind of
 * rule. The fixture stores a list with one rule, row() opens a view on it by object id, and
 * stored() reads the rule back to see that a change in a picker or field was written at once.
 * Choosing another kind swaps the editor, so editor() has to be asked again afterwards. The last
 * two tests add rules of their own, because defaults are filled in when a view opens on a rule
 * that has no value yet.
 */
#include "ListsEnvFixture.h"

#include "foundation/Localization.h"
#include "lists/ListActions.h"
#include "lists/OptionViews.h"
#include "lists/SmartListOptionView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

using namespace qv;

namespace {

QString l10n(const char *key) { return Localization::localized(QString::fromLatin1(key)); }

struct Rules : qvtest::ListsEnvFixture {
    GroupItem *list = nullptr;
    // The id is kept instead of a pointer, and stored() looks the rule up in the view context at
    // each use.
    ObjectId storedId;

    Rules()
    {
        list = addList(QStringLiteral("smart"), true);
        storedId = ListActions::insertRule(*view(), *list)->objectId();
    }
    SmartListOptionItem *stored() { return view()->existing<SmartListOptionItem>(storedId); }
    std::unique_ptr<SmartListOptionView> row() { return std::make_unique<SmartListOptionView>(storedId, env); }
    // Picks an entry by its visible text, as a user would. ASSERT_GE leaves only this function
    // when the text is missing, so the calling test goes on with the old choice.
    static void choose(QComboBox *c, const QString &text)
    {
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        c->setCurrentIndex(i);
    }
    // Casts the current kind editor to the expected type. EXPECT_TRUE is used because the ASSERT
    // macros cannot stand in a function that returns a value, so a wrong kind is reported and null
    // is returned.
    template <class V> static V *editor(SmartListOptionView &r)
    {
        auto *v = qobject_cast<V *>(r.kindEditor());
        EXPECT_TRUE(v);
        return v;
    }
    static QStringList items(QComboBox *c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
};

} // namespace

TEST_F(Rules, NewRuleShowsTheKeywordEditorWithItsDefaults)
{
    auto r = row();
    EXPECT_EQ(r->kindPicker()->currentText(), l10n("pin_lists_filter_type_keyword"));
    EXPECT_GE(r->kindPicker()->width(), 120);
    auto *k = editor<KeywordOptionView>(*r);
    EXPECT_EQ(k->typePicker()->currentText(), l10n("pin_lists_filter_contains"));
    EXPECT_TRUE(k->keywordField()->text().isEmpty());
    EXPECT_EQ(k->caseToggle()->button()->text(), QStringLiteral("aa"));
    EXPECT_EQ(k->includeToggle()->button()->text(), l10n("pin_lists_filter_include"));
    // Compares the whole menu, so a kind that is added, dropped or moved shows up here.
    EXPECT_EQ(items(r->kindPicker()),
              (QStringList{l10n("pin_lists_filter_type_keyword"), l10n("pin_lists_filter_type_media_type"),
                           l10n("pin_lists_filter_type_text_length"), l10n("pin_lists_filter_type_link"),
                           l10n("pin_lists_filter_type_remote_copies"), l10n("pin_lists_filter_type_app"),
                           l10n("pin_lists_filter_type_lists")}));
}

TEST_F(Rules, NoPickerCutsOneOfItsEntries)
{
    auto r = row();
    // A fixed row width, so that the pickers are measured in the space a row of this size gives
    // them.
    r->resize(560, 40);
    r->show();
    // Every kind's editor, with every entry of each picker chosen in turn.
    for (int kind = 0; kind < r->kindPicker()->count(); ++kind) {
        r->kindPicker()->setCurrentIndex(kind);
        QCoreApplication::processEvents(); // the new editor shows
        int pickers = 0;
        for (QComboBox *c : r->findChildren<QComboBox *>()) {
            // A search through the children also finds pickers that are hidden within the row, and
            // those have no meaningful width to check.
            if (!c->isVisibleTo(r.get()))
                continue;
            ++pickers;
            for (int i = 0; i < c->count(); ++i) {
                QStyleOptionComboBox option;
                // Gives the style the picker's present rectangle and state. The style then works
                // out how much room is left for text beside the frame and the arrow.
                option.initFrom(c);
                const QRect text = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
                // Measured with the picker's own font: an entry whose text is wider than the edit
                // field would be cut when chosen.
                EXPECT_LE(c->fontMetrics().horizontalAdvance(c->itemText(i)), text.width()) << c->itemText(i).toStdString();
            }
        }
        // The kind picker itself is visible for every kind, so finding none would mean the loop
        // measured nothing.
        EXPECT_GE(pickers, 1);
        if (kind == 0) {
            EXPECT_EQ(pickers, 2); // the kind and the keyword's way of matching
        }
    }
    r->kindPicker()->setCurrentIndex(0);
    choose(editor<KeywordOptionView>(*r)->typePicker(), l10n("pin_lists_filter_regular_expression"));
    QCoreApplication::processEvents();
    qvtest::saveRender(*r, QStringLiteral("rule-regular-expression"));
}

TEST_F(Rules, SwitchingKindsAwayAndBackKeepsWhatWasTyped)
{
    auto r = row();
    // Typed through key events, so the text takes the same path as real input.
    QTest::keyClicks(editor<KeywordOptionView>(*r)->keywordField(), QStringLiteral("invoice"));
    EXPECT_EQ(stored()->keyword(), QStringLiteral("invoice")); // written at once
    // Changing the kind rewrites the rule's type but leaves its keyword in place. The new keyword
    // editor made on the way back reads it from there.
    choose(r->kindPicker(), l10n("pin_lists_filter_type_media_type"));
    EXPECT_EQ(stored()->type(), QStringLiteral("mediaType"));
    ASSERT_TRUE(editor<MediaTypeOptionView>(*r));
    choose(r->kindPicker(), l10n("pin_lists_filter_type_keyword"));
    EXPECT_EQ(editor<KeywordOptionView>(*r)->keywordField()->text(), QStringLiteral("invoice"));
}

TEST_F(Rules, RegularExpressionDisablesTheCaseToggleKeepingItsValue)
{
    auto r = row();
    auto *k = editor<KeywordOptionView>(*r);
    // The toggle starts out insensitive to case, so one click turns it on.
    k->caseToggle()->button()->click();
    EXPECT_TRUE(stored()->keywordCaseSensitive());
    choose(k->typePicker(), l10n("pin_lists_filter_regular_expression"));
    // A regular expression greys out the toggle without clearing the stored value, which is why
    // the toggle is still on once another way of matching is chosen.
    EXPECT_FALSE(k->caseToggle()->isEnabled());
    EXPECT_TRUE(stored()->keywordCaseSensitive());
    choose(k->typePicker(), l10n("pin_lists_filter_ends_with"));
    EXPECT_TRUE(k->caseToggle()->isEnabled());
    EXPECT_TRUE(k->caseToggle()->value());
    // A new rule includes what it matches, so a single click turns it into an exclusion.
    k->includeToggle()->button()->click();
    EXPECT_EQ(k->includeToggle()->button()->text(), l10n("pin_lists_filter_exclude"));
    EXPECT_FALSE(stored()->keywordInclude());
}

TEST_F(Rules, MenusFollowTheirOwnOrder)
{
    auto r = row();
    choose(r->kindPicker(), l10n("pin_lists_filter_type_media_type"));
    auto *m = editor<MediaTypeOptionView>(*r);
    EXPECT_EQ(items(m->typePicker()),
              (QStringList{l10n("pin_lists_filter_media_type_text"), l10n("pin_lists_filter_media_type_image"),
                           l10n("pin_lists_filter_media_type_file"), l10n("pin_lists_filter_media_type_html"),
                           l10n("pin_lists_filter_media_type_rtf"), l10n("pin_lists_filter_media_type_link"),
                           l10n("pin_lists_filter_media_type_other")}));
    // The label and the stored value differ here: "other" in the menu is stored as "unknown".
    choose(m->typePicker(), l10n("pin_lists_filter_media_type_other"));
    EXPECT_EQ(stored()->mediaType(), QStringLiteral("unknown"));

    choose(r->kindPicker(), l10n("pin_lists_filter_type_text_length"));
    auto *t = editor<TextLengthOptionView>(*r);
    EXPECT_EQ(items(t->comparePicker()),
              (QStringList{l10n("pin_lists_filter_text_length_lt"), l10n("pin_lists_filter_text_length_lt_eq"),
                           l10n("pin_lists_filter_text_length_eq"), l10n("pin_lists_filter_text_length_gt"),
                           l10n("pin_lists_filter_text_length_gt_eq")}));
    choose(t->comparePicker(), l10n("pin_lists_filter_text_length_eq"));
    EXPECT_EQ(stored()->textLengthCompare(), TextLengthCompares::rawValue(TextLengthCompare::Eq));
}

TEST_F(Rules, NumberFieldStepsBelowZeroAndIgnoresLetters)
{
    auto r = row();
    choose(r->kindPicker(), l10n("pin_lists_filter_type_text_length"));
    QSpinBox *field = editor<TextLengthOptionView>(*r)->numberFilter()->field();
    EXPECT_GE(field->minimumWidth(), 60);
    // The number starts at 0 and the field has no floor there, so one step down gives -1.
    field->stepDown();
    EXPECT_EQ(stored()->textLengthNumber(), -1);
    // Selects the old number so that typing would replace it. Letters are refused, so the -1
    // survives the Return key, while 140 typed the same way takes its place.
    field->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(stored()->textLengthNumber(), -1);
    field->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(field, QStringLiteral("140"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(stored()->textLengthNumber(), 140);
}

TEST_F(Rules, NewLinkAndRemoteRulesShowTheirDefaults)
{
    auto r = row();
    choose(r->kindPicker(), l10n("pin_lists_filter_type_link"));
    EXPECT_EQ(editor<LinkOptionView>(*r)->toggle()->button()->text(), l10n("pin_lists_filter_is"));
    choose(r->kindPicker(), l10n("pin_lists_filter_type_remote_copies"));
    auto *remote = editor<RemoteOptionView>(*r);
    EXPECT_EQ(remote->picker()->currentText(), l10n("pin_lists_filter_remote_other"));
    // The default stands for copies from other devices, so picking this device has to turn the
    // stored flag off.
    choose(remote->picker(), l10n("pin_lists_filter_remote_this"));
    EXPECT_FALSE(stored()->isRemote());
}

TEST_F(Rules, SourceApplicationDefaultsToTheLastActiveApplication)
{
    // Each case gives the recorded applications, the last active one, the application the rule
    // should get and the order of the menu.
    struct Case {
        const char *name;
        QList<ListsApplication> apps;
        QString active;
        QString expected;
        QStringList order;
    } cases[] = {
        {"last active is recorded", {{"org.kde.kate", "Kate"}, {"firefox", "firefox"}, {"xterm", ""}}, "org.kde.kate", "org.kde.kate",
         {"xterm", "firefox", "org.kde.kate"}},
        {"last active is not recorded", {{"org.kde.kate", "Kate"}, {"firefox", "Firefox Web"}}, "gimp", "firefox",
         {"firefox", "org.kde.kate"}},
        {"nothing recorded", {}, "gimp", "", {}},
    };
    for (const Case &c : cases) {
        // Set before the view is made, because the environment's callbacks read these fields when
        // they are called.
        applications = c.apps;
        activeApp = c.active;
        SmartListOption fresh;
        fresh.option = FilterType::SourceApp;
        SmartListOptionItem *rule = addRule(list, fresh);
        SmartListOptionView r(rule->objectId(), env);
        auto *s = editor<SourceAppOptionView>(r);
        EXPECT_EQ(s->applications(), c.order) << c.name;
        // Opening the view writes the default into the rule itself, so the rule and the picker
        // have to agree.
        EXPECT_EQ(rule->sourceApp(), c.expected) << c.name;
        EXPECT_EQ(s->appPicker()->currentData().toString(), c.expected) << c.name;
    }
    // A rule that names an application keeps it, recorded or not.
    applications = {{QStringLiteral("firefox"), QStringLiteral("Firefox")}};
    activeApp = QStringLiteral("firefox");
    SmartListOption named;
    named.option = FilterType::SourceApp;
    // This application is not among the recorded ones, yet the picker must show it and the rule
    // must keep it, even though firefox is both recorded and active.
    named.sourceAppFilterData.app = QStringLiteral("org.gnome.gedit");
    SmartListOptionItem *rule = addRule(list, named);
    SmartListOptionView r(rule->objectId(), env);
    EXPECT_EQ(rule->sourceApp(), QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(editor<SourceAppOptionView>(r)->appPicker()->currentData().toString(), QStringLiteral("org.gnome.gedit"));
}

TEST_F(Rules, ListRuleOffersCollectionListsButNeverAllOrSmartLists)
{
    // At this point there are only All and the smart list that owns the rule. Neither may be
    // offered, so the editor shows a label and the rule names no list.
    addList(QStringLiteral("All"), false, QStringLiteral("all"))->setTimestamp(9);
    {
        SmartListOption fresh;
        fresh.option = FilterType::Group;
        SmartListOptionItem *rule = addRule(list, fresh);
        SmartListOptionView r(rule->objectId(), env);
        auto *g = editor<GroupOptionView>(r);
        ASSERT_TRUE(g->emptyLabel());
        EXPECT_EQ(g->emptyLabel()->text(), l10n("pin_lists_filter_lists_empty"));
        EXPECT_FALSE(rule->filterGroup());
    }
    GroupItem *favorite = addList(QStringLiteral("Favorites"), false, QStringLiteral("favorite"));
    favorite->setTimestamp(5);
    GroupItem *work = addList(QStringLiteral("Work"));
    work->setTimestamp(7);
    addList(QString())->setTimestamp(1);
    // Has the second highest timestamp of all, so it would lead the menu if smart lists were
    // offered. The others follow by timestamp: Work (7), Favorites (5) and the list without a name
    // (1), shown under a substitute label.
    addList(QStringLiteral("Other smart"), true)->setTimestamp(8);
    save();

    SmartListOption fresh;
    fresh.option = FilterType::Group;
    SmartListOptionItem *rule = addRule(list, fresh);
    SmartListOptionView r(rule->objectId(), env);
    auto *g = editor<GroupOptionView>(r);
    ASSERT_TRUE(g->groupPicker());
    EXPECT_EQ(items(g->groupPicker()), (QStringList{QStringLiteral("Work"), QStringLiteral("Favorites"), l10n("pin_unknown")}));
    EXPECT_EQ(rule->filterGroup(), work); // a new rule names the first offered
    // Moves from Work to Favorites, which is no longer the first entry, so the second view below
    // can tell a kept choice from a default.
    g->groupPicker()->setCurrentIndex(1);
    EXPECT_EQ(rule->filterGroup(), favorite);
    EXPECT_EQ(g->includeToggle()->button()->width(), 120);

    SmartListOptionView again(rule->objectId(), env); // coming into view again changes nothing
    EXPECT_EQ(rule->filterGroup(), favorite);
    EXPECT_EQ(editor<GroupOptionView>(again)->groupPicker()->currentIndex(), 1);
}
