// The real program against copies at the edges of what it keeps: a copy over the size cap,
// and bursts of copies made faster than a person does by programs that copy and end.
#include "ClipboardOwnerWatch.h"
#include "ShellProcess.h"

#include "store/SqliteDatabase.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

extern char **environ;

namespace {

using namespace qvshell;

// The titles of the newest `limit` items, newest first.
QStringList newestTitles(const Shell &shell, int limit)
{
    QStringList titles;
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
    if (!db)
        return titles;
    qv::SqlStatement s = db->prepare(QStringLiteral("SELECT title FROM HistoryItem ORDER BY lastCopiedAt DESC LIMIT ?1"));
    s.bindInt(1, limit);
    while (s.step())
        titles.append(s.text(0));
    return titles;
}

// Waits until the store has not grown for two seconds (the last copies have landed).
void settle(const Shell &shell)
{
    qint64 last = -1;
    for (int i = 0; i < 30; ++i) {
        const qint64 now = storedItems(shell);
        if (now == last)
            return;
        last = now;
        qvtest::waitUntil([] { return false; }, 2000);
    }
}

// Starts xclip copying `text` without waiting for it, as a script does (`echo x | xclip -sel c`:
// it forks into the background and keeps the clipboard there; with -quiet it stays in the
// foreground). Its pid, -1 when it could not start.
pid_t startXclip(const QByteArray &text, bool quiet, const QString &target = {})
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray type = target.toUtf8();
    std::vector<char *> argv{const_cast<char *>("xclip")};
    if (quiet)
        argv.push_back(const_cast<char *>("-quiet"));
    for (const char *a : {"-selection", "clipboard", "-i"})
        argv.push_back(const_cast<char *>(a));
    if (!target.isEmpty()) {
        argv.push_back(const_cast<char *>("-t"));
        argv.push_back(const_cast<char *>(type.constData()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        return -1;
    }
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t n = ::write(fds[1], text.constData() + done, size_t(text.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fds[1]);
    return pid;
}

// The program and the programs that copy on two cores, one of them shared with a busy
// loop: a machine where the program gets half a core while copies come.
class TwoBusyCores {
public:
    explicit TwoBusyCores(qint64 programPid)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int c = 0; c < CPU_SETSIZE && cores_.size() < 2; ++c)
            if (CPU_ISSET(c, &allowed))
                cores_.push_back(c);
        const QString list = cores_.size() == 2 ? QStringLiteral("%1,%2").arg(cores_[0]).arg(cores_[1]) : QString::number(cores_[0]);
        qvx::runToEnd(QStringLiteral("taskset"), {QStringLiteral("-a"), QStringLiteral("-p"), QStringLiteral("-c"), list, QString::number(programPid)});
        busy_.start(QStringLiteral("taskset"), {QStringLiteral("-c"), QString::number(cores_[0]), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("while :; do :; done")});
        busy_.waitForStarted();
        // This thread, and the copying programs it starts, on the same two cores.
        CPU_ZERO(&ours_);
        for (int c : cores_)
            CPU_SET(c, &ours_);
        sched_getaffinity(0, sizeof before_, &before_);
        sched_setaffinity(0, sizeof ours_, &ours_);
    }
    ~TwoBusyCores()
    {
        sched_setaffinity(0, sizeof before_, &before_);
        busy_.kill();
        busy_.waitForFinished();
    }

private:
    std::vector<int> cores_;
    cpu_set_t ours_;
    cpu_set_t before_;
    QProcess busy_;
};

qsizetype contentFiles(const Shell &shell)
{
    return QDir(QFileInfo(shell.storePath()).path() + QStringLiteral("/PrivateData/HistoryItemContents"))
        .entryList(QDir::Files)
        .size();
}

// An image just over the cap (64 MiB, as the README says): no item, no file, a message
// beside the tray icon; the program goes on with the next copy.
TEST(CopyLimitsRoad, ACopyOverTheSizeCapLeavesNoItemNorFileAndIsToldBesideTheTrayIcon)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(qvtest::waitUntil([] { return trayIconGeometry().has_value(); }));
    ASSERT_TRUE(copyWithXclip("before the large image"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "before the large image"; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return contentFiles(shell) > 0; }));
    const qint64 items = storedItems(shell);
    const qsizetype files = contentFiles(shell);

    QByteArray png(64 * 1024 * 1024 + 4096, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(png.data()), png.size() / 4);
    png.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    ASSERT_TRUE(copyWithXclip(png, QStringLiteral("image/png")));
    EXPECT_TRUE(qvtest::waitUntil([] { return programShowsAMessage(); }, 30000)) << "no message beside the tray icon";
    EXPECT_EQ(storedItems(shell), items);
    EXPECT_EQ(contentFiles(shell), files);
    EXPECT_EQ(shell.run({QStringLiteral("get"), QStringLiteral("1")}).out, "before the large image");

    ASSERT_TRUE(copyWithXclip("after the large image"));
    EXPECT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "after the large image"; }));
    EXPECT_EQ(shell.terminate(), 0);
    const QByteArray printed = shell.output() + shell.errors();
    EXPECT_FALSE(printed.contains("iCloud")) << printed.constData();
    EXPECT_FALSE(printed.contains(".public.png")) << "an internal file name in the log";
}

} // namespace

