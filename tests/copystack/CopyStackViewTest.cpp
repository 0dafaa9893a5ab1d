// The copy stack's panel content: its toolbar, help mode, the empty label, the rows as the
// quick menu's cards with their fading edit and delete buttons, and the row editor.
#include "CopyStackFixture.h"

#include "copystack/CopyStackItemDelegate.h"
#include "copystack/CopyStackListModel.h"
#include "copystack/CopyStackListView.h"
#include "copystack/CopyStackView.h"
#include "foundation/Localization.h"
#include "history/ItemFetches.h"
#include "preview/HistoryEditorView.h"
#include "store/HistoryItemContent.h"
#include "quickmenu/HistoryCardData.h"
#include "quickmenu/HistoryCardItem.h"
#include "quickmenu/OutputFormatPreference.h"
#include "viewkit/InputEditor.h"
#include "viewkit/Popover.h"
#include "viewkit/Tip.h"
#include "viewkit/UnPresentTip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using qv::CopyStack;
using qv::CopyStackView;

namespace qvtest {

namespace {

const QStringList kToolbarSymbols{"pause.circle", "arrow.up.arrow.down", "trash", "arrowtriangle.right",
                                  "t.square", "paintbrush", "switch.2"};
const QStringList kFormatFlags{"outputPreview", "capitalizeWords", "lowerCase", "upperCase", "titleCase", "sentenceCase",
                               "stripAllWhiteSpaces", "removeExtraSpaces", "plainMode", "pasteAsFiles"};

} // namespace

class CopyStackViewTest : public CopyStackTest {
protected:
    void SetUp() override
    {
        CopyStackTest::SetUp();
        for (const QString &flag : kFormatFlags)
            qv::UserDefaults::standard().remove(flag);
        view = std::make_unique<CopyStackView>(*stack, *store.scheduler);
        view->show();
        settle();
    }
    void TearDown() override
    {
        view.reset();
        for (const QString &flag : kFormatFlags)
            qv::UserDefaults::standard().remove(flag);
        CopyStackTest::TearDown();
    }
    // Renders the panel for a look at it in build/test-output/copystack/.
    void render(const QString &name)
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/copystack");
        QDir().mkpath(dir);
        view->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    qv::CopyStackListView &list() { return *view->listView(); }
    QRect rowRect(int row) { return list().visualRect(list().model()->index(row, 0)); }
    void hover(QPoint at)
    {
        QHoverEvent move(QEvent::HoverMove, at, at, QPoint(-1, -1));
        QApplication::sendEvent(list().viewport(), &move);
    }
    void leave()
    {
        QHoverEvent out(QEvent::HoverLeave, QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1));
        QApplication::sendEvent(list().viewport(), &out);
    }
    void click(QPoint at)
    {
        hover(at);
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, at);
        settle();
    }
    // The symbols of the toolbar's buttons, left to right.
    QStringList toolbarSymbols()
    {
        QList<QToolButton *> buttons;
        for (const QString &symbol : kToolbarSymbols)
            if (QToolButton *b = view->button(symbol))
                buttons << b;
        std::sort(buttons.begin(), buttons.end(), [this](QToolButton *a, QToolButton *b) {
            return a->mapTo(view.get(), QPoint()).x() < b->mapTo(view.get(), QPoint()).x();
        });
        QStringList out;
        for (QToolButton *b : buttons)
            out << kToolbarSymbols.at(int(std::find_if(kToolbarSymbols.cbegin(), kToolbarSymbols.cend(),
                                                       [&](const QString &s) { return view->button(s) == b; })
                                          - kToolbarSymbols.cbegin()));
        return out;
    }

    std::unique_ptr<CopyStackView> view;
};

