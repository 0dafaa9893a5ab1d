#pragma once

#include <QWidget>

namespace qv {

// A localised label: the text of a localisation key in footnote text of the colour
// "TextLabel", 4 points beside and 2 above and below, on a rounded "LabelBackground"
// fill.
class PlainLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 4;
    static constexpr int horizontalPadding = 4;
    static constexpr int verticalPadding = 2;

    explicit PlainLabel(const QString &key, QWidget *parent = nullptr);

    QString key() const { return key_; }
    // The localised text shown.
    QString text() const { return text_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString key_;
    QString text_;
};

} // namespace qv
