#pragma once

#include <QWidget>

namespace qv {

// What the pinned window shows when it has no rows: a bookmark in the accent colour, a
// title and a short description, centred. While a search finds nothing it says so
// instead of inviting the first copy.
class PinnedEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit PinnedEmptyView(QWidget *parent = nullptr);

    void setSearching(bool searching);
    QString title() const;
    QString description() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;

private:
    bool searching_ = false;
};

} // namespace qv
