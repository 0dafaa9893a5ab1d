#pragma once

#include "foundation/Scheduler.h"
#include "viewkit/HoveredEffect.h"
#include "viewkit/LazyItemView.h"

#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class Fade;

// A vertical list over a model whose rows are built only as they come into view (see
// LazyItemView), and which shows a set of selected values: every row whose tag (the
// value of its tagRole) equals one of the selected values is drawn selected. The list
// only shows the selection; the view models that own it change it. With a hover style
// the row under the pointer is highlighted too, fading in and out over 0.1 s.
class LazyVList : public LazyItemView {
    Q_OBJECT
public:
    explicit LazyVList(Scheduler &scheduler = Scheduler::main(), QWidget *parent = nullptr);
    ~LazyVList() override;

    // The selected tags; a row's test is one pass over them.
    void setSelectedValues(const QVariantList &values);
    // The single-value form: exactly the row of that value is selected.
    void setSelectedValue(const QVariant &value);
    QVariantList selectedValues() const { return selected_; }

    void setTagRole(int role);
    int tagRole() const { return tagRole_; }
    bool isTagSelected(const QModelIndex &index) const;

    // Horizontal alignment of each row's content (default: centre).
    void setRowAlignment(Qt::Alignment alignment);
    Qt::Alignment rowAlignment() const { return alignment_; }

    void setHoveredStyle(std::optional<HoveredStyle> style, bool animate = true);
    std::optional<HoveredStyle> hoveredStyle() const { return hoveredStyle_; }
    // How far a row's hover highlight is shown now, 0...1.
    double hoverHighlight(const QModelIndex &index) const;

    // What the rows are painted in: the environment's foreground and accent, and the
    // hover style's fill (invalid without one). Read once for each paint, not per row.
    struct RowColors {
        QColor foreground;
        QColor accent;
        QColor hoverFill;
    };
    RowColors rowColors() const;

protected:
    void initCellOption(QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct RowFade {
        QPersistentModelIndex index;
        std::unique_ptr<Fade> fade;
    };
    void hoverMoved(const QModelIndex &previous, const QModelIndex &current);
    Fade &fadeFor(const QModelIndex &index);

    Scheduler &scheduler_;
    QVariantList selected_;
    int tagRole_ = Qt::UserRole;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    std::optional<HoveredStyle> hoveredStyle_;
    bool animateHover_ = true;
    std::vector<RowFade> fades_;
    std::optional<RowColors> paintColors_;
};

} // namespace qv
