#pragma once

namespace qv {

// Hands the pages that freed memory leaves in the allocator's pools back to the system.
// The allocator keeps them for later use, per thread pool, so after a large piece of
// work on a worker (a whole-history read) the resident size stays at its peak although
// the memory is free. Safe on any thread; costs a few milliseconds.
void releaseFreeMemory();

} // namespace qv
