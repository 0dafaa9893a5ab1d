#include "testmain/HangWatchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qvtest {

namespace {

// How long before the limit the stacks are taken: gdb needs a few seconds a process on a
// busy machine, and all of it must be printed before ctest ends the test.
constexpr int kLeadSeconds = 30;
// One process's stacks; a gdb that takes longer is ended and the next process is tried.
constexpr int kGdbSeconds = 25;

void say(const std::string &text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

std::string readFile(const std::string &path, std::size_t limit = 64 * 1024)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return out.substr(0, limit);
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The fields of /proc/<pid>/stat after the command name (which may hold blanks).
std::vector<std::string> statFields(const std::string &stat)
{
    std::vector<std::string> fields;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return fields;
    std::string field;
    for (std::size_t i = close + 2; i < stat.size(); ++i) {
        if (stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    if (!field.empty())
        fields.push_back(trimmed(field));
    return fields;
}

// Every process started by `root`, and by those, and so on.
std::vector<pid_t> descendantsOf(pid_t root)
{
    std::map<pid_t, pid_t> parentOf;
    if (DIR *d = ::opendir("/proc")) {
        while (const dirent *e = ::readdir(d)) {
            const pid_t pid = pid_t(std::atoi(e->d_name));
            if (pid <= 0)
                continue;
            const std::vector<std::string> f = statFields(readFile("/proc/" + std::to_string(pid) + "/stat"));
            if (f.size() > 1)
                parentOf[pid] = pid_t(std::atoi(f[1].c_str()));
        }
        ::closedir(d);
    }
    std::vector<pid_t> out;
    std::vector<pid_t> parents{root};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const auto &[pid, ppid] : parentOf)
            if (ppid == parent && std::find(out.begin(), out.end(), pid) == out.end()) {
                out.push_back(pid);
                parents.push_back(pid);
            }
    }
    return out;
}

std::string describe(pid_t pid)
{
    std::string cmd = readFile("/proc/" + std::to_string(pid) + "/cmdline", 300);
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    return std::to_string(pid) + " (" + trimmed(cmd) + ")";
}

// Each thread's name, state and the kernel function it sleeps in: what is known without gdb.
void sayThreadsFromProc(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = ::opendir(tasks.c_str());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string t = tasks + '/' + e->d_name;
        const std::vector<std::string> f = statFields(readFile(t + "/stat"));
        say("  thread " + std::string(e->d_name) + " \"" + trimmed(readFile(t + "/comm")) + "\" state " +
            (f.empty() ? std::string("?") : f[0]) + " in " + trimmed(readFile(t + "/wchan")) + '\n');
    }
    ::closedir(d);
}

// gdb's stacks of every thread of `pid` on standard error; false when gdb could not give them.
bool sayStacks(pid_t pid)
{
    const std::string target = std::to_string(pid);
    const char *argv[] = {"gdb", "-batch", "-nx", "-q", "-p", target.c_str(),
                          "-ex", "set pagination off",
                          // Arguments may point at copied texts; where each thread is is enough.
                          "-ex", "set print frame-arguments none",
                          "-ex", "thread apply all bt", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t gdb = -1;
    const int spawned = posix_spawnp(&gdb, "gdb", &actions, nullptr, const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        say(std::string("[hang watchdog] cannot run gdb: ") + std::strerror(spawned) + "\n");
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kGdbSeconds);
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(gdb, &status, WNOHANG);
        if (r == gdb)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (r < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(gdb, SIGKILL);
            ::waitpid(gdb, &status, 0);
            say("[hang watchdog] gdb took more than " + std::to_string(kGdbSeconds) + " s and was ended\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::string currentTest()
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    return info ? std::string(info->test_suite_name()) + '.' + info->name() : std::string("the test program");
}

void watch(int limitSeconds)
{
    const int lead = std::min(kLeadSeconds, limitSeconds / 4);
    std::this_thread::sleep_for(std::chrono::seconds(limitSeconds - lead));
    const pid_t self = ::getpid();
    const std::vector<pid_t> started = descendantsOf(self);
    say("\n[hang watchdog] " + currentTest() + " has run " + std::to_string(limitSeconds - lead) + " s of its " +
        std::to_string(limitSeconds) + " s limit; every thread's stack of it and of the " + std::to_string(started.size()) +
        " processes it started follows\n");
    std::vector<pid_t> all{self};
    all.insert(all.end(), started.begin(), started.end());
    for (const pid_t pid : all) {
        say("\n[hang watchdog] ===== process " + describe(pid) + (pid == self ? ", the test" : "") + " =====\n");
        if (!sayStacks(pid))
            sayThreadsFromProc(pid);
    }
    // What it started goes with it (a program left running would hold its X session).
    for (const pid_t pid : descendantsOf(self))
        ::kill(pid, SIGKILL);
    say("\n[hang watchdog] " + currentTest() + " ended before its time limit: it hung\n");
    std::_Exit(1);
}

} // namespace

void sayProcessStacks(long pid, const char *why)
{
    say(std::string("\n[stacks] ===== process ") + describe(pid_t(pid)) + ": " + why + " =====\n");
    if (!sayStacks(pid_t(pid)))
        sayThreadsFromProc(pid_t(pid));
    say("[stacks] ===== end =====\n");
}

void startHangWatchdog()
{
    const char *limit = std::getenv("QV_TEST_TIMEOUT");
    const int seconds = limit ? std::atoi(limit) : 0;
    if (seconds <= 0)
        return;
    // Where the kernel lets only a process's ancestors trace it, gdb (our child) may still.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::thread(watch, seconds).detach();
}

} // namespace qvtest
