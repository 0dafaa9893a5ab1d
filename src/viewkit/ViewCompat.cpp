/*
 * Applies form, font and scroll bar settings straight to the objects passed in. Nothing is
 * remembered, so a later setter call on the same object overrides them.
 */
#include "viewkit/ViewCompat.h"

#include <QAbstractScrollArea>
#include <QFormLayout>
#include <QWidget>

namespace qv {

void ViewCompat::groupedFormStyleCompat(QFormLayout &form)
{
    form.setRowWrapPolicy(QFormLayout::DontWrapRows);
    form.setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Leading follows the layout direction, so labels move to the right in right-to-left layouts.
    form.setLabelAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    form.setFormAlignment(Qt::AlignLeading | Qt::AlignTop);
}

void ViewCompat::columnsFormStyleCompat(QFormLayout &form)
{
    form.setRowWrapPolicy(QFormLayout::DontWrapRows);
    form.setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form.setLabelAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    form.setFormAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void ViewCompat::boldCompat(QWidget &widget)
{
    // Changes a copy of the current font, which keeps its family and size.
    QFont f = widget.font();
    f.setBold(true);
    widget.setFont(f);
}

void ViewCompat::scrollIndicatorsCompat(QAbstractScrollArea &area, bool visible)
{
    // Switching the bars off hides them but leaves the scroll range as it is.
    const Qt::ScrollBarPolicy policy = visible ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    area.setVerticalScrollBarPolicy(policy);
    area.setHorizontalScrollBarPolicy(policy);
}

} // namespace qv
