#pragma once

#include <QWidget>

namespace qv {

// What the pinned window shows when it has no rows: a bookmark in the accent colour, a
// title and a short description, centred.
class PinnedEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit PinnedEmptyView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;
};

} // namespace qv
