// The real program against copies at the edges of what it keeps: a copy over the size cap,
// and bursts of copies made faster than a person does by programs that copy and end.
#include "ClipboardOwnerWatch.h"
#include "ShellProcess.h"
#include "tools/FormatBytes.h"

#include "store/ContentFileName.h"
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
#include <map>
#include <numeric>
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
// beside the tray icon that names the cap; the program goes on with the next copy.
TEST(CopyLimitsRoad, ACopyOverTheSizeCapLeavesNoItemNorFileAndIsToldBesideTheTrayIcon)
{
    Shell shell;
    shell.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(qvtest::waitUntil([] { return trayIconGeometry().has_value(); }));
    ASSERT_TRUE(copyWithXclip("before the large image"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "before the large image"; }));
    ASSERT_TRUE(qvtest::waitUntil([&] { return contentFiles(shell) > 0; }));
    const qint64 items = storedItems(shell);
    const qsizetype files = contentFiles(shell);

    // Owned from memory by a program that made the image before it took the clipboard: how
    // long a disk on a busy machine takes to hand 64 MiB to another program is no part of it.
    qvx::Helper image;
    ASSERT_TRUE(image.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                        {QStringLiteral("image"), QString::number(64 * 1024 * 1024 + 4096)}));
    EXPECT_TRUE(qvtest::waitUntil([&] { return programShowsMessage(shell, QStringLiteral("A copy larger than 64 MiB was not kept.")); },
                                  30000))
        << "no message beside the tray icon that names the cap";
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

// The formats the newest item keeps, by type, with their bytes (from the store, or from
// their content files).
std::map<QString, QByteArray> newestItemContents(const Shell &shell)
{
    std::map<QString, QByteArray> contents;
    qv::StoreError error;
    auto db = qv::SqliteDatabase::open(shell.storePath(), false, false, &error);
    if (!db)
        return contents;
    qv::SqlStatement s = db->prepare(QStringLiteral(
        "SELECT type, persistentId, value FROM HistoryItemContent WHERE item_id = "
        "(SELECT id FROM HistoryItem ORDER BY lastCopiedAt DESC LIMIT 1)"));
    const QString folder = QFileInfo(shell.storePath()).path() + QStringLiteral("/PrivateData/HistoryItemContents/");
    while (s.step()) {
        const QString type = s.text(0);
        QByteArray bytes = s.blob(2);
        if (s.isNull(2)) {
            QFile file(folder + qv::ContentFileName::make(s.text(1), type).value_or(QString()));
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
        }
        contents[type] = bytes;
    }
    return contents;
}

// One program offers five formats of 60 MiB each, each under the size cap, and sends them in
// pieces so slowly that all of them take longer than a copy is given (10 s): the formats the
// program keeps are whole, and the ones it drops are told beside the tray icon.
TEST(CopyLimitsRoad, FormatsNotReadWithinACopysTimeAreToldAndWhatIsKeptIsWhole)
{
    Shell shell;
    shell.environment().insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    ASSERT_TRUE(qvtest::waitUntil([] { return trayIconGeometry().has_value(); }));
    ASSERT_TRUE(copyWithXclip("before the large formats"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == "before the large formats"; }));
    const qint64 items = storedItems(shell);

    constexpr int kFormats = 5;
    constexpr size_t kFormatBytes = 60u * 1024 * 1024;
    qvx::Helper owner;
    // A piece of 256 KiB every 10 ms at most: 2.4 s for each format, 12 s for all.
    ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("formats"), QString::number(kFormats),
                                                                            QStringLiteral("60"), QStringLiteral("10")}));
    const QString part = QStringLiteral("Part of a copy was not read within 10 s and was not kept; the rest was.");
    const QString all = QStringLiteral("A copy that was not read within 10 s was not kept.");
    QString told;
    EXPECT_TRUE(qvtest::waitUntil([&] {
        for (const QString &words : {part, all})
            if (programShowsMessage(shell, words))
                told = words;
        return !told.isEmpty();
    }, 60000)) << "no message beside the tray icon";
    // The formats that were read are made ready and stored in the background.
    if (told == part) {
        EXPECT_TRUE(qvtest::waitUntil([&] { return storedItems(shell) > items; }, 30000)) << "told that the rest was kept";
    }
    settle(shell);

    std::map<QString, QByteArray> kept;
    if (storedItems(shell) > items)
        kept = newestItemContents(shell);
    EXPECT_LE(storedItems(shell), items + 1);
    std::string keptNames;
    for (const auto &[type, bytes] : kept) {
        keptNames += type.toStdString() + " ";
        ASSERT_TRUE(type.startsWith(QLatin1String("application/x-qv-format-"))) << type.toStdString();
        const int k = type.section(QLatin1Char('-'), -1).toInt();
        EXPECT_EQ(bytes.size(), qsizetype(kFormatBytes)) << type.toStdString() << " is not whole";
        EXPECT_TRUE(bytes == QByteArray::fromStdString(formatBytes(k, kFormatBytes))) << type.toStdString() << " is not whole";
    }
    std::printf("[ figures  ] formats=%d kept=%s told=\"%s\"\n", kFormats, keptNames.c_str(), told.toUtf8().constData());
    EXPECT_LT(kept.size(), size_t(kFormats));
    EXPECT_EQ(told, kept.empty() ? all : part);
    EXPECT_EQ(shell.terminate(), 0);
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

