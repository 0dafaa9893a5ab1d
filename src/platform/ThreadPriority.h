#pragma once

namespace qv {

// Lets the calling thread yield the processor to the rest of the program: long
// background work (backups, migrations) runs at a lower scheduling priority than the GUI
// thread, so a busy machine takes its time from them, not from the windows.
void lowerCurrentThreadPriority();

} // namespace qv
