// A test that hangs with a program it started, for the test of the hung-test watchdog.
// The watchdog is started from the test itself, once the program runs and the test is
// the current one, so that what it finds is always the same: the test waiting in
// qvHungTestWaitsHere, and /bin/sleep. The limit comes from QV_TEST_TIMEOUT, as for
// every test.
#include "testmain/HangWatchdog.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <unistd.h>

extern char **environ;

// A name of its own in the stacks (not static, not inlined).
extern "C" [[gnu::noinline]] void qvHungTestWaitsHere();

extern "C" void qvHungTestWaitsHere()
{
    for (;;)
        ::pause();
}

TEST(HungTest, WaitsForeverWithAProgramItStarted)
{
    pid_t started = -1;
    const char *argv[] = {"/bin/sleep", "600", nullptr};
    ASSERT_EQ(posix_spawn(&started, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ), 0);
    qvtest::startHangWatchdog();
    qvHungTestWaitsHere();
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
