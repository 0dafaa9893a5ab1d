#pragma once

#include "quickmenu/HistoryCardItem.h"
#include "store/ObjectId.h"
#include "viewkit/Popover.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <memory>

namespace qv {

class CircularProgressView;
class HistoryItemContentPreviewObserved;
class QuickMenuViewState;
class UserDefaults;

// The cards of the quick menu's visible page, as rows of a model: each row's item and
// what its card shows (read from the store once per load of the page).
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CardRole = Qt::UserRole + 1, IdRole, PositionRole };

    explicit HistoryListModel(QuickMenuViewState &state, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Reads the page again from the view state.
    void sync();
    const QList<ObjectId> &rows() const { return rows_; }

private:
    QuickMenuViewState &state_;
    QList<ObjectId> rows_;
};

// Draws a row: the highlight of the highlighted card (an accent fill, white content,
// corners of the card spacing's radius), then the card.
class HistoryCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    HistoryCardDelegate(QuickMenuViewState &state, UserDefaults &defaults, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The card's options for a row (also the copy stack's rows, with nonIconCard).
    HistoryCardItem::Options cardOptions(const QStyleOptionViewItem &option, const QModelIndex &index, bool selected) const;
    // Vertical padding of a row and the corner radius of its highlight ("quickmenu_spacing").
    int spacing() const;
    // The card's preview as its loader has it (none until one is installed).
    std::function<HistoryCardItem::Preview(const ObjectId &item)> preview;

    static constexpr int kLeading = 8;
    static constexpr int kTrailing = 4;
    static constexpr int kOuter = 6;

private:
    QuickMenuViewState &state_;
    UserDefaults &defaults_;
};

// The column of item cards inside the quick menu: the cards of the visible page, never a
// widget per row. The pointer over a card highlights it (and may start its preview), a
// click chooses it, a right click opens its context menu, a drag takes its contents out
// of the popup. Each card's frame goes to the view state, which places the format menu
// and the options bar beside it.
class HistoryList : public QListView {
    Q_OBJECT
public:
    HistoryList(QuickMenuViewState &state, UserDefaults &defaults, QWidget *parent = nullptr);
    ~HistoryList() override;

    HistoryListModel *listModel() const { return model_; }
    HistoryCardDelegate *cardDelegate() const { return delegate_; }
    // The widget the card frames are measured in (the popup's content).
    void setFrameOrigin(QWidget *root) { root_ = root; }
    // A right click on a card: the context menu at a global position.
    std::function<void(const ObjectId &item, const QPoint &globalPos)> onContextMenu;
    // The preview pane of an item (none: no preview is ever shown).
    std::function<std::unique_ptr<QWidget>(const ObjectId &item)> previewFactory;
    // The text editor and the alias editor of an item, shown in popovers at its card.
    std::function<std::unique_ptr<QWidget>(const ObjectId &item, std::function<void()> done)> editorFactory;
    std::function<std::unique_ptr<QWidget>(const ObjectId &item, std::function<void()> done)> aliasFactory;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The row of a card's page position, -1 when none.
    int rowAt(const QPoint &viewportPos) const;
    Popover *previewPopover() const { return preview_; }
    // What dragging the preview away does, with the modifiers held then: it becomes a
    // window of its own and preview mode ends; the popup closes unless Alt is held.
    void detachPreview(Qt::KeyboardModifiers held);
    // The download indicator of a card while its file is being fetched; none otherwise.
    const CircularProgressView *downloadIndicator(const ObjectId &item) const;
    // Off: the indicators appear without fading in ("quickMenuDisableAllAnimations").
    void setAnimated(bool on) { animated_ = on; }
    Popover *editorPopover() const { return editor_; }

    // Reads the page and the highlight again (the view state changed).
    void sync();

signals:
    // A preview was torn off; it owns itself and closes when its user closes it.
    void previewDetached(Popover *preview);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The previews of the cards on screen: made when a card comes, dropped (and their
    // loads with them) when it goes.
    void syncPreviews();
    // A card's indicator comes with its download and goes with it.
    void syncProgress(const ObjectId &item);
    HistoryCardItem::Preview previewOf(const ObjectId &item) const;
    void hoverRow(int row);
    void reportFrames();
    void startDrag(const ObjectId &item);
    void updatePreview();
    void updateEditors();
    void showEditor(QPointer<Popover> &popover, const ObjectId &item, bool alias);

    QuickMenuViewState &state_;
    HistoryListModel *model_;
    HistoryCardDelegate *delegate_;
    QPointer<QWidget> root_;
    int hoveredRow_ = -1;
    std::optional<QPoint> pressAt_;
    ObjectId pressedItem_;
    QPointer<Popover> preview_;
    ObjectId previewItem_;
    QPointer<Popover> editor_;
    QString editorFor_;
    bool editorIsAlias_ = false;
    std::map<ObjectId, std::unique_ptr<HistoryItemContentPreviewObserved>> previews_;
    std::map<ObjectId, std::unique_ptr<CircularProgressView>> progress_;
    bool animated_ = true;
};

} // namespace qv
