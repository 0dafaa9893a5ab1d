#pragma once

#include "lists/EmojiManager.h"

#include <QWidget>

#include <optional>

class QAbstractButton;

namespace qv {

class EmojiGrid;
class EmojiPickerViewModel;
class RecordManager;
class SearchBar;
class UserDefaults;

// Chooses one emoji for a list's icon: a 400 x 300 panel with a search field, a random
// pick ("shuffle") and a clear button ("xmark") on top, and below them the emoji used
// recently (newest first, at most 12) and the catalogue filtered by the search. A choice
// (a cell, a recent cell or the random pick) becomes the selection and is recorded as
// recently used; the panel stays open. Clear drops the selection only.
class EmojiPickerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 400;
    static constexpr int height = 300;
    static constexpr int recentCount = 12;
    enum Section { RecentSection = 0, CatalogueSection = 1 };

    explicit EmojiPickerView(EmojiManager *catalogue = nullptr, UserDefaults *defaults = nullptr, QWidget *parent = nullptr);
    ~EmojiPickerView() override;

    std::optional<Emoji> selectedEmoji() const { return selected_; }
    // The owner's value; does not announce a change.
    void setSelectedEmoji(const std::optional<Emoji> &emoji) { selected_ = emoji; }

    EmojiPickerViewModel &viewModel() const { return *viewModel_; }
    RecordManager &recentViewModel() const { return *recent_; }
    SearchBar *searchBar() const { return search_; }
    EmojiGrid *grid() const { return grid_; }
    QAbstractButton *shuffleButton() const { return shuffle_; }
    QAbstractButton *clearButton() const { return clear_; }

    // The actions of the cells and buttons.
    void chooseCatalogueCell(int index);
    void chooseRecentCell(int index);
    void chooseRandom();
    void clearSelection();

    QSize sizeHint() const override { return QSize(width, height); }

signals:
    // The selection was written (also with the same emoji again).
    void selectedEmojiChanged(const std::optional<qv::Emoji> &emoji);

protected:
    // The picker opens ready to search: the first key typed goes to the search field.
    void showEvent(QShowEvent *event) override;

private:
    void choose(const Emoji &emoji);
    void refreshRecent();
    void refreshCatalogue();

    std::unique_ptr<EmojiPickerViewModel> viewModel_;
    std::unique_ptr<RecordManager> recent_;
    QList<Emoji> shown_;
    std::optional<Emoji> selected_;
    SearchBar *search_ = nullptr;
    QAbstractButton *shuffle_ = nullptr;
    QAbstractButton *clear_ = nullptr;
    EmojiGrid *grid_ = nullptr;
};

} // namespace qv
