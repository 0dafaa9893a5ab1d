#pragma once

#include "quickmenu/Formatter.h"
#include "store/ObjectId.h"
#include "viewkit/VisualEffectView.h"

#include <QList>
#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

class FormatterMenuItem;

// What the format menu shows; one shared instance lives as long as the process.
class FormatterMenuViewState : public QObject {
    Q_OBJECT
public:
    static FormatterMenuViewState &shared();
    explicit FormatterMenuViewState(QObject *parent = nullptr);

    // Called with the chosen format; set by the window controller.
    std::function<void(Formatter)> onItemSelected;

    int highlightIndex() const { return highlightIndex_; }
    void setHighlightIndex(int index);
    const QList<Formatter> &formatList() const { return formatList_; }
    bool previewMode() const { return previewMode_; }
    void setPreviewMode(bool on);
    // The item whose title the previews transform: its identifier and title (empty
    // when there is no item or no title).
    const std::optional<ObjectId> &historyItem() const { return historyItem_; }
    const QString &title() const { return title_; }
    void setHistoryItem(std::optional<ObjectId> item, const QString &title);

    // One row down, never past the last.
    void moveDown();
    // One row up, never above the first.
    void moveUp();
    // Chooses row `number` (1-based): nothing for a number outside the rows or
    // without onItemSelected.
    void select(int number);

signals:
    // Any change of what the menu shows.
    void changed();

private:
    int highlightIndex_ = 0;
    QList<Formatter> formatList_;
    bool previewMode_ = false;
    std::optional<ObjectId> historyItem_;
    QString title_;
};

// The small list of output formats offered for one paste: every Formatter with its
// number, a highlight moved by keys or the pointer, and live previews of the item's
// title in each format (all rows while previewMode is on, one row while the pointer
// rests on it). The window that hosts it (FormatMenuWindowController) handles the keys.
class FormatterMenu : public VisualEffectView {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;      // the rows' width
    static constexpr int kPadding = 8;      // around the rows
    static constexpr qreal kCornerRadius = 8;

    using ViewState = FormatterMenuViewState;

    explicit FormatterMenu(ViewState &state = ViewState::shared(), QWidget *parent = nullptr);

    ViewState &viewState() const { return state_; }
    FormatterMenuItem *row(int index) const { return rows_.value(index); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ViewState &state_;
    QList<FormatterMenuItem *> rows_;
};

// One row of the format menu: the format's title (or, while previewing, the item's
// title in that format, drawn as plain characters), and the row's number at the right.
// The highlighted row is white on "#6F83FF".
class FormatterMenuItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 4;
    static constexpr qreal kCornerRadius = 4;

    FormatterMenuItem(Formatter formatter, int index, QWidget *parent = nullptr);

    Formatter formatter() const { return formatter_; }
    void setState(const QString &title, bool preview, bool highlight);
    bool isHovered() const { return hovered_; }
    bool isHighlighted() const { return highlight_; }
    // What the label shows now.
    QString label() const;

    QSize sizeHint() const override;

signals:
    void entered(int index);
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Formatter formatter_;
    int index_;
    QString title_;
    bool preview_ = false;
    bool highlight_ = false;
    bool hovered_ = false;
};

} // namespace qv
