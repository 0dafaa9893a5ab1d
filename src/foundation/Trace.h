#pragma once

#include <QString>

namespace qv {

// Writes one developer trace line to the standard output. Traces carry identifiers,
// counts and fixed texts, never copied content.
void printTrace(const QString &line);

} // namespace qv
