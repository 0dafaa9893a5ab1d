#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QPainterPath;

namespace qv {

// The side of an anchor at which a popover is placed.
enum class Edge { top, leading, bottom, trailing };

// A small window that points at an anchor widget and shows one content widget on a
// coloured bubble with an arrow, sized to the content's measured size.
//  - transient: a Qt popup: it takes the keyboard while open and closes on a click
//    outside it or on Escape; a detachable one can be dragged away by its background
//    and then lives on as a floating window of its own (detach);
//  - hint: never takes focus or clicks (tips);
//  - panel: takes clicks but never the focus nor the pointer, so the window under it
//    keeps its keys and its hover (a preview that follows the pointer from row to row);
//    only its owner closes it; detachable like a transient one.
class Popover : public QWidget {
    Q_OBJECT
public:
    enum class Behavior { transient, hint, panel };
    static constexpr int arrowSize = 8;
    static constexpr qreal cornerRadius = 8;

    Popover(Behavior behavior, QWidget *owner);
    ~Popover() override;

    // The popover owns its content from here on.
    void setContent(std::unique_ptr<QWidget> content);
    QWidget *content() const { return content_; }
    // Releases the content; it is built again before the next show.
    void clearContent();

    // Painted over the popover's own background, arrow included (default: white at
    // 40 %).
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return background_; }

    // The content's measured size: zero until it has reported a size that is not
    // empty; an empty measurement leaves it as it was.
    QSize contentViewSize() const { return contentViewSize_; }

    // Shows the popover beside the anchor, on the preferred side when it fits on the
    // screen and on the opposite side otherwise; an open popover is only moved. Its body
    // is moved by `slide` pixels along that side (as in showBeside: the arrow keeps
    // pointing at the anchor's centre), and kept on the screen.
    void showRelativeTo(QWidget *anchor, Edge preferred, int slide = 0);
    // The side of the anchor the popover is on now.
    Edge shownEdge() const { return shownEdge_; }
    // Shows the popover on exactly that side of the anchor, its body moved by `slide`
    // pixels along that side (the arrow keeps pointing at the anchor's centre, so the
    // slide is bounded by the body's length) and `standOff` pixels further away (the
    // arrow grows into a stem that still reaches the anchor), kept on the screen.
    void showBeside(QWidget *anchor, Edge edge, int slide, int standOff = 0);
    // Where showBeside would put it, in global coordinates: the whole window, the body
    // and the band of the arrow between the body and the anchor.
    struct Placement {
        QRect frame;
        QRect body;
        QRect stem;
    };
    Placement placementBeside(QWidget *anchor, Edge edge, int slide, int standOff = 0) const;
    // Where it stands now, in global coordinates (frame, body, arrow band).
    Placement shownPlacement() const;
    // How far the body can slide either way and still carry the arrow.
    int maxSlide(Edge edge) const;

    void setDetachable(bool on) { detachable_ = on; }
    bool isDetachable() const { return detachable_; }
    bool isDetached() const { return detached_; }
    // Becomes a floating window of its own, above normal windows, with the title
    // given: no anchor, no parent; it closes only when the user closes it, and is
    // released then.
    void detach(const QString &title);

signals:
    // Closed (by a click outside, Escape, or its owner); not sent for a detach.
    void closed();
    // The user dragged the popover away from its anchor.
    void detachRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    QMargins arrowMargins() const;
    QPainterPath bubblePath() const;
    void measure();
    void place();
    void applyShape();
    QRect frameAt(const QRect &anchor, const QRect &area, Edge edge, int slide, int standOff) const;

    Behavior behavior_;
    QWidget *content_ = nullptr;
    QColor background_;
    QSize contentViewSize_;
    QPointer<QWidget> anchor_;
    Edge preferred_ = Edge::bottom;
    Edge shownEdge_ = Edge::bottom;
    bool edgeFixed_ = false; // showBeside: no flip to the other side
    int slide_ = 0;
    int standOff_ = 0;
    int arrowOffset_ = 0; // along the arrow's edge, from the popover's left or top
    bool detachable_ = false;
    bool detached_ = false;
    bool detaching_ = false;
    std::optional<QPoint> pressedAt_;
};

} // namespace qv
