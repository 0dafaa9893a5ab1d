#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace qv {

// The facts under an item in the preview pane and the editor, each shown only when set,
// in bold body text, on one line, spaced 12 points: the source application (its icon at
// 18 x 18 and its name, when its identifier names an installed application), the item's
// text (its first line, trimmed and cut to fit, whole in its tooltip), a file's size, the pixel size, and the
// line and character counts. Copied text is shown as characters, never as markup.
class ItemFactsRow : public QWidget {
    Q_OBJECT
public:
    struct Facts {
        QString application; // bundle identifier of the source application
        std::optional<QString> text;
        std::optional<qint64> byteCount;
        std::optional<QSize> pixelSize;
        std::optional<qsizetype> lines;
        std::optional<qsizetype> characters;
    };

    explicit ItemFactsRow(int textWidth, QWidget *parent = nullptr);

    void setFacts(const Facts &facts);
    // The texts shown, in order (a long item text cut to fit, ending in an ellipsis).
    QStringList texts() const;
    // The same facts whole: a text that was cut to fit as its tooltip holds it.
    QStringList wholeTexts() const;

private:
    int textWidth_;
    QLabel *appIcon_;
    QLabel *appName_;
    QLabel *text_;
    QLabel *byteCount_;
    QLabel *pixelSize_;
    QLabel *lines_;
    QLabel *characters_;
};

} // namespace qv
