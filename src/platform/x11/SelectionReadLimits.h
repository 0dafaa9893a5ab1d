#pragma once

#include <QtGlobal>

namespace qv {

// Bounds on reading the clipboard from another program, so that an owner that never
// answers, answers slowly or sends without end cannot hold the program up.
struct SelectionReadLimits {
    qint64 maxBytesPerTarget = 64ll * 1024 * 1024;  // larger representations are not read
    qint64 maxBytesPerChange = 256ll * 1024 * 1024; // all representations of one change
    // Wait for the next chunk of an answer. The first answer (the target list, and each
    // representation) may take until the change's limit: a program makes a list of
    // thousands of formats ready first (Qt makes an atom of each name, one round trip to
    // the server each: 20,000 took over 2 s on a busy machine), and a large
    // representation too.
    int answerTimeoutMs = 2000;
    int changeTimeoutMs = 10000;  // everything of one change
    // Targets beyond this many in the owner's list are ignored. Programs offer a few
    // dozen (an image in every encoding a toolkit can write); each one is a name to look
    // up and a representation to read and store.
    int maxTargets = 64;
};

} // namespace qv
