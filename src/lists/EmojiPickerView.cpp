/*
 * Builds the emoji picker and ties its parts together. The search field feeds the view model,
 * whose changed() signal, like the catalogue's loaded(), refills the catalogue section of the
 * grid; the record manager's signal refills the recent section. A click comes back from the grid
 * as section and index, is turned into an Emoji and ends in choose(), as the random pick does.
 * choose() sets the selection, announces it and records the emoji as recent.
 */
#include "lists/EmojiPickerView.h"

#include "foundation/Localization.h"
#include "lists/EmojiGrid.h"
#include "lists/EmojiPickerViewModel.h"
#include "lists/RecordManager.h"
#include "lists/SymbolButtonStyle.h"
#include "viewkit/SearchBar.h"
#include "viewkit/StyledButton.h"
#include "viewkit/DerivedPalette.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace qv {

EmojiPickerView::EmojiPickerView(EmojiManager *catalogue, UserDefaults *defaults, QWidget *parent)
    : QWidget(parent),
      viewModel_(std::make_unique<EmojiPickerViewModel>(catalogue)),
      recent_(std::make_unique<RecordManager>(recentCount, defaults))
{
    setFixedSize(width, height);
    setAutoFillBackground(true);
    // The text surface's colours: white and black in the light scheme.
    DerivedPalette::follow(this, [](const QPalette &from, QPalette &own) {
        // The panel fills itself with the Window colour, and the grid leaves its viewport unfilled
        // and writes in WindowText, so these two roles recolour both.
        own.setColor(QPalette::Window, from.color(QPalette::Base));
        own.setColor(QPalette::WindowText, from.color(QPalette::Text));
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 16, 16, 0);
    top->setSpacing(8);
    search_ = new SearchBar(this);
    shuffle_ = new StyledButton(std::make_unique<SymbolButtonStyle>(QStringLiteral("shuffle")), {}, this);
    clear_ = new StyledButton(std::make_unique<SymbolButtonStyle>(QStringLiteral("xmark")), {}, this);
    top->addWidget(search_, 1);
    top->addWidget(shuffle_);
    top->addWidget(clear_);
    column->addLayout(top);
    grid_ = new EmojiGrid(this);
    column->addWidget(grid_, 1);

    // The order in the list must match the Section enum, since refreshRecent, refreshCatalogue and
    // the click handler address sections by those numbers.
    EmojiGrid::Section recent{Localization::localized(QStringLiteral("emoji_recently_used")), {}, 8, 0};
    EmojiGrid::Section all{Localization::localized(QStringLiteral("emoji_all")), {}, 0, 16};
    grid_->setSections({recent, all});
    // Filled only after setSections, as setCells ignores a section that does not exist yet. The
    // catalogue may be loaded already, in which case no loaded() signal would come to fill it.
    refreshRecent();
    refreshCatalogue();

    connect(search_, &SearchBar::textChanged, viewModel_.get(), &EmojiPickerViewModel::setSearchText);
    connect(viewModel_.get(), &EmojiPickerViewModel::changed, this, &EmojiPickerView::refreshCatalogue);
    // The catalogue may still be loading when the picker first shows.
    connect(&viewModel_->catalogue(), &EmojiManager::loaded, this, &EmojiPickerView::refreshCatalogue);
    connect(recent_.get(), &RecordManager::recordsChanged, this, &EmojiPickerView::refreshRecent);
    connect(shuffle_, &QAbstractButton::clicked, this, &EmojiPickerView::chooseRandom);
    connect(clear_, &QAbstractButton::clicked, this, &EmojiPickerView::clearSelection);
    connect(grid_, &EmojiGrid::cellClicked, this, [this](int section, int index) {
        if (section == RecentSection)
            chooseRecentCell(index);
        else
            chooseCatalogueCell(index);
    });
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
EmojiPickerView::~EmojiPickerView() = default;

void EmojiPickerView::refreshRecent()
{
    QStringList cells;
    for (const Record &r : recent_->records())
        cells << r.content;
    grid_->setCells(RecentSection, cells);
}

void EmojiPickerView::refreshCatalogue()
{
    // Keeps the very entries the cells are made from, so that a clicked index finds the right one
    // in shown_. Both have to be replaced together.
    shown_ = viewModel_->filteredEmojis();
    QStringList cells;
    cells.reserve(shown_.size());
    for (const Emoji &e : shown_)
        cells << e.emoji;
    grid_->setCells(CatalogueSection, cells);
}

// Choosing the emoji already selected announces it again; there is no test for a change.
void EmojiPickerView::choose(const Emoji &emoji)
{
    selected_ = emoji;
    emit selectedEmojiChanged(selected_);
    recent_->addRecord(emoji.emoji);
}

void EmojiPickerView::chooseCatalogueCell(int index)
{
    if (index >= 0 && index < shown_.size())
        choose(shown_[index]);
}

// Recent records hold only the emoji's text, so the full entry with its description and category
// is looked up in the catalogue. Until that has loaded, a click here does nothing.
void EmojiPickerView::chooseRecentCell(int index)
{
    if (index < 0 || index >= recent_->records().size())
        return;
    // A remembered emoji the catalogue does not hold does nothing.
    if (const std::optional<Emoji> e = viewModel_->catalogue().findEmoji(recent_->records()[index].content))
        choose(*e);
}

void EmojiPickerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    search_->field()->setFocus(Qt::PopupFocusReason);
}

void EmojiPickerView::chooseRandom()
{
    // The upper bound of the random number is exclusive: 3 entries give an index of 0, 1 or 2. An
    // empty catalogue has no valid index and is turned away first.
    const QList<Emoji> &all = viewModel_->catalogue().emojis();
    if (all.isEmpty())
        return; // nothing to choose from yet
    // Every entry equally likely, whatever the search shows.
    choose(all[qsizetype(QRandomGenerator::system()->bounded(quint32(all.size())))]);
}

// Announces an empty selection, also when nothing was selected before.
void EmojiPickerView::clearSelection()
{
    selected_.reset();
    emit selectedEmojiChanged(selected_);
}

} // namespace qv
