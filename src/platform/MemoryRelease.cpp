/*
 * Asks glibc to trim its heap; elsewhere it does nothing.
 */
#include "platform/MemoryRelease.h"

#include <malloc.h>

namespace qv {

void releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace qv