// How long each owner held the clipboard before the next one took it, in ms of server time
// (the last one still holds it: -1).
std::vector<int> holdTimes(const std::vector<qvx::ClipboardOwnerWatch::Owner> &owners)
{
    std::vector<int> holds;
    for (size_t i = 0; i < owners.size(); ++i)
        holds.push_back(i + 1 < owners.size() ? int(owners[i + 1].since - owners[i].since) : -1);
    return holds;
}

std::string joined(const std::vector<int> &values)
{
    std::string out;
    for (int v : values) {
        if (!out.empty())
            out += ',';
        out += std::to_string(v);
    }
    return out;
}

// The copies of this run the store keeps ("<what> <n> of <tag>"), by n, oldest first.
std::vector<int> keptCopies(const Shell &shell, const QString &tag, int limit)
{
    std::vector<int> kept;
    for (const QString &title : newestTitles(shell, limit)) {
        if (!title.endsWith(QStringLiteral(" of ") + tag))
            break;
        kept.insert(kept.begin(), title.section(QLatin1Char(' '), -3, -3).toInt());
    }
    return kept;
}

// Every copy in `mustKeep` is among `kept`, and `kept` is in the order the copies were
// made (each once). Says what is amiss, else nothing.
std::string keptInOrder(const std::vector<int> &kept, const std::vector<int> &mustKeep, const std::vector<int> &holds)
{
    std::string amiss;
    for (size_t i = 1; i < kept.size(); ++i)
        if (kept[i] <= kept[i - 1])
            amiss += " copy " + std::to_string(kept[i]) + " kept after copy " + std::to_string(kept[i - 1]) + ";";
    for (int n : mustKeep)
        if (std::find(kept.begin(), kept.end(), n) == kept.end())
            amiss += " copy " + std::to_string(n) + " (held " + std::to_string(holds[size_t(n)]) + " ms) lost;";
    return amiss;
}

} // namespace

// Programs that copy and end, faster than a person copies, on a busy machine: each copy by
// its own xclip, started PACE ms apart but never before the last one took the clipboard (so
// that they take it in the order they were made), forking into the background (what a
// script's `echo x | xclip -sel c` does; they reuse each other's window ids) or kept in the
// foreground (-quiet). A program that is slow to start holds the next one back, which then
// holds the clipboard only as long as the one after it takes to start. Every copy whose
// owner held the clipboard long enough to be asked is kept, all in the order they were
// made, and the last one, which keeps the clipboard, is item 1.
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
    // Long enough for the reader, on a core shared with a busy loop, to hear of the owner
    // and ask it: on a machine loaded beyond its cores the reader may wait for a core some
    // tens of milliseconds (one copy held 26 ms was missed in 2,000); ones held less are
    // kept when it happens to be quick.
    constexpr int kAskableMs = 50;
    std::vector<pid_t> pids;
    for (const auto &c : cases) {
        const QString what = QStringLiteral("%1 %2 ms").arg(c.quiet ? QLatin1String("quiet") : QLatin1String("fork")).arg(c.paceMs);
        SCOPED_TRACE(what.toStdString());
        const QString tag = QString::number(QRandomGenerator::global()->generate64(), 16);
        qvx::ClipboardOwnerWatch watch;
        ASSERT_TRUE(watch.isWatching());
        {
            const TwoBusyCores busy(shell.processId());
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kCopies; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(i * c.paceMs));
                ASSERT_TRUE(copyInTurn(watch, pids, QStringLiteral("%1 copy %2 of %3").arg(what).arg(i).arg(tag).toUtf8(), c.quiet));
                reap(pids);
            }
            settle(shell);
        }
        const std::vector<qvx::ClipboardOwnerWatch::Owner> owners = takers(watch);
        ASSERT_EQ(owners.size(), size_t(kCopies));
        const std::vector<int> holds = holdTimes(owners);
        std::vector<int> askable;
        for (int i = 0; i < kCopies; ++i)
            if (holds[size_t(i)] < 0 || holds[size_t(i)] >= kAskableMs)
                askable.push_back(i);
        const std::vector<int> kept = keptCopies(shell, tag, kCopies + 10);
        std::printf("[ figures  ] owners=%s pace_ms=%d sent=%d held_%dms=%d kept=%d\n", c.quiet ? "quiet" : "fork", c.paceMs,
                    kCopies, kAskableMs, int(askable.size()), int(kept.size()));
        std::printf("[ figures  ] held_ms=%s\n[ figures  ] kept=%s\n", joined(holds).c_str(), joined(kept).c_str());
        EXPECT_EQ(keptInOrder(kept, askable, holds), "");
        EXPECT_EQ(shell.run({QStringLiteral("get"), QStringLiteral("1")}).out, qvx::xclipRead(QStringLiteral("UTF8_STRING")))
            << "the last copy is not item 1";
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

