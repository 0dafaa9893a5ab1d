#pragma once

#include "viewkit/TagChip.h"

namespace qv {

// The chip that shows an item's alias: an alias chip, trailing-aligned, whose
// tooltip repeats the alias.
class AliasView : public TagChip {
    Q_OBJECT
public:
    explicit AliasView(const QString &alias, QWidget *parent = nullptr);

    void setAlias(const QString &alias);
};

} // namespace qv