TEST_F(CopyStackViewTest, TheToolbarHoldsItsControlsInOrderAndEachActsOnTheStackOrASetting)
{
    EXPECT_EQ(toolbarSymbols(), kToolbarSymbols);
    stack->open();
    copyAll({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    render(QStringLiteral("toolbar-three-rows"));

    // Record: paused and back; the symbol says what a click does.
    view->button(QStringLiteral("pause.circle"))->click();
    EXPECT_EQ(stack->state(), CopyStack::State::paused);
    EXPECT_EQ(view->button(QStringLiteral("pause.circle"))->property("symbol").toString(), QStringLiteral("play.circle"));
    view->button(QStringLiteral("pause.circle"))->click();
    EXPECT_EQ(stack->state(), CopyStack::State::opened);
    EXPECT_EQ(view->button(QStringLiteral("pause.circle"))->property("symbol").toString(), QStringLiteral("pause.circle"));

    // Reverse order: the waiting rows turn round.
    view->button(QStringLiteral("arrow.up.arrow.down"))->click();
    EXPECT_EQ(pending(), (QStringList{"c", "b", "a"}));
    view->button(QStringLiteral("arrow.up.arrow.down"))->click();

    // Plain mode: the setting, and the symbol in the accent colour while it is on.
    view->button(QStringLiteral("t.square"))->click();
    EXPECT_TRUE(qv::UserDefaults::standard().boolValue(QStringLiteral("plainMode")));
    EXPECT_TRUE(view->button(QStringLiteral("t.square"))->property("highlighted").toBool());
    view->button(QStringLiteral("t.square"))->click();
    EXPECT_FALSE(view->button(QStringLiteral("t.square"))->property("highlighted").toBool());

    // Paste all: the texts merged on the clipboard and pasted; the items stay.
    keys.clear();
    view->button(QStringLiteral("arrowtriangle.right"))->click();
    settle();
    EXPECT_EQ(clipboardText(), QStringLiteral("abc"));
    EXPECT_EQ(pastesPosted(), 1);
    EXPECT_EQ(pending(), (QStringList{"a", "b", "c"}));

    // Settings: the paste-stack page.
    view->button(QStringLiteral("switch.2"))->click();
    EXPECT_EQ(settingsOpened.last(), QStringLiteral("pasteStack"));

    // Clear: both lists, and the placeholder instead of the list.
    stack->setCurrent(1);
    view->button(QStringLiteral("trash"))->click();
    EXPECT_EQ(stack->displayCount(), 0);
    EXPECT_FALSE(view->isShowingList());

    // Closed, paste all does nothing.
    copyText(QStringLiteral("kept"));
    stack->close();
    keys.clear();
    view->button(QStringLiteral("arrowtriangle.right"))->click();
    settle();
    EXPECT_EQ(pastesPosted(), 0);
}

// The record button's hover hint is replaced on every pause and resume, also while it
// is shown: its hint window is another child of the button and goes with it.
TEST_F(CopyStackViewTest, TheRecordButtonsHintSaysWhatAClickDoesEvenWhileItIsShown)
{
    stack->open();
    QToolButton *record = view->button(QStringLiteral("pause.circle"));
    ASSERT_NE(record, nullptr);
    for (const auto &[state, hint] : {std::pair{CopyStack::State::paused, "start_to_record"},
                                      std::pair{CopyStack::State::opened, "stop_recording"},
                                      std::pair{CopyStack::State::paused, "start_to_record"}}) {
        const QList<qv::UnPresentTip *> shown = record->findChildren<qv::UnPresentTip *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(shown.size(), 1);
        shown.first()->setPresent(true);
        ASSERT_NE(shown.first()->popover(), nullptr) << "the hint window is open";
        record->click();
        ASSERT_EQ(stack->state(), state);
        const QList<qv::UnPresentTip *> now = record->findChildren<qv::UnPresentTip *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(now.size(), 1) << hint;
        EXPECT_EQ(now.first()->text(), qv::Localization::localized(QLatin1String(hint)));
        EXPECT_EQ(record->findChildren<qv::Popover *>(Qt::FindDirectChildrenOnly).size(), 0) << "the old hint window went";
    }
}

TEST_F(CopyStackViewTest, HelpModePresentsTheHelpTipOfEachControlThatHasOne)
{
    const QStringList keys{"toggle_recording", "reverse_order_desc", "clear_stack", "paste_queue_paste_all", "plain_mode",
                           "tip_format_brush"};
    QStringList expected;
    for (const QString &k : keys)
        expected << qv::Localization::localized(k);
    auto shown = [this] {
        QStringList out;
        for (qv::Tip *t : view->helpTips())
            if (t->isPresent())
                out << t->text();
        return out;
    };
    EXPECT_TRUE(shown().isEmpty());
    view->setHelpShown(true);
    QStringList texts = shown();
    texts.sort();
    expected.sort();
    EXPECT_EQ(texts, expected);
    render(QStringLiteral("help-mode"));
    view->setHelpShown(false);
    EXPECT_TRUE(shown().isEmpty());
    // The title bar's help button switches it.
    view->button(QStringLiteral("questionmark.circle"))->click();
    EXPECT_TRUE(view->isHelpShown());
    EXPECT_EQ(shown().size(), keys.size());
}

TEST_F(CopyStackViewTest, ThePlaceholderShowsExactlyWhileBothListsAreEmpty)
{
    EXPECT_FALSE(view->isShowingList());
    EXPECT_EQ(view->emptyLabel()->text(), qv::Localization::localized(QStringLiteral("stack_empty")));
    render(QStringLiteral("empty"));
    stack->open();
    copyText(QStringLiteral("one"));
    EXPECT_TRUE(view->isShowingList());
    // All of it pasted with "removeAfterPaste" off: only used rows, dimmed.
    qv::Defaults::removeAfterPaste.set(true);
    stack->onConsumed();
    settle();
    EXPECT_EQ(stack->displayCount(), 0);
    EXPECT_FALSE(view->isShowingList());
    qv::Defaults::removeAfterPaste.set(false);
    copyText(QStringLiteral("two"));
    stack->markUsed(1); // "two" is used, nothing waits
    EXPECT_EQ(stack->pendingCount(), 0);
    EXPECT_EQ(stack->usedCount(), 1);
    EXPECT_TRUE(view->isShowingList());
    EXPECT_TRUE(list().model()->index(0, 0).data(qv::CopyStackListModel::UsedRole).toBool());
    stack->clear();
    EXPECT_FALSE(view->isShowingList());
}

// The brush is blue while a text format is on, whoever switched it; its popover holds
// the output-format switches, which write the settings the next paste reads.
TEST_F(CopyStackViewTest, TheFormatBrushIsBlueForTextFormatsAndItsPopoverSwitchesThem)
{
    qv::FormatBrushButton *brush = view->formatBrush();
    ASSERT_EQ(view->button(QStringLiteral("paintbrush")), brush);
    struct Case {
        const char *flag;
        bool blue;
    };
    for (const Case &c : {Case{"upperCase", true}, Case{"removeExtraSpaces", true}, Case{"plainMode", false},
                          Case{"outputPreview", false}, Case{"pasteAsFiles", false}}) {
        qv::UserDefaults::standard().set(QString::fromLatin1(c.flag), true);
        settle();
        EXPECT_EQ(brush->isHighlighted(), c.blue) << c.flag;
        qv::UserDefaults::standard().set(QString::fromLatin1(c.flag), false);
        settle();
        EXPECT_FALSE(brush->isHighlighted()) << c.flag;
    }

    brush->click();
    ASSERT_TRUE(brush->isOutputPreferencePresent());
    auto *options = qobject_cast<qv::OutputFormatPreference *>(brush->popover()->content());
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->showsDescription());
    EXPECT_GE(options->width(), qv::FormatBrushButton::kPopoverWidth);
    options->control(QStringLiteral("upperCase"))->click();
    settle();
    EXPECT_TRUE(qv::UserDefaults::standard().boolValue(QStringLiteral("upperCase")));
    EXPECT_TRUE(brush->isHighlighted());
    brush->popover()->grab().save(QCoreApplication::applicationDirPath()
                                  + QStringLiteral("/../test-output/copystack/format-popover.png"));

    // The next paste of the stack goes through the format.
    stack->open();
    copyText(QStringLiteral("shout"));
    EXPECT_EQ(clipboardText(), QStringLiteral("SHOUT"));
    brush->click();
    EXPECT_FALSE(brush->isOutputPreferencePresent());
}

// A row is the quick menu's card in its compact form: no number, no icon column, one
// line; an image row shows the picture's size in the card's measure column once its
// preview has loaded.
TEST_F(CopyStackViewTest, RowsAreTheQuickMenusCompactCards)
{
    stack->open();
    copyText(QStringLiteral("plain words"));
    pasteboard.simulateCopy({{TypeNames::png, tinyPng()}});
    clipboard->checkForChangesInPasteboard();
    settle();
    ASSERT_EQ(stack->displayCount(), 2);

    auto *delegate = list().cardDelegate();
    QStyleOptionViewItem option;
    option.widget = list().viewport();
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = list().model()->index(row, 0);
        const qv::HistoryCardData card = index.data(qv::CopyStackListModel::CardRole).value<qv::HistoryCardData>();
        qv::HistoryItem *copy = stack->item(stack->displayId(row));
        ASSERT_NE(copy, nullptr);
        const qv::HistoryCardData expected = qv::HistoryCardData::make(*copy);
        EXPECT_EQ(card.id, expected.id);
        EXPECT_EQ(card.title, expected.title);
        EXPECT_EQ(card.kind, expected.kind);
        const qv::HistoryCardItem::Options o = delegate->cardOptions(option, stack->displayId(row));
        EXPECT_EQ(o.index, -1);
        EXPECT_TRUE(o.nonIconCard);
        EXPECT_TRUE(o.search.isEmpty());
    }
    EXPECT_EQ(list().model()->index(0, 0).data(qv::CopyStackListModel::CardRole).value<qv::HistoryCardData>().title,
              QStringLiteral("plain words"));

    const qv::ObjectId image = stack->displayId(1);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return delegate->preview(image).kind == qv::HistoryCardItem::Preview::Kind::image;
    }));
    qv::HistoryCardItem::Options o = delegate->cardOptions(option, image);
    o.preview = delegate->preview(image);
    const qv::HistoryCardData card = list().model()->index(1, 0).data(qv::CopyStackListModel::CardRole).value<qv::HistoryCardData>();
    const auto layout = qv::HistoryCardItem::layout(card, o, qv::CopyStackItemDelegate::cardRect(rowRect(1)));
    EXPECT_EQ(layout.metaText, QStringLiteral("4\u00d74"));
    EXPECT_FALSE(layout.preview.isNull());
    EXPECT_TRUE(layout.mark.isNull()) << "no number mark";
    render(QStringLiteral("rows-as-cards"));
}

