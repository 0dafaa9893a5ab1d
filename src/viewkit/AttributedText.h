#pragma once

#include <QColor>
#include <QLabel>
#include <QTextCharFormat>

#include <optional>
#include <utility>

namespace qv {

// A text with the first case-insensitive occurrence of a target in bold (and in the
// accent colour when one is given); the text wraps as a whole. No match, or an empty
// target, shows the text unchanged. The text is always shown literally: markup in it
// is shown as characters, links are never followed and nothing is loaded.
class AttributedText : public QLabel {
    Q_OBJECT
public:
    explicit AttributedText(const QString &info = {}, const QString &target = {},
                            std::optional<QColor> accentColor = std::nullopt, QWidget *parent = nullptr);

    void setContent(const QString &info, const QString &target, std::optional<QColor> accentColor = std::nullopt);
    QString info() const { return info_; }
    QString target() const { return target_; }
    // Where the emphasised part lies in info (start, length); none without a match.
    std::optional<std::pair<qsizetype, qsizetype>> emphasis() const;

    // The same for views that draw the text themselves (the quick menu's cards paint
    // theirs): where target's first case-insensitive occurrence lies in info, and the
    // format the emphasised part is drawn in.
    static std::optional<std::pair<qsizetype, qsizetype>> emphasis(const QString &info, const QString &target);
    static QTextCharFormat emphasisFormat(const std::optional<QColor> &accentColor);

private:
    QString info_;
    QString target_;
    std::optional<QColor> accent_;
};

} // namespace qv
