#pragma once

namespace qvtest {

// A test that hangs is ended by ctest at its time limit with nothing to show where it
// waited: one seen once on a busy machine and never again cannot be found. When the
// environment names the limit (QV_TEST_TIMEOUT, seconds; the build sets it for every test
// it registers), a thread of the test's own wakes shortly before it, prints every thread's
// stack of the test process and of every process it started (gdb in batch mode, else what
// /proc tells), then ends those processes and the test with status 1. Without the variable
// nothing is started.
//
// Plain threads and fork/exec only: the test's event loop and its Qt objects are exactly
// what may be stuck.
void startHangWatchdog();

// The same account for one process of the test's, on standard error under `why`: for a
// program that did not do what the test waited for, so that a wait missed once on a busy
// machine tells whether the program was stuck, and where.
void sayProcessStacks(long pid, const char *why);

} // namespace qvtest