TEST_F(CopyStackViewTest, EditAndDeleteButtonsFadeInOverATenthOfASecondAndOutWhenThePointerLeaves)
{
    stack->open();
    copyAll({QStringLiteral("a"), QStringLiteral("b")});
    const QPoint onRow0 = rowRect(0).center();
    EXPECT_EQ(list().buttonOpacity(0), 0.0);
    hover(onRow0);
    EXPECT_EQ(list().buttonOpacity(0), 0.0) << "not at once";
    store.scheduler->advance(50);
    const double half = list().buttonOpacity(0);
    EXPECT_GT(half, 0.0);
    EXPECT_LT(half, 1.0);
    store.scheduler->advance(60);
    EXPECT_EQ(list().buttonOpacity(0), 1.0);
    render(QStringLiteral("row-buttons"));

    // To the next row: the first fades out as the second fades in.
    hover(rowRect(1).center());
    store.scheduler->advance(50);
    EXPECT_LT(list().buttonOpacity(0), 1.0);
    EXPECT_GT(list().buttonOpacity(1), 0.0);
    store.scheduler->advance(60);
    EXPECT_EQ(list().buttonOpacity(0), 0.0);
    EXPECT_EQ(list().buttonOpacity(1), 1.0);
    leave();
    store.scheduler->advance(110);
    EXPECT_EQ(list().buttonOpacity(1), 0.0);

    // The buttons act only on the row under the pointer: delete removes that row.
    int row = -1;
    EXPECT_EQ(list().partAt(qv::CopyStackItemDelegate::deleteRect(rowRect(1)).center(), &row), qv::CopyStackListView::Part::card);
    click(qv::CopyStackItemDelegate::deleteRect(rowRect(1)).center());
    EXPECT_EQ(pending(), QStringList{QStringLiteral("a")});
}