// A large text is still being read when short copies follow, each held 50 ms: each is kept,
// in order, the first one too. The large one (48 MiB, sent in pieces of 256 KiB, as slowly
// as a busy program sends) may be lost: its owner sends it whole, but the read may not end
// within a copy's time.
TEST(CopyLimitsRoad, TheCopiesMadeWhileALargeTextIsReadAreAllKept)
{
    Shell shell;
    shell.start();
    ASSERT_TRUE(shell.waitFor("services-started"));
    const QString tag = QString::number(QRandomGenerator::global()->generate64(), 16);
    qvx::ClipboardOwnerWatch watch;
    ASSERT_TRUE(watch.isWatching());
    qvx::Helper large;
    ASSERT_TRUE(large.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("largetext"), QStringLiteral("48"),
                                                                            QStringLiteral("20")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return large.output().contains("asked 1"); })) << "the large text was not read";
    constexpr int kSmall = 20;
    constexpr auto kHold = std::chrono::milliseconds(50);
    std::vector<pid_t> pids;
    std::vector<int> underWay; // the copies made while the large one was being sent
    auto next = std::chrono::steady_clock::now();
    for (int i = 1; i <= kSmall; ++i) {
        std::this_thread::sleep_until(next);
        ASSERT_TRUE(copyInTurn(watch, pids, QStringLiteral("small %1 of %2").arg(i).arg(tag).toUtf8(), false));
        // The next one comes once this one has held the clipboard for a while, however long
        // it took to start: a copy replaced within milliseconds may be gone before a reader
        // on a busy machine has asked it.
        next = std::chrono::steady_clock::now() + kHold;
        if (!large.output().contains("sent 1"))
            underWay.push_back(i);
    }
    // The copies made meanwhile are read once the large one's read has ended.
    const QByteArray last = QStringLiteral("small %1 of %2").arg(kSmall).arg(tag).toUtf8();
    EXPECT_TRUE(qvtest::waitUntil([&] { return shell.run({QStringLiteral("get"), QStringLiteral("1")}).out == last; }, 30000))
        << "the last copy never became item 1";
    settle(shell);
    const std::vector<qvx::ClipboardOwnerWatch::Owner> owners = takers(watch);
    ASSERT_EQ(owners.size(), size_t(kSmall + 1)); // the large one first
    const std::vector<int> holds = holdTimes(owners);
    const std::vector<int> kept = keptCopies(shell, tag, kSmall + 5);
    std::printf("[ figures  ] large_held_ms=%d small_held_ms=%s\n[ figures  ] made_while_large_sent=%s\n[ figures  ] kept=%s\n",
                holds.front(), joined(std::vector<int>(holds.begin() + 1, holds.end())).c_str(), joined(underWay).c_str(),
                joined(kept).c_str());
    EXPECT_EQ(int(underWay.size()), kSmall) << "the large text was no longer read when some of the copies were made";
    std::vector<int> made(kSmall);
    std::iota(made.begin(), made.end(), 1);
    EXPECT_EQ(kept, made);
    endAll(pids);
    EXPECT_EQ(shell.terminate(), 0);
}

