#pragma once

#include <QWidget>

#include <optional>

class QPainter;

namespace qv {

// A one-line chip on a rounded fill ("LabelBackground"): meta chips in secondary
// footnote text, alias chips in primary medium-weight footnote text with a thin
// border. The text is shown as it is, never translated or interpreted. Where the
// chip gets less room than its text needs, the text shrinks to 80 % of its size and
// is then elided. With a fixed width the chip takes that width and places its fill,
// which hugs the text, by its alignment. The help text, when given, is the tooltip.
class TagChip : public QWidget {
    Q_OBJECT
public:
    enum class Style { meta, alias };
    static constexpr qreal cornerRadius = 4;
    static constexpr int horizontalPadding = 6;
    static constexpr int verticalPadding = 2;
    static constexpr qreal minimumScale = 0.8;

    explicit TagChip(const QString &text = {}, Style style = Style::meta, std::optional<QString> help = std::nullopt,
                     std::optional<int> fixedWidth = std::nullopt, Qt::Alignment alignment = Qt::AlignCenter,
                     bool monospacedDigits = false, QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    Style style() const { return style_; }
    std::optional<QString> help() const { return help_; }
    void setHelp(std::optional<QString> help);

    // The chip's font (TagChip.label): footnote, medium weight for alias chips.
    QFont labelFont() const;
    // The font the text is drawn in at the chip's present width, and the text drawn.
    QFont drawnFont() const;
    QString drawnText() const;
    // Where the fill lies.
    QRect fillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize naturalFill() const;
    int textAdvance(const QFont &font, const QString &text) const;
    void drawLabel(QPainter &p, const QRect &area, const QString &text) const;

    QString text_;
    Style style_;
    std::optional<QString> help_;
    std::optional<int> fixedWidth_;
    Qt::Alignment alignment_;
    bool monospacedDigits_;
};

} // namespace qv