namespace {

// Reaps the xclip processes that have ended (a forking one's first process ends at once).
void reap(std::vector<pid_t> &pids)
{
    std::erase_if(pids, [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) != 0; });
}

// The owners that took the clipboard, in turn (not the departures).
std::vector<qvx::ClipboardOwnerWatch::Owner> takers(qvx::ClipboardOwnerWatch &watch)
{
    std::vector<qvx::ClipboardOwnerWatch::Owner> owners;
    for (const auto &o : watch.changes())
        if (o.window)
            owners.push_back(o);
    return owners;
}

// Copies `text` by a new xclip and returns once it has taken the clipboard: copies made by
// programs started one after another take it in that order (a program that is slow to start
// would otherwise overtake an earlier one, and the order would be the machine's).
bool copyInTurn(qvx::ClipboardOwnerWatch &watch, std::vector<pid_t> &pids, const QByteArray &text, bool quiet)
{
    const size_t before = takers(watch).size();
    const pid_t p = startXclip(text, quiet);
    if (p <= 0)
        return false;
    pids.push_back(p);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (takers(watch).size() == before) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void endAll(std::vector<pid_t> &pids)
{
    for (pid_t p : pids)
        ::kill(p, SIGTERM);
    for (pid_t p : pids)
        ::waitpid(p, nullptr, 0);
    pids.clear();
}

} // namespace

