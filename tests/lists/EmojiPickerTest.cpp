/*
 * Runs the emoji picker against a five-entry catalogue and reads the results back from the cells
 * of its grid. Typing in the search bar refilters the catalogue section, while choosing a cell
 * sets the selection and moves that emoji to the front of the recent section. Recent emoji are
 * stored through RecordManager, outside the view, so a test can seed them before it makes a
 * picker. The render tests use the shared catalogue instead, to check sizes with real entries and
 * save pictures.
 */
#include "ListsEnvFixture.h"

#include "lists/EmojiGrid.h"
#include "lists/EmojiPickerView.h"
#include "lists/EmojiPickerViewModel.h"
#include "lists/RecordManager.h"
#include "viewkit/SearchBar.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

// The catalogue is loaded before a test body starts, so a picker made there has its cells at once.
// Members are destroyed in reverse order: the catalogue goes before the directory that holds its
// file, and the profile goes last.
struct Picker : ::testing::Test {
    qvtest::TempProfile profile;
    QTemporaryDir dir;
    std::unique_ptr<EmojiManager> catalogue;

    Picker()
    {
        const QString path = dir.filePath(QStringLiteral("emoji.json"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(R"([
            {"description":"red heart","category":"Smileys & Emotion","aliases":["heavy black heart"],"emoji":"❤️"},
            {"description":"grinning face","category":"Smileys & Emotion","aliases":["face smiling"],"emoji":"😀"},
            {"description":"dog face","category":"Animals & Nature","aliases":["animal mammal"],"emoji":"🐶"},
            {"description":"love letter","category":"Smileys & Emotion","aliases":["heart"],"emoji":"💌"},
            {"description":"flag: Japan","category":"Flags","aliases":[],"emoji":"🇯🇵"}
        ])");
        f.close();
        catalogue = std::make_unique<EmojiManager>(path);
        qvtest::waitUntil([&] { return catalogue->isLoaded(); });
    }

    // Reads the cells handed to the grid, not the view model, so a filter result that never
    // reaches the screen fails the test.
    static QStringList shown(const EmojiPickerView &p) { return p.grid()->sections()[EmojiPickerView::CatalogueSection].cells; }
    static QStringList recent(const EmojiPickerView &p) { return p.grid()->sections()[EmojiPickerView::RecentSection].cells; }
};

} // namespace

TEST_F(Picker, SearchMatchesDescriptionsAndAliasesIgnoringCase)
{
    EmojiPickerView p(catalogue.get());
    EXPECT_EQ(p.size(), QSize(400, 300));
    EXPECT_EQ(shown(p), (QStringList{"❤️", "😀", "🐶", "💌", "🇯🇵"})); // file order
    struct Case {
        QString search;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("heart"), {"❤️", "💌"}},          // the letter's alias
        {QStringLiteral("HEART"), {"❤️", "💌"}},
        {QStringLiteral("mammal"), {"🐶"}},               // alias only
        {QStringLiteral("😀"), {}},                       // the emoji itself is not searched
        {QStringLiteral("heart "), {}},                   // used as typed: the blank counts
        {QStringLiteral("face "), {"😀"}},
        {QString(), {"❤️", "😀", "🐶", "💌", "🇯🇵"}},
    };
    // Each text field is matched by itself. "heart " finds nothing although "red heart" has the
    // alias "heavy black heart": joined with a blank, the two would match. "face " finds the
    // grinning face through its alias "face smiling", but not "dog face", where nothing follows
    // the word.
    for (const Case &c : cases) {
        p.searchBar()->field()->setText(c.search);
        EXPECT_EQ(shown(p), c.expected) << c.search.toStdString();
    }
    // Both hearts are in the chosen category, so the search must still give both, in file order.
    p.viewModel().setSelectedCategory(EmojiCategory::smileysAndEmotion);
    p.searchBar()->field()->setText(QStringLiteral("heart"));
    EXPECT_EQ(shown(p), (QStringList{"❤️", "💌"}));
}

