/*
 * Holds the search text and category that narrow the emoji catalogue, and announces changed() only
 * when one of them really differs. The end of the catalogue's load is not announced here, so a
 * reader listens to EmojiManager::loaded as well.
 */
#include "lists/EmojiPickerViewModel.h"

namespace qv {

// The catalogue is kept by reference and must outlive this object.
EmojiPickerViewModel::EmojiPickerViewModel(EmojiManager *catalogue, QObject *parent)
    : QObject(parent), catalogue_(catalogue ? *catalogue : EmojiManager::shared())
{
}

void EmojiPickerViewModel::setSearchText(const QString &text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    emit changed();
}

void EmojiPickerViewModel::setSelectedCategory(std::optional<EmojiCategory> category)
{
    if (category == category_)
        return;
    category_ = category;
    emit changed();
}

bool EmojiPickerViewModel::matches(const Emoji &emoji, const QString &searchText)
{
    if (emoji.description.contains(searchText, Qt::CaseInsensitive))
        return true;
    for (const QString &alias : emoji.aliases)
        if (alias.contains(searchText, Qt::CaseInsensitive))
            return true;
    return false;
}

QList<Emoji> EmojiPickerViewModel::filteredEmojis() const
{
    const QList<Emoji> &all = catalogue_.emojis();
    // Without a filter the whole list is returned, which Qt shares instead of copying entry by
    // entry.
    if (searchText_.isEmpty() && !category_)
        return all;
    QList<Emoji> out;
    // Both conditions must hold, and one that is not set lets every entry through.
    for (const Emoji &e : all)
        if ((searchText_.isEmpty() || matches(e, searchText_)) && (!category_ || e.category == *category_))
            out << e;
    return out;
}

} // namespace qv