// The row's editor changes the copy, never the history item it came from; the next
// paste gives the edited text.
TEST_F(CopyStackViewTest, TheEditButtonOpensTheEditorAndASavedEditIsWhatTheNextPasteGives)
{
    stack->open();
    copyAll({QStringLiteral("first draft"), QStringLiteral("second")});
    ASSERT_EQ(clipboardText(), QStringLiteral("first draft"));
    const QPoint edit = qv::CopyStackItemDelegate::editRect(rowRect(0)).center();
    hover(edit);
    store.scheduler->advance(110);
    click(edit);
    qv::Popover *popover = list().editorPopover();
    ASSERT_NE(popover, nullptr);
    auto *editor = qobject_cast<qv::HistoryEditorView *>(popover->content());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->item(), stack->displayId(0));
    ASSERT_TRUE(waitUntil([&] { return editor->isLoaded(); }));
    EXPECT_EQ(editor->editor()->document()->toPlainText(), QStringLiteral("first draft"));
    // The popover holds the keyboard: typing goes into the text at once.
    EXPECT_TRUE(waitUntil([&] { return editor->editor()->hasFocus(); }, 1000));
    popover->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/copystack/row-editor.png"));

    editor->editor()->document()->setPlainText(QStringLiteral("final text"));
    editor->commit();
    settle();
    // Saved, the editor closes, as the quick menu's does.
    EXPECT_TRUE(waitUntil([&] { return !list().editorPopover() || !list().editorPopover()->isVisible(); }, 1000));
    EXPECT_EQ(pending(), (QStringList{"final text", "second"}));
    EXPECT_EQ(list().model()->index(0, 0).data(qv::CopyStackListModel::CardRole).value<qv::HistoryCardData>().title,
              QStringLiteral("final text"));
    EXPECT_EQ(clipboardText(), QStringLiteral("final text")) << "the next paste gives the edited copy";
    // The history keeps what was copied.
    QStringList history;
    for (qv::HistoryItem *i : qv::ItemFetches::all(*store.manager->viewContext()))
        history << textOf(i);
    EXPECT_TRUE(history.contains(QStringLiteral("first draft")));
    EXPECT_FALSE(history.contains(QStringLiteral("final text")));

    // A paste then gives it and moves on.
    listener.press();
    advance(CopyStack::kConsumeDelayMs);
    advance(CopyStack::kPreloadDelayMs);
    EXPECT_EQ(usedTexts(), QStringList{QStringLiteral("final text")});
    EXPECT_EQ(clipboardText(), QStringLiteral("second"));
}

} // namespace qvtest

