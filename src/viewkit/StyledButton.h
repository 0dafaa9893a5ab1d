#pragma once

#include "viewkit/ButtonStyle.h"

#include <QAbstractButton>

#include <memory>

namespace qv {

// A push button drawn by a ButtonStyle. Its label is its text (plain, never markup)
// and, when set, its icon before the text.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    StyledButton(std::unique_ptr<ButtonStyle> style, const QString &text = {}, QWidget *parent = nullptr);
    ~StyledButton() override;

    const ButtonStyle &buttonStyle() const { return *style_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<ButtonStyle> style_;
};

} // namespace qv
