#pragma once

#include "lists/EmojiManager.h"

#include <QObject>

#include <optional>

namespace qv {

// What the emoji picker shows of the catalogue: every entry whose description or one of
// whose aliases contains the search text (case-insensitive, the text used as typed), then
// narrowed to the chosen category when there is one, in catalogue order. Worked out
// afresh on every read.
class EmojiPickerViewModel : public QObject {
    Q_OBJECT
public:
    explicit EmojiPickerViewModel(EmojiManager *catalogue = nullptr, QObject *parent = nullptr);

    QString searchText() const { return searchText_; }
    void setSearchText(const QString &text);
    std::optional<EmojiCategory> selectedCategory() const { return category_; }
    void setSelectedCategory(std::optional<EmojiCategory> category);

    EmojiManager &catalogue() const { return catalogue_; }
    QList<Emoji> filteredEmojis() const;
    static bool matches(const Emoji &emoji, const QString &searchText);

signals:
    void changed();

private:
    EmojiManager &catalogue_;
    QString searchText_;
    std::optional<EmojiCategory> category_;
};

} // namespace qv
