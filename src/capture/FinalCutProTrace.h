#pragma once

#include <QString>

namespace qv {

// The trace lines of the Final Cut Pro decoding ("fcp unarchived", "checking end",
// ...), written to standard output. They carry markers and numbers, never clip names.
class FinalCutProTrace {
public:
    static void print(const QString &line);
    // On by default; benchmarks turn it off so that a million decodes do not flood
    // the terminal.
    static void setEnabled(bool on);
    static bool isEnabled();
};

} // namespace qv
