/*
 * Gives TagChip the same alias twice at construction, and setAlias replaces text and help
 * together.
 */
#include "viewkit/AliasView.h"

namespace qv {

AliasView::AliasView(const QString &alias, QWidget *parent)
    : TagChip(alias, Style::alias, alias, std::nullopt, Qt::AlignRight | Qt::AlignVCenter, false, parent)
{
}

void AliasView::setAlias(const QString &alias)
{
    setText(alias);
    setHelp(alias);
}

} // namespace qv
