#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace qv {

// What the pinned window shows when it has no rows: a bookmark in the accent colour, a
// title and a short description, centred in the room above the bottom toolbar. While a
// search finds nothing it says so instead of inviting the first copy. In a short window
// the padding above the bookmark goes first, then the bookmark; the texts stay whole.
class PinnedEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit PinnedEmptyView(QWidget *parent = nullptr);

    void setSearching(bool searching);
    QString title() const;
    QString description() const;
    // The toolbar laid over the window's bottom: nothing is drawn where it goes (also
    // while it is hidden, so the texts keep their place when it comes and goes).
    void setBottomOverlay(QWidget *overlay);

    // Where the parts are drawn, in the view's coordinates (the symbol's rect is empty
    // when there is no room for it).
    struct Layout {
        QRect symbol;
        QRect title;
        QRect description;
    };
    Layout placement() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;

private:
    // The part of the view above the bottom overlay.
    QRect room() const;

    bool searching_ = false;
    QPointer<QWidget> bottomOverlay_;
};

} // namespace qv
