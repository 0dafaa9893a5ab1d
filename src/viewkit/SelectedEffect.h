#pragma once

#include <QWidget>

namespace qv {

// Holds one content widget and marks it selected while the environment's selected
// flag (ViewEnvironment::setButtonStateFlag, on this widget or one around it) is on: a
// rounded fill in the accent colour behind the content and the content in white.
// Otherwise nothing is painted and the content keeps the foreground of the
// environment around the effect. The effect sets the foreground it shows as the
// environment's foreground for its content, so nested effects follow.
class SelectedEffect : public QWidget {
    Q_OBJECT
public:
    explicit SelectedEffect(QWidget *content, qreal cornerRadius = 6, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }
    bool isHighlighted() const;
    // What the content is drawn in now.
    QColor foreground() const;

    // The fill behind a highlighted view or row, shared by the effects and the item
    // delegates.
    static void paintHighlight(QPainter &p, const QRectF &rect, const QColor &color, qreal cornerRadius,
                               double opacity = 1.0);
    // The effect on a row that a list paints itself (no widget per row): selected, the
    // accent fill behind rect and white content; otherwise nothing and the foreground
    // around it. Returns what the row's content is drawn in.
    static QColor paintRow(QPainter &p, const QRectF &rect, bool selected, const QColor &accent, qreal cornerRadius,
                           const QColor &rest);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void refresh();

    QWidget *content_;
    qreal cornerRadius_;
};

} // namespace qv