namespace qvtest {

// A dragged row names its formats when the drag starts and takes their bytes from the
// copy only when a drop asks: what the copy holds then is what the drop gets.
TEST_F(CopyStackViewTest, ADraggedRowsBytesAreTakenWhenTheDropAsksNotWhenTheDragStarts)
{
    stack->open();
    const QByteArray png = tinyPng();
    pasteboard.simulateCopy({{TypeNames::png, png}, {TypeNames::string, QByteArray("caption")}});
    clipboard->checkForChangesInPasteboard();
    settle();
    ASSERT_EQ(stack->displayCount(), 1);
    qv::HistoryItem *copy = stack->item(stack->displayId(0));
    ASSERT_NE(copy, nullptr);

    std::unique_ptr<QMimeData> mime(list().model()->mimeData({list().model()->index(0, 0)}));
    ASSERT_NE(mime, nullptr);
    for (const char *format : {"image/png", "text/plain", "text/plain;charset=utf-8"})
        EXPECT_TRUE(mime->hasFormat(QString::fromLatin1(format))) << format;
    EXPECT_TRUE(mime->hasFormat(qv::CopyStackListModel::payloadMimeType()));

    // The copy changes after the drag started: the drop gets the bytes of now.
    const QByteArray later = png + QByteArray("later");
    for (qv::HistoryItemContent *c : copy->contents()) {
        if (c->type() == TypeNames::png)
            c->setCachingData(later);
        if (c->type() == TypeNames::string)
            c->setCachingData(QByteArray("changed caption"));
    }
    EXPECT_EQ(mime->data(QStringLiteral("image/png")), later);
    EXPECT_EQ(mime->text(), QStringLiteral("changed caption"));
    EXPECT_TRUE(qv::DragPayload::decode(mime->data(qv::CopyStackListModel::payloadMimeType())).has_value());
    // A row gone before the drop gives nothing, and nothing breaks.
    stack->clear();
    settle();
    EXPECT_TRUE(mime->data(QStringLiteral("image/png")).isEmpty());
}

} // namespace qvtest