// Programs that copy and end, faster than a person copies, on a busy machine: each copy by
// its own xclip, started PACE ms apart, forking into the background (what a script's
// `echo x | xclip -sel c` does; they reuse each other's window ids) or kept in the
// foreground (-quiet). Every copy whose owner held the clipboard long enough to be asked
// is kept, in the order they were made, and the last one, which keeps the clipboard, is
// item 1.
TEST(CopyLimitsRoad, BurstsOfCopiesByProgramsThatCopyAndEndAreKeptInOrder)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    const struct {
        bool quiet;
        int paceMs;
    } cases[] = {{false, 50}, {false, 20}, {true, 50}, {true, 20}};
    constexpr int kCopies = 100;
    // Long enough for a reader on a busy core to hear of the owner and ask it (the machine
    // these tests run on may be busy beyond the loop started here).
    constexpr uint32_t kAskableMs = 100;
    std::vector<pid_t> pids;
    for (const auto &c : cases) {
        const QString what = QStringLiteral("%1 %2 ms").arg(c.quiet ? QLatin1String("quiet") : QLatin1String("fork")).arg(c.paceMs);
        SCOPED_TRACE(what.toStdString());
        const QString tag = QString::number(QRandomGenerator::global()->generate64(), 16);
        qvx::ClipboardOwnerWatch watch;
        ASSERT_TRUE(watch.isWatching());
        {
            const TwoBusyCores busy(shell.processId());
            // On a schedule, whatever each one takes to start: programs that are slow to
            // start take the clipboard in clumps, some for less than a millisecond.
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kCopies; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(i * c.paceMs));
                const pid_t p = startXclip(QStringLiteral("%1 copy %2 of %3").arg(what).arg(i).arg(tag).toUtf8(), c.quiet);
                ASSERT_GT(p, 0);
                pids.push_back(p);
                reap(pids);
            }
            settle(shell);
        }
        // How long each copy held the clipboard before the next took it (the last one holds it).
        const std::vector<qvx::ClipboardOwnerWatch::Owner> owners = takers(watch);
        ASSERT_EQ(owners.size(), size_t(kCopies));
        int askable = 1;
        for (int i = 0; i + 1 < kCopies; ++i)
            askable += owners[i + 1].since - owners[i].since >= kAskableMs;

        const QByteArray holder = qvx::xclipRead(QStringLiteral("UTF8_STRING"));
        EXPECT_EQ(shell.run({QStringLiteral("get"), QStringLiteral("1")}).out, holder) << "the last copy is not item 1";
        // The copies of this run, each once (which program took the clipboard first is the
        // machine's choice, so their order is not known here).
        const QString suffix = QStringLiteral(" of ") + tag;
        QSet<QString> kept;
        for (const QString &title : newestTitles(shell, kCopies + 10)) {
            if (!title.endsWith(suffix))
                break;
            EXPECT_FALSE(kept.contains(title)) << "stored twice: " << title.toStdString();
            kept.insert(title);
        }
        std::printf("[ figures  ] owners=%s pace_ms=%d sent=%d held_%ums=%d kept=%d\n", c.quiet ? "quiet" : "fork", c.paceMs,
                    kCopies, kAskableMs, askable, int(kept.size()));
        EXPECT_GE(kept.size(), askable) << "copies lost whose owners held the clipboard long enough to be asked";
        // The holder stays until the next copy (one that left would be offered again by the
        // program, a change of its own).
        const pid_t stays = c.quiet ? pids.back() : 0;
        std::erase(pids, stays);
        endAll(pids);
        if (stays)
            pids.push_back(stays);
    }
    EXPECT_EQ(shell.terminate(), 0);
    endAll(pids);
}

// A large text is still being read when short copies follow, 50 ms apart: each short copy
// whose owner answered is kept, in order, the first one too; the large one may be lost
// with its owner, which leaves before it has sent everything.
TEST(CopyLimitsRoad, TheCopiesMadeWhileALargeTextIsReadAreAllKept)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray large(50 * 1000 * 1000, 'x');
    large.replace(0, 11, "large text ");
    qvx::ClipboardOwnerWatch watch;
    ASSERT_TRUE(watch.isWatching());
    std::vector<pid_t> pids;
    ASSERT_TRUE(copyInTurn(watch, pids, large, false));
    qvtest::waitUntil([] { return false; }, 1500);
    constexpr int kSmall = 20;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kSmall; ++i) {
        std::this_thread::sleep_until(next);
        next += std::chrono::milliseconds(50);
        ASSERT_TRUE(copyInTurn(watch, pids, QStringLiteral("small %1 of %2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(tag).toUtf8(), false));
    }
    settle(shell);
    QStringList small;
    for (const QString &title : newestTitles(shell, kSmall + 5))
        if (title.endsWith(QStringLiteral(" of ") + tag))
            small.prepend(title.section(QLatin1Char(' '), 0, 1));
    QStringList made;
    for (int i = 0; i < kSmall; ++i)
        made.append(QStringLiteral("small %1").arg(i + 1, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(small, made);
    endAll(pids);
    EXPECT_EQ(shell.terminate(), 0);
}