TEST_F(Picker, ChoosingSelectsAndRecordsWithoutClosingOrClearingTheSearch)
{
    EmojiPickerView p(catalogue.get());
    p.show();
    QSignalSpy changed(&p, &EmojiPickerView::selectedEmojiChanged);
    p.searchBar()->field()->setText(QStringLiteral("face"));
    // A click on the second cell of the filtered grid.
    const QRect cell = p.grid()->cellRect(EmojiPickerView::CatalogueSection, 1);
    // "face" leaves the grinning face in cell 0 and the dog in cell 1. The click must count within
    // the filtered cells; in the whole catalogue, index 1 is the grinning face.
    QTest::mouseClick(p.grid()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(p.selectedEmoji());
    EXPECT_EQ(p.selectedEmoji()->emoji, QStringLiteral("🐶"));
    EXPECT_EQ(recent(p), QStringList{"🐶"});
    // Starting from a recent row with the dog alone, cell 0 puts the grinning face in front of it,
    // and cell 1 brings the dog back to the front.
    p.chooseCatalogueCell(0);
    p.chooseCatalogueCell(1);
    EXPECT_EQ(recent(p), (QStringList{"🐶", "😀"})); // moved to the front, not doubled
    EXPECT_EQ(p.searchBar()->text(), QStringLiteral("face"));
    EXPECT_TRUE(p.isVisible());

    p.clearSelection();
    EXPECT_FALSE(p.selectedEmoji());
    EXPECT_EQ(recent(p), (QStringList{"🐶", "😀"}));
    // Three choices and one clearing make four signals. Clearing the selection is a change as
    // well, though it leaves the recent row alone.
    EXPECT_EQ(changed.count(), 4);

    p.chooseRecentCell(1);
    EXPECT_EQ(p.selectedEmoji()->emoji, QStringLiteral("😀"));
    EXPECT_EQ(recent(p), (QStringList{"😀", "🐶"}));
}

TEST_F(Picker, RecentCellOutsideTheCatalogueDoesNothing)
{
    // This manager is gone before the picker is made, so the record has to come from storage. The
    // unicorn is not among the five entries: it is shown, but there is no catalogue entry to
    // select.
    RecordManager(12).addRecord(QStringLiteral("🦄"));
    EmojiPickerView p(catalogue.get());
    EXPECT_EQ(recent(p), QStringList{"🦄"});
    p.chooseRecentCell(0);
    EXPECT_FALSE(p.selectedEmoji());
}

TEST_F(Picker, RecentRowHoldsTwelveNewestFirst)
{
    RecordManager seed(12);
    // Fourteen records go into room for twelve, so "0" and "1" drop out and "13" comes first. The
    // row takes any text, not just emoji of the catalogue.
    for (int i = 0; i < 14; ++i)
        seed.addRecord(QString::number(i));
    EmojiPickerView p(catalogue.get());
    ASSERT_EQ(recent(p).size(), 12);
    EXPECT_EQ(recent(p).first(), QStringLiteral("13"));
}

TEST_F(Picker, RandomPickIgnoresTheSearch)
{
    EmojiPickerView p(catalogue.get());
    p.searchBar()->field()->setText(QStringLiteral("dog"));
    QSet<QString> picked;
    // With five equally likely entries, the chance that 200 draws miss a given one is 0.8 to the
    // power of 200, far below one in a billion billion, so the count of 5 is stable.
    for (int i = 0; i < 200; ++i) {
        p.chooseRandom();
        picked.insert(p.selectedEmoji()->emoji);
    }
    EXPECT_EQ(picked.size(), 5); // every entry came up, not only the one shown
    EXPECT_EQ(shown(p), QStringList{"🐶"});
}

TEST_F(Picker, EmptyCatalogueShowsNothingAndRandomDoesNothing)
{
    EmojiManager empty(dir.filePath(QStringLiteral("missing.json")));
    qvtest::waitUntil([&] { return empty.isLoaded(); });
    EmojiPickerView p(&empty);
    EXPECT_TRUE(shown(p).isEmpty());
    p.chooseRandom();
    EXPECT_FALSE(p.selectedEmoji());
}

TEST(PickerRender, CatalogueWithRecentEmoji)
{
    qvtest::TempProfile profile;
    EmojiManager &m = EmojiManager::shared();
    // The view below is given no catalogue, so the shared one has to be loaded before the grid is
    // measured and drawn.
    ASSERT_TRUE(qvtest::waitUntil([&] { return m.isLoaded(); }));
    RecordManager seed(12);
    for (const char *e : {"🐶", "⭐", "📎", "❤️"})
        seed.addRecord(QString::fromUtf8(e));
    EmojiPickerView p;
    p.show();
    EXPECT_GT(p.grid()->contentHeight(), 300); // the catalogue scrolls
    qvtest::saveRender(p, QStringLiteral("emoji_picker"));
    p.searchBar()->field()->setText(QStringLiteral("heart"));
    qvtest::saveRender(p, QStringLiteral("emoji_picker_heart"));
    EXPECT_GE(p.grid()->sections()[EmojiPickerView::CatalogueSection].cells.size(), 10);
}

TEST(PickerRender, NoCellTextSpillsIntoItsNeighbours)
{
    QFont font;
    // The widths are only comparable with cellSize if they are measured at the pixel size the grid
    // uses.
    font.setPixelSize(EmojiGrid::emojiPixelSize);
    const QFontMetricsF metrics(font);
    // One picture keeps its size; parts shown side by side (a joined sequence the font
    // cannot join, here three separate pictures) are drawn smaller, within the cell.
    EXPECT_EQ(EmojiGrid::cellTextScale(font, QStringLiteral("😀")), 1.0);
    const QString parts = QStringLiteral("🐶🐶🐶");
    EXPECT_LT(EmojiGrid::cellTextScale(font, parts), 1.0);
    EmojiManager &m = EmojiManager::shared();
    ASSERT_TRUE(qvtest::waitUntil([&] { return m.isLoaded(); }));
    QStringList joined;
    for (const Emoji &e : m.emojis()) {
        // The scaled width must fit the cell for each entry of the catalogue; the 0.01 allows for
        // floating-point rounding.
        EXPECT_LE(metrics.horizontalAdvance(e.emoji) * EmojiGrid::cellTextScale(font, e.emoji), EmojiGrid::cellSize + 0.01)
            << e.emoji.toStdString();
        // U+200D is the zero width joiner that links several emoji into one picture. Ten such
        // sequences are enough for the row.
        if (e.emoji.contains(QChar(0x200D)) && joined.size() < 10)
            joined << e.emoji;
    }
    // A row of joined sequences, for people to look at.
    qvtest::TempProfile profile;
    EmojiPickerView p;
    p.show();
    // Sets the cells directly and so bypasses the stored records; the three dogs are appended as
    // the last cell, to show a text that had to shrink.
    p.grid()->setCells(EmojiPickerView::RecentSection, joined << parts);
    qvtest::saveRender(p, QStringLiteral("emoji_picker_joined"));
}