namespace qvtest {

// The hints of help mode are placed like the quick menu's: none covers another, the
// stems included, and each still points at its control; so again when the panel, closed
// with help on, opens again (help stays on, its hints come back).
TEST_F(CopyStackViewTest, HelpModesHintsAreArrangedWithoutOverlapAlsoWhenThePanelOpensAgain)
{
    // Where the panel first opens: the top left corner of the screen.
    view->move(0, 0);
    settle();
    QSignalSpy arranged(view.get(), &CopyStackView::helpArranged);
    const auto expectApart = [&] {
        QList<qv::Popover::Placement> placed;
        QList<QRect> targets;
        for (qv::Tip *t : view->helpTips()) {
            if (!t->isPresent())
                continue;
            ASSERT_NE(t->popover(), nullptr);
            placed << t->popover()->shownPlacement();
            targets << QRect(t->target()->mapToGlobal(QPoint(0, 0)), t->target()->size());
        }
        ASSERT_EQ(placed.size(), 6);
        for (int i = 0; i < placed.size(); ++i) {
            EXPECT_TRUE(placed[i].frame.adjusted(-1, -1, 1, 1).intersects(targets[i])) << "hint " << i << " away from its control";
            for (int j = 0; j < placed.size(); ++j) {
                if (i == j)
                    continue;
                EXPECT_FALSE(placed[i].body.intersects(placed[j].body)) << i << " over " << j;
                EXPECT_FALSE(placed[i].stem.intersects(placed[j].body)) << "stem of " << i << " over " << j;
            }
        }
    };
    view->setHelpShown(true);
    ASSERT_TRUE(waitUntil([&] { return arranged.count() > 0; }, 2000));
    {
        SCOPED_TRACE("help turned on");
        expectApart();
    }
    view->hide();
    settle();
    EXPECT_TRUE(view->isHelpShown());
    const qsizetype before = arranged.count();
    view->show();
    EXPECT_TRUE(waitUntil([&] { return arranged.count() > before; }, 2000)) << "the hints came back without being placed";
    {
        SCOPED_TRACE("the panel opened again");
        expectApart();
    }
    view->setHelpShown(false);
}

} // namespace qvtest
