#pragma once

#include "foundation/Localization.h"

namespace qv {

// The lists pages' texts by their Latin-1 keys.
inline QString l10n(const char *key)
{
    return Localization::localized(QString::fromLatin1(key));
}

} // namespace qv
