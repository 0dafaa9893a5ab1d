// The X11 clipboard as the program's pasteboard, with other programs (xclip, misbehaving
// owners) on the other side.
#include "ClipboardOwnerWatch.h"
#include "X11Helpers.h"
#include "tools/FormatBytes.h"

#include "platform/x11/SelectionReader.h"
#include "platform/x11/SelectionSnapshotter.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/XTestKeyPoster.h"
#include "testmain/TestImages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

using qv::PasteboardContent;
using qv::X11Pasteboard;

namespace {

QByteArray tinyPng()
{
    return qvtest::solidImageBytes(3, 2, Qt::red);
}

QByteArray bigBytes()
{
    static const QByteArray bytes = [] {
        QByteArray b(6 * 1024 * 1024 + 123, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (char &c : b) { // xorshift: no long runs that could hide a lost chunk
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = char(x);
        }
        return b;
    }();
    return bytes;
}

// Types and sizes only: a mismatch of megabytes stays readable.
std::string describe(const QList<qv::PasteboardItem> &items)
{
    std::string out;
    for (const qv::PasteboardItem &item : items) {
        out += "[";
        for (const PasteboardContent &c : item.contents)
            out += c.type.toStdString() + ":" + (c.data ? std::to_string(c.data->size()) : std::string("unread")) + " ";
        out += "] ";
    }
    return out;
}

// Waits until the change after `before` can be read.
bool waitForChange(X11Pasteboard &pb, qint64 before, int timeoutMs = 8000)
{
    return qvtest::waitUntil([&] { return pb.changeCount() > before && !pb.isReading(); }, timeoutMs);
}

// Ends an owner program and waits until the pasteboard has seen it leave (an empty change
// or its content offered again), so that its departure is not taken for the next copy.
void stopOwner(qvx::Helper &owner, X11Pasteboard &pb)
{
    const qint64 count = pb.changeCount();
    const int reoffers = pb.reofferCount();
    owner.stop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return pb.changeCount() > count || pb.reofferCount() > reoffers; }));
}

// Waits, without running this process's event loop, until the X server sees the clipboard
// owner for which `accept` holds: the notifications about it stay queued, as they do in a
// busy program.
bool serverSeesOwner(const std::function<bool(uint32_t)> &accept)
{
    qv::SelectionReader probe;
    for (int i = 0; i < 1000; ++i) {
        if (accept(probe.owner()))
            return true;
        QThread::msleep(10);
    }
    return false;
}

bool serverSeesNoOwner()
{
    return serverSeesOwner([](uint32_t owner) { return owner == 0; });
}

// xclip takes the clipboard while this process's event loop does not run.
bool xclipCopyUnseen(qvx::Helper &xclip, const QByteArray &data)
{
    const uint32_t before = qv::SelectionReader().owner();
    return xclip.copyWithXclip(data) && xclip.process().waitForBytesWritten(5000)
        && serverSeesOwner([before](uint32_t owner) { return owner != 0 && owner != before; });
}

// Lets queued notifications arrive and be handled.
void settle()
{
    qvtest::waitUntil([] { return false; }, 300);
}

// Texts as they read in a failure message; a long one by its size.
std::vector<std::string> shown(const QList<QByteArray> &texts)
{
    std::vector<std::string> out;
    for (const QByteArray &t : texts)
        out.push_back(t.size() > 80 ? QStringLiteral("<%1 bytes>").arg(t.size()).toStdString() : t.toStdString());
    return out;
}

// The copies the pasteboard hands on, in the order it hands them on: ones replaced while
// they were read (earlierContentRead) and current ones (contentReady), as their text.
class HeardCopies {
public:
    explicit HeardCopies(X11Pasteboard &pb)
    {
        const QString text = QStringLiteral("public.utf8-plain-text");
        QObject::connect(&pb, &qv::Pasteboard::earlierContentRead, &context_,
                         [this, text](qint64, const QList<qv::PasteboardItem> &items) {
                             texts.append(items.value(0).data(text).value_or("(no text)"));
                         });
        QObject::connect(&pb, &qv::Pasteboard::contentReady, &context_, [this, text, &pb](qint64 count) {
            if (count != pb.changeCount() || count <= lastReady_ || pb.items().isEmpty())
                return; // an older change, or the same one again (its data arrived late)
            lastReady_ = count;
            texts.append(pb.data(text).value_or("(no text)"));
        });
    }
    QList<QByteArray> texts;

private:
    QObject context_;
    qint64 lastReady_ = 0;
};

class X11PasteboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A known start: this process holds the clipboard, and the round trip through
        // another program lets the owners of earlier tests finish leaving first. Taken at
        // a fresh server time (as the pasteboard writes): an earlier test's owner may
        // have copied after the last event this process handled.
        X11Pasteboard(qv::SelectionReadLimits{}).write({{QStringLiteral("public.utf8-plain-text"), QByteArray("baseline")}});
        ASSERT_TRUE(qvtest::waitUntil([] { return qvx::xclipRead(QStringLiteral("UTF8_STRING")) == "baseline"; }));
    }
};

} // namespace

// One copy of each kind another program makes, and what the pasteboard reads of it.
struct CopyKind {
    const char *what;
    QByteArray bytes;
    QString target; // empty: xclip's default, UTF8_STRING
    QList<qv::PasteboardItem> items;
};

const std::vector<CopyKind> &copyKinds()
{
    static const std::vector<CopyKind> kinds{
        {"text", "plain \xc3\xa9\xe4\xb8\xad text", {},
         {{{{"public.utf8-plain-text", QByteArray("plain \xc3\xa9\xe4\xb8\xad text")}}}}},
        {"html", "<p>rich <b>html</b></p>", QStringLiteral("text/html"),
         {{{{"public.html", QByteArray("<p>rich <b>html</b></p>")}}}}},
        {"png", tinyPng(), QStringLiteral("image/png"), {{{{"public.png", tinyPng()}}}}},
        // xclip hands anything above about 1 MB over in chunks (an incremental transfer).
        {"large image in chunks", bigBytes(), QStringLiteral("image/png"), {{{{"public.png", bigBytes()}}}}},
        {"file list", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n", QStringLiteral("text/uri-list"),
         {{{{"public.file-url", QByteArray("file:///tmp/a.txt")}}}, {{{"public.file-url", QByteArray("file:///tmp/b%20c.txt")}}}}},
    };
    return kinds;
}

TEST_F(X11PasteboardTest, CopiesMadeByAnotherProgramArriveWithTheirTypes)
{
    X11Pasteboard pb;
    for (const CopyKind &c : copyKinds()) {
        SCOPED_TRACE(c.what);
        const qint64 before = pb.changeCount();
        QSignalSpy ready(&pb, &qv::Pasteboard::contentReady);
        qvx::Helper xclip;
        ASSERT_TRUE(xclip.copyWithXclip(c.bytes, c.target));
        ASSERT_TRUE(waitForChange(pb, before));
        EXPECT_EQ(pb.changeCount(), before + 1);
        EXPECT_TRUE(pb.items() == c.items) << "got " << describe(pb.items());
        EXPECT_TRUE(pb.data(c.items[0].contents[0].type) == c.items[0].contents[0].data);
        ASSERT_FALSE(ready.isEmpty());
        EXPECT_EQ(ready.last().at(0).toLongLong(), before + 1);
    }
}

// An owner leaves and another program copies a moment later, before or after the
// departure has been handled: offering the departed owner's content again never replaces
// the new copy, and the new copy is read.
TEST_F(X11PasteboardTest, ACopyMadeAsThePreviousOwnerLeavesIsNeitherLostNorReplaced)
{
    const std::vector<CopyKind> &kinds = copyKinds();
    QRandomGenerator rng(32);
    X11Pasteboard pb;
    auto owner = std::make_unique<qvx::Helper>();
    ASSERT_TRUE(owner->copyWithXclip(kinds[0].bytes, kinds[0].target));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !pb.isReading() && pb.items() == kinds[0].items; }));
    int lost = 0;
    int replaced = 0;
    for (int round = 0; round < 200; ++round) {
        const CopyKind &next = kinds[size_t(round + 1) % kinds.size()];
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << next.what << (round % 2 ? ", departure unseen" : ""));
        // xclip ends when another program takes the clipboard from it: still running, it
        // has held the clipboard since its copy.
        if (owner->process().state() != QProcess::Running)
            ++replaced;
        owner->stop();
        const int pauseMs = int(rng.bounded(21));
        // Every other round this process handles nothing meanwhile: the departure is then
        // handled only after the new copy may have been made.
        const bool departureSeenFirst = round % 2 == 0;
        if (departureSeenFirst)
            qvtest::waitUntil([] { return false; }, pauseMs);
        else
            QThread::msleep(pauseMs);
        auto copy = std::make_unique<qvx::Helper>();
        ASSERT_TRUE(copy->copyWithXclip(next.bytes, next.target));
        if (!qvtest::waitUntil([&] { return !pb.isReading() && pb.items() == next.items; }, 8000)) {
            ++lost;
            ADD_FAILURE() << "the copy was not read " << pauseMs << " ms after the owner left; got "
                          << describe(pb.items());
        }
        owner = std::move(copy);
    }
    settle();
    if (owner->process().state() != QProcess::Running)
        ++replaced;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(replaced, 0);
}

TEST_F(X11PasteboardTest, OwnWritesCountAtOnceAndOtherProgramsReadEveryType)
{
    X11Pasteboard pb;
    const QList<PasteboardContent> contents{
        {QStringLiteral("public.utf8-plain-text"), QByteArray("written \xe2\x9c\x93")},
        {QStringLiteral("public.html"), QByteArray("<i>written</i>")},
        {QStringLiteral("public.file-url"), QByteArray("file:///tmp/one")},
        {QStringLiteral("public.file-url"), QByteArray("file:///tmp/two")},
        {QStringLiteral("com.pelmoris.quorvella.mac"), QByteArray("written \xe2\x9c\x93")},
    };
    const qint64 before = pb.changeCount();
    pb.write(contents);
    // The writer can consume its own change before returning to the event loop.
    EXPECT_EQ(pb.changeCount(), before + 1);
    ASSERT_EQ(pb.items().size(), 2);
    EXPECT_TRUE(pb.items()[0].hasType(QStringLiteral("com.pelmoris.quorvella.mac")));

    const QByteArray targets = qvx::xclipRead(QStringLiteral("TARGETS"));
    for (const char *t : {"UTF8_STRING", "text/plain", "text/plain;charset=utf-8", "text/html", "text/uri-list",
                          "application/x-com.pelmoris.quorvella.mac"})
        EXPECT_TRUE(targets.contains(t)) << t << " missing from " << targets.constData();
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("written \xe2\x9c\x93"));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("text/html")), QByteArray("<i>written</i>"));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("text/uri-list")), QByteArray("file:///tmp/one\r\nfile:///tmp/two\r\n"));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("application/x-com.pelmoris.quorvella.mac")), QByteArray("written \xe2\x9c\x93"));

    // Our own ownership is no change of another program, even after the event loop ran.
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(pb.changeCount(), before + 1);

    // A concealed write carries the hint other clipboard tools honour.
    pb.write({{QStringLiteral("public.utf8-plain-text"), QByteArray("pw")}, {QStringLiteral("org.nspasteboard.ConcealedType"), QByteArray()}});
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));

    pb.clear();
    EXPECT_EQ(pb.changeCount(), before + 3);
    EXPECT_TRUE(pb.items().isEmpty());
    // A write and a clear before any event was handled: their notifications arrive
    // after the clear and are still known as our own.
    pb.write({{QStringLiteral("public.utf8-plain-text"), QByteArray("brief")}});
    pb.clear();
    EXPECT_EQ(pb.changeCount(), before + 5);
    EXPECT_TRUE(pb.items().isEmpty());
    qvtest::waitUntil([] { return false; }, 300);
    EXPECT_EQ(pb.changeCount(), before + 5);
}

// A paste of what the program wrote is seen: the read of another program is reported
// with the change it read; asking for the types alone, or the program's own reading of
// its write, is no read.
TEST_F(X11PasteboardTest, AnotherProgramsReadOfOurWriteIsReported)
{
    X11Pasteboard pb;
    ASSERT_TRUE(pb.reportsOwnContentReads());
    QSignalSpy reads(&pb, &qv::Pasteboard::ownContentRead);
    pb.write({{QStringLiteral("public.utf8-plain-text"), QByteArray("read me")}});
    const qint64 written = pb.changeCount();
    EXPECT_EQ(pb.data(QStringLiteral("public.utf8-plain-text")), QByteArray("read me"));
    EXPECT_FALSE(qvx::xclipRead(QStringLiteral("TARGETS")).isEmpty());
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(reads.count(), 0);
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("read me"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return reads.count() >= 1; }));
    EXPECT_EQ(reads.last().at(0).toLongLong(), written);
    // The next write's reads carry its own change.
    pb.write({{QStringLiteral("public.utf8-plain-text"), QByteArray("and me")}});
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("and me"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return reads.last().at(0).toLongLong() == written + 1; }));
    // Offered as the primary selection too (for terminals): the copy itself is no read,
    // a terminal's read of the selection is one of the same change.
    const int before = int(reads.count());
    ASSERT_TRUE(pb.copyToPrimarySelection());
    qvtest::waitUntil([] { return false; }, 200);
    EXPECT_EQ(reads.count(), before);
    EXPECT_EQ(qvx::runToEnd(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("primary"),
                                                      QStringLiteral("-t"), QStringLiteral("UTF8_STRING")}),
              QByteArray("and me"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return reads.count() > before; }));
    EXPECT_EQ(reads.last().at(0).toLongLong(), written + 1);
}

// The read is told once it has been served: a listener that takes the clipboard for the
// next item at once does not pull the data from under the reader still being sent it.
TEST_F(X11PasteboardTest, AListenerThatWritesOnAReadLeavesThatReadWhole)
{
    X11Pasteboard pb;
    const QByteArray first(64 * 1024, 'a'); // large enough to be sent in more than one piece
    QObject::connect(&pb, &qv::Pasteboard::ownContentRead, &pb, [&pb](qint64) {
        pb.write({{QStringLiteral("public.utf8-plain-text"), QByteArray("next")}});
    });
    pb.write({{QStringLiteral("public.utf8-plain-text"), first}});
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), first);
    ASSERT_TRUE(qvtest::waitUntil([&] { return pb.data(QStringLiteral("public.utf8-plain-text")) == QByteArray("next"); }));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("next"));
}

TEST_F(X11PasteboardTest, CopiesInsideThisProgramAreChangesToo)
{
    X11Pasteboard pb;
    const qint64 before = pb.changeCount();
    // What a text field of our own windows does on Ctrl+C.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied in our own field"));
    EXPECT_EQ(pb.changeCount(), before + 1);
    EXPECT_EQ(pb.data(QStringLiteral("public.utf8-plain-text")), QByteArray("copied in our own field"));
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b>"));
    mime->setText(QStringLiteral("bold"));
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_EQ(pb.changeCount(), before + 2);
    EXPECT_EQ(pb.types(), QStringList({"public.html", "public.utf8-plain-text"}));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("text/html")), QByteArray("<b>bold</b>"));
    EXPECT_EQ(pb.changeCount(), before + 2);
}

TEST_F(X11PasteboardTest, ContentStaysOnOfferAfterItsOwnerExits)
{
    X11Pasteboard pb;
    const qint64 before = pb.changeCount();
    {
        qvx::Helper xclip;
        ASSERT_TRUE(xclip.copyWithXclip("outlives its owner", QStringLiteral("text/html")));
        ASSERT_TRUE(waitForChange(pb, before));
    } // xclip is killed here
    ASSERT_TRUE(qvtest::waitUntil([&] { return pb.reofferCount() == 1; }));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("text/html")), QByteArray("outlives its owner"));
    // The same content, so the same change: nothing new to capture.
    EXPECT_EQ(pb.changeCount(), before + 1);
    EXPECT_EQ(pb.data(QStringLiteral("public.html")), QByteArray("outlives its owner"));

    // The next copy by another program replaces it as usual.
    qvx::Helper next;
    ASSERT_TRUE(next.copyWithXclip("next"));
    ASSERT_TRUE(waitForChange(pb, before + 1));
    EXPECT_EQ(pb.data(QStringLiteral("public.utf8-plain-text")), QByteArray("next"));
}

TEST_F(X11PasteboardTest, WhatWasReadBeforeTheOwnerLeftIsKept)
{
    X11Pasteboard pb;
    const qint64 before = pb.changeCount();
    // This owner answers one request and exits while the rest is still being read. Its
    // text is the one: a new owner is asked for its text with its target list.
    qvx::Helper owner;
    ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("oneshot")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return pb.reofferCount() == 1; }));
    EXPECT_EQ(pb.changeCount(), before + 1);
    EXPECT_EQ(pb.types(), QStringList({"public.html", "public.utf8-plain-text"}));
    EXPECT_EQ(pb.items().value(0).data(QStringLiteral("public.html")), std::nullopt);
    EXPECT_EQ(pb.items().value(0).data(QStringLiteral("public.utf8-plain-text")), QByteArray("quick"));
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("quick"));
}

// The read of a copy may begin before the reader hears of its owner: the pasteboard's own
// connection heard of it first, or the reader connected after the copy and never hears of
// it. That owner is asked for its text with its target list all the same, so that an owner
// that answers once and exits answers its text. Here the reader connects after the copy,
// and reads the owner as the pasteboard names it, or whoever holds the clipboard.
TEST_F(X11PasteboardTest, AnOwnerTheReaderHadNotHeardOfIsAskedForItsTextWithItsTargets)
{
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "the owner named" : "whoever holds the clipboard");
        qvx::ClipboardOwnerWatch watch;
        ASSERT_TRUE(watch.isWatching());
        qvx::Helper owner;
        ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("oneshot")}));
        ASSERT_TRUE(watch.waitFor([](const qvx::ClipboardOwnerWatch::Owner &o) { return o.window != 0; }));
        const qvx::ClipboardOwnerWatch::Owner o = named ? watch.newest() : qvx::ClipboardOwnerWatch::Owner{};
        qv::SelectionSnapshotter snapshotter(qv::SelectionReadLimits{}, std::make_shared<std::atomic<qint64>>(1));
        qv::SelectionSnapshotter::Snapshot snap;
        snapshotter.snapshot(1, [&](qv::SelectionSnapshotter::Snapshot s) { snap = std::move(s); }, o.window, o.since);
        EXPECT_TRUE(snap.ownerAnswered);
        EXPECT_EQ(describe(snap.items), "[public.html:unread public.utf8-plain-text:5 ] ");
        EXPECT_EQ(snap.items.value(0).data(QStringLiteral("public.utf8-plain-text")), QByteArray("quick"));
        owner.stop();
    }
}

TEST_F(X11PasteboardTest, DataThatWasNotReadyIsAskedForAgain)
{
    X11Pasteboard pb;
    const qint64 before = pb.changeCount();
    qvx::Helper owner;
    ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("late")}));
    ASSERT_TRUE(waitForChange(pb, before));
    const QString png = QStringLiteral("public.png");
    EXPECT_EQ(pb.types(), QStringList({png}));
    // The first answer was empty; asking again reads it anew in the background.
    EXPECT_EQ(pb.data(png), QByteArray());
    QSignalSpy ready(&pb, &qv::Pasteboard::contentReady);
    ASSERT_TRUE(qvtest::waitUntil([&] { return !ready.isEmpty(); }));
    EXPECT_EQ(ready.last().at(0).toLongLong(), before + 1);
    EXPECT_EQ(pb.data(png), QByteArray("late png bytes"));
    EXPECT_EQ(pb.changeCount(), before + 1);
}

TEST_F(X11PasteboardTest, PasswordsLeaveWithTheirOwner)
{
    X11Pasteboard pb;
    const qint64 before = pb.changeCount();
    {
        qvx::Helper manager;
        ASSERT_TRUE(manager.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("secret")}));
        ASSERT_TRUE(waitForChange(pb, before));
        EXPECT_EQ(pb.types(), QStringList({"public.utf8-plain-text", "org.nspasteboard.ConcealedType"}));
    }
    // The owner is gone and the clipboard is empty: a change without items.
    ASSERT_TRUE(waitForChange(pb, before + 1));
    EXPECT_TRUE(pb.items().isEmpty());
    EXPECT_EQ(pb.reofferCount(), 0);
    EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray());
}

TEST_F(X11PasteboardTest, EveryCopyOfABurstIsOneChange)
{
    X11Pasteboard pb;
    QSignalSpy ready(&pb, &qv::Pasteboard::contentReady);
    const qint64 before = pb.changeCount();
    // Ten programs copy one right after the other: each waits only until the previous
    // copy took the clipboard, not until its content was read.
    std::vector<std::unique_ptr<qvx::Helper>> copies;
    for (int i = 0; i < 10; ++i) {
        copies.push_back(std::make_unique<qvx::Helper>());
        ASSERT_TRUE(copies.back()->copyWithXclip(QByteArray("burst ") + QByteArray::number(i)));
        ASSERT_TRUE(qvtest::waitUntil([&] { return pb.changeCount() >= before + i + 1; }));
    }
    ASSERT_TRUE(qvtest::waitUntil([&] { return !pb.isReading(); }));
    EXPECT_EQ(pb.changeCount(), before + 10);
    // The last change is read whole; changes that were replaced while being read are
    // not reported as content of a later count.
    EXPECT_EQ(pb.data(QStringLiteral("public.utf8-plain-text")), QByteArray("burst 9"));
    ASSERT_FALSE(ready.isEmpty());
    EXPECT_EQ(ready.last().at(0).toLongLong(), before + 10);
    qint64 previous = before;
    for (const QList<QVariant> &signal : ready) {
        EXPECT_GT(signal.at(0).toLongLong(), previous);
        previous = signal.at(0).toLongLong();
    }
}

TEST_F(X11PasteboardTest, MisbehavingOwnersCannotHoldUpReads)
{
    qv::SelectionReadLimits limits;
    limits.answerTimeoutMs = 500;
    limits.changeTimeoutMs = 3000;
    limits.maxBytesPerTarget = 4 * 1024 * 1024;
    const QString text = QStringLiteral("public.utf8-plain-text");
    const QString html = QStringLiteral("public.html");
    const QString png = QStringLiteral("public.png");
    using qv::DropReason;
    const struct {
        const char *mode;
        bool stalls; // the owner makes the reader wait for its timeouts
        QStringList types;                                   // what the change offers
        QList<QPair<QString, std::optional<QByteArray>>> data; // what could be read
        qv::DropReasons told;                                // what the user hears was not kept
    } cases[] = {
        // Its copy is not kept, and the user is told it was not read in time.
        {"silent", true, {}, {}, DropReason::TooSlow},
        {"malformed", false, {}, {}, {}},
        {"slow", true, {html, text}, {{html, std::nullopt}, {text, std::nullopt}}, DropReason::TooSlow},
        {"badatoms", false, {text}, {{text, QByteArray("ok")}}, {}},
        {"endless", true, {html, text, png}, {{html, QByteArray("<b>ok</b>")}, {text, std::nullopt}, {png, std::nullopt}},
         qv::DropReasons(DropReason::TooSlow) | DropReason::TooLarge},
    };
    X11Pasteboard pb(limits);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        const qint64 before = pb.changeCount();
        qvx::Helper owner;
        ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QString::fromLatin1(c.mode)}));
        // The GUI thread keeps running its timers while the owner stalls.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        ASSERT_TRUE(qvtest::waitUntil([&] { return pb.changeCount() > before; }));
        // Bounded: the read gives up within the change limit (plus room for a slow machine).
        ASSERT_TRUE(waitForChange(pb, before, limits.changeTimeoutMs + 5000));
        if (c.stalls) {
            EXPECT_GT(ticks, 0);
        }
        EXPECT_EQ(pb.types(), c.types);
        for (const auto &[type, bytes] : c.data)
            EXPECT_EQ(pb.items().value(0).data(type), bytes) << type.toStdString();
        qv::DropReasons told;
        for (const qv::PasteboardItem &item : pb.items())
            told |= item.droppedReasons();
        EXPECT_EQ(told, c.told) << describe(pb.items());
        stopOwner(owner, pb);
    }
}

// A Qt program answers a request for its target list only once it has made an atom of
// every format's name, a round trip to the server each: with 20,000 formats that takes
// seconds on a busy machine, longer than an answer's limit (here 0.1 s, less than any
// machine takes for those round trips). The list has until the change's limit, as a
// representation's first answer has: the copy is kept with its text and its first formats.
TEST_F(X11PasteboardTest, ACopyOfAQtProgramOfferingTwentyThousandFormatsIsKeptWithItsFirstFormats)
{
    qv::SelectionReadLimits limits;
    limits.answerTimeoutMs = 100;
    const QString text = QStringLiteral("public.utf8-plain-text");
    X11Pasteboard pb(limits);
    const qint64 before = pb.changeCount();
    qvx::Helper owner;
    ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_qt_owner"), {QStringLiteral("qt copy"), QStringLiteral("20000")}));
    ASSERT_TRUE(waitForChange(pb, before, limits.changeTimeoutMs + 5000));
    EXPECT_EQ(pb.data(text), QByteArray("qt copy")) << describe(pb.items());
    // Its list begins with the text's four targets: the first 64 hold 60 of its formats.
    const QStringList types = pb.types();
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-qv-format-1"))) << describe(pb.items());
    EXPECT_TRUE(types.contains(QStringLiteral("application/x-qv-format-60")));
    EXPECT_FALSE(types.contains(QStringLiteral("application/x-qv-format-61")));
    EXPECT_EQ(pb.data(QStringLiteral("application/x-qv-format-60")), QByteArray("format 60"));
    qv::DropReasons told;
    for (const qv::PasteboardItem &item : pb.items())
        told |= item.droppedReasons();
    EXPECT_EQ(told, qv::DropReasons());
    stopOwner(owner, pb);
}

TEST_F(X11PasteboardTest, AnEarlierOwnersDepartureSeenLateLeavesTheCurrentCopyAlone)
{
    const QString text = QStringLiteral("public.utf8-plain-text");
    const struct {
        const char *what;
        QString firstOwner; // hostile owner mode; empty: xclip
        bool nextIsOurs;    // the next copy: our own write, else another program's
    } cases[] = {
        {"copy back after a program that left", {}, true},
        {"copy back after a password manager that left", QStringLiteral("secret"), true},
        {"another program copies after a password manager left", QStringLiteral("secret"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        X11Pasteboard pb;
        const qint64 before = pb.changeCount();
        qvx::Helper first;
        if (c.firstOwner.isEmpty())
            ASSERT_TRUE(first.copyWithXclip("the first copy"));
        else
            ASSERT_TRUE(first.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {c.firstOwner}));
        ASSERT_TRUE(waitForChange(pb, before));

        // The first owner leaves and the next copy is made before this process has
        // handled the notification of the departure.
        first.stop();
        ASSERT_TRUE(serverSeesNoOwner());
        qvx::Helper next;
        if (c.nextIsOurs)
            pb.write({{text, QByteArray("the next copy")}});
        else
            ASSERT_TRUE(xclipCopyUnseen(next, "the next copy"));

        ASSERT_TRUE(qvtest::waitUntil([&] { return !pb.isReading() && pb.data(text) == QByteArray("the next copy"); }));
        settle();
        EXPECT_EQ(pb.changeCount(), before + 2) << "no empty change in between, no change lost";
        EXPECT_EQ(pb.data(text), QByteArray("the next copy")) << "got " << describe(pb.items());
        EXPECT_EQ(pb.reofferCount(), 0);
        EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), QByteArray("the next copy"));
    }
}

TEST_F(X11PasteboardTest, ANewCopyEndsTheReadOfAnOwnerThatDoesNotAnswer)
{
    // Limits far beyond the wait below: only giving up the old read at once passes.
    qv::SelectionReadLimits limits;
    limits.answerTimeoutMs = 60000;
    limits.changeTimeoutMs = 120000;
    const QString text = QStringLiteral("public.utf8-plain-text");
    for (const bool ownerExits : {false, true}) {
        SCOPED_TRACE(ownerExits ? "the owner exits first" : "the owner hangs");
        X11Pasteboard pb(limits);
        // A start this pasteboard has counted: the owner an earlier round left behind may
        // still be leaving (its departure is a change), and Qt may still report the setup's
        // write; both come before the mute owner's change and are no read of it.
        pb.write({{text, QByteArray("before the owner that does not answer")}});
        const qint64 start = pb.changeCount();
        qvx::Helper mute;
        ASSERT_TRUE(mute.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("mute")}));
        // The reader hears of the new owner on a connection of its own and asks it at once,
        // often before this thread's connection has told of the change: the read is under
        // way once both have.
        ASSERT_TRUE(qvtest::waitUntil([&] { return mute.output().contains("asked") && pb.changeCount() > start; }));
        EXPECT_EQ(pb.changeCount(), start + 1);
        ASSERT_TRUE(pb.isReading());
        qint64 before = pb.changeCount();
        if (ownerExits) {
            mute.stop(); // nothing was read: its departure empties the clipboard
            ASSERT_TRUE(waitForChange(pb, before));
            EXPECT_EQ(pb.changeCount(), before + 1);
            EXPECT_TRUE(pb.items().isEmpty());
            before = pb.changeCount();
        }
        qvx::Helper next;
        ASSERT_TRUE(next.copyWithXclip("copied while the reader waited"));
        EXPECT_TRUE(qvtest::waitUntil([&] { return pb.data(text) == QByteArray("copied while the reader waited"); }, 8000))
            << "change " << pb.changeCount() << (pb.isReading() ? " still reading" : "") << ": " << describe(pb.items());
        EXPECT_EQ(pb.changeCount(), before + 1);
    }
}

TEST_F(X11PasteboardTest, OwnWritesTakeTheClipboardAfterKeyInputAndAnotherOwner)
{
    X11Pasteboard pb;
    qv::XTestKeyPoster keys;
    ASSERT_TRUE(keys.isAvailable());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Key input moves the server's time on; this process sees none of it.
        ASSERT_TRUE(keys.post(qv::KeyEventPoster::Stroke::Tab)) << keys.lastError().toStdString();
        qvx::Helper xclip;
        ASSERT_TRUE(xclipCopyUnseen(xclip, "another program's copy"));
        const qint64 before = pb.changeCount();
        const QByteArray ours = "ours " + QByteArray::number(round);
        pb.write({{QStringLiteral("public.utf8-plain-text"), ours}});
        EXPECT_EQ(pb.changeCount(), before + 1);
        EXPECT_EQ(qvx::xclipRead(QStringLiteral("UTF8_STRING")), ours);
        // xclip's ownership, seen only now, was replaced by ours: not a change to read.
        settle();
        EXPECT_EQ(pb.changeCount(), before + 1);
        EXPECT_EQ(pb.data(QStringLiteral("public.utf8-plain-text")), ours);
    }
}

TEST_F(X11PasteboardTest, AReadEndsAtOnceWhenItsOwnerLeavesOrIsReplaced)
{
    // The reader on its own, never cancelled: as if the GUI thread had not yet handled
    // the notification of the new owner. Limits far beyond the wait below.
    qv::SelectionReadLimits limits;
    limits.answerTimeoutMs = 60000;
    limits.changeTimeoutMs = 120000;
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "another program copies" : "the owner exits");
        auto latest = std::make_shared<std::atomic<qint64>>(1);
        qv::SelectionSnapshotter snapshotter(limits, latest);
        qvx::Helper mute;
        ASSERT_TRUE(mute.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("mute")}));
        std::atomic<bool> done{false};
        qv::SelectionSnapshotter::Snapshot snap;
        std::thread worker([&] {
            snapshotter.snapshot(1, [&](qv::SelectionSnapshotter::Snapshot s) {
                snap = std::move(s);
                done = true;
            });
        });
        const bool asked = qvtest::waitUntil([&] { return mute.output().contains("asked"); });
        qvx::Helper next;
        if (replaced)
            EXPECT_TRUE(next.copyWithXclip("the next copy"));
        else
            mute.stop();
        const bool finished = qvtest::waitUntil([&] { return done.load(); });
        latest->store(-1); // ends a read that is still waiting, so that the thread can be joined
        worker.join();
        ASSERT_TRUE(asked);
        ASSERT_TRUE(finished) << "the read still waited for the owner that is no longer there";
        EXPECT_TRUE(snap.ownerAnswered);
        ASSERT_FALSE(snap.results.isEmpty());
        for (const qv::MimeTypeMapping::ReadResult &r : snap.results)
            EXPECT_EQ(r.data, std::nullopt) << "nothing of the next copy is read as this one's";
        EXPECT_FALSE(snap.retryable.contains(QStringLiteral("public.utf8-plain-text")));
    }
}

TEST_F(X11PasteboardTest, AFileListKeepsItsFirstThousandURIsAndIsOfferedWholeAfterItsOwnerLeft)
{
    X11Pasteboard pb;
    const qint64 before = pb.changeCount();
    qvx::Helper owner;
    ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("uris"), QStringLiteral("100000")}));
    ASSERT_TRUE(waitForChange(pb, before));
    const QList<qv::PasteboardItem> items = pb.items();
    ASSERT_EQ(items.size(), 1000);
    const QString fileUrl = QStringLiteral("public.file-url");
    EXPECT_EQ(items.first().data(fileUrl), QByteArray("file:///tmp/qv-hostile/file-000000.txt"));
    EXPECT_EQ(items.last().data(fileUrl), QByteArray("file:///tmp/qv-hostile/file-000999.txt"));

    // What the owner offered goes on offer again as it was, every URI of it.
    owner.stop();
    ASSERT_TRUE(qvtest::waitUntil([&] { return pb.reofferCount() == 1; }));
    const QByteArray list = qvx::xclipRead(QStringLiteral("text/uri-list"));
    EXPECT_EQ(list.count('\n'), 100000);
    EXPECT_TRUE(list.endsWith("file:///tmp/qv-hostile/file-099999.txt\r\n"));
}

TEST_F(X11PasteboardTest, TargetNamesTooLongOrBeyondTheLimitAreNotRead)
{
    qv::SelectionReadLimits limits;
    limits.maxTargets = 10;
    const QString text = QStringLiteral("public.utf8-plain-text");
    const struct {
        const char *what;
        int count;  // names offered after TARGETS and UTF8_STRING
        int length; // bytes per name
        int kept;   // names that become types
        bool inChunks = false; // the list sent as an incremental transfer
    } cases[] = {
        {"names of 60000 bytes", 250, 60000, 0},
        {"names of 256 bytes are formats", 3, 256, 3},
        {"names of 257 bytes are not", 3, 257, 0},
        {"only the first ten targets of a longer list", 20, 32, 8},
        // More than 64 KiB of targets: more than the reader takes in one answer.
        {"the first ten of 16,400 targets", 16400, 32, 8},
        {"the first ten of 16,400 targets sent in chunks", 16400, 32, 8, true},
    };
    X11Pasteboard pb(limits);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 before = pb.changeCount();
        qvx::Helper owner;
        if (c.inChunks) {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert(QStringLiteral("QV_OWNER_TARGETS_INCR"), QStringLiteral("1"));
            owner.process().setProcessEnvironment(e);
        }
        ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                            {QStringLiteral("names"), QString::number(c.count), QString::number(c.length)}));
        ASSERT_TRUE(waitForChange(pb, before));
        const QStringList types = pb.types();
        ASSERT_EQ(types.size(), 1 + c.kept) << describe(pb.items());
        EXPECT_EQ(types.first(), text);
        for (const QString &t : types.mid(1))
            EXPECT_EQ(t.size(), c.length);
        EXPECT_EQ(pb.data(text), QByteArray("copy 0"));
        stopOwner(owner, pb);
    }
}

TEST_F(X11PasteboardTest, TheReaderForgetsTargetNamesPastItsBound)
{
    // Every copy offers 300 names never seen before; the reader meets 1,800 of them.
    qv::SelectionReader reader;
    qvx::Helper owner;
    ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                        {QStringLiteral("names"), QStringLiteral("300"), QStringLiteral("20"), QStringLiteral("6"),
                                         QStringLiteral("0")}));
    for (int copy = 0; copy < 6; ++copy) {
        SCOPED_TRACE(copy);
        if (copy > 0) {
            // The next copy once this reader is through with the last (a busy machine's
            // read may take longer than any fixed gap).
            owner.process().write("next\n");
            ASSERT_TRUE(qvtest::waitUntil([&] { return owner.output().contains("copied " + QByteArray::number(copy) + "\n"); }));
        }
        QStringList targets;
        ASSERT_EQ(reader.readTargets(&targets, 1000, 2000, QDeadlineTimer(5000), {}), qv::SelectionReader::Status::Ok);
        EXPECT_EQ(targets.size(), 302); // TARGETS, UTF8_STRING and the names
        EXPECT_LE(reader.cachedNameCount(), qv::SelectionReader::kMaxCachedNames);
    }
    // Names too long to be formats are neither listed nor kept.
    qvx::Helper longNames;
    ASSERT_TRUE(longNames.startAndWaitReady(qvx::toolPath("qv_hostile_owner"),
                                            {QStringLiteral("names"), QStringLiteral("20"), QStringLiteral("60000")}));
    const int cached = reader.cachedNameCount();
    QStringList targets;
    ASSERT_EQ(reader.readTargets(&targets, 1000, 2000, QDeadlineTimer(5000), {}), qv::SelectionReader::Status::Ok);
    EXPECT_EQ(targets, QStringList({"TARGETS", "UTF8_STRING"}));
    EXPECT_LE(reader.cachedNameCount(), cached);
}

// A read that ends before its owner answered (its time ran out, or another program copied
// meanwhile, when the server may hand the request to the new owner) leaves the window the
// answer goes to: an owner built on Xlib ends on a write to a window that is gone, and the
// copy it holds is lost with it.
TEST_F(X11PasteboardTest, AnAnswerThatComesAfterTheReaderGaveUpStillFindsItsWindow)
{
    struct Case {
        const char *what;
        bool replaced; // another program copies while the reader waits
        qv::SelectionReader::Status status;
    };
    const Case cases[] = {
        {"the time ran out", false, qv::SelectionReader::Status::Timeout},
        {"another program copied", true, qv::SelectionReader::Status::OwnerLeft},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qv::SelectionReader reader;
        qvx::Helper owner;
        ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("tardy"), QStringLiteral("1500")}));
        std::atomic<qv::SelectionReader::Status> status = qv::SelectionReader::Status::NoConnection;
        std::thread read([&] {
            status = reader.read(QStringLiteral("UTF8_STRING"), 1024, c.replaced ? 10000 : 300, QDeadlineTimer(10000), {}).status;
        });
        ASSERT_TRUE(qvtest::waitUntil([&] { return owner.output().contains("asked\n"); }));
        qvx::Helper next;
        if (c.replaced) {
            ASSERT_TRUE(next.copyWithXclipAndWaitOwner("the next copy"));
        }
        read.join();
        EXPECT_EQ(status.load(), c.status);
        ASSERT_TRUE(qvtest::waitUntil([&] { return owner.output().contains("answered\n") || owner.output().contains("gone\n"); }, 5000));
        EXPECT_TRUE(owner.output().contains("answered\n")) << owner.output().constData();
        EXPECT_EQ(reader.retiredWindowCount(), 1);
        // The late answer, heard at the next read, ends the window.
        EXPECT_EQ(reader.read(QStringLiteral("TARGETS"), 1024, 2000, QDeadlineTimer(5000), {}).status, qv::SelectionReader::Status::Ok);
        EXPECT_EQ(reader.retiredWindowCount(), 0);
    }
}

// Programs reuse window ids: one that ended leaves them to the next program that connects,
// so xclip run again and again owns the clipboard with the same few windows. A change is
// read only from the owner that made it, never from a later one that owns a window of the
// same id.
TEST_F(X11PasteboardTest, ACopyIsNeverReadFromALaterOwnerOfTheSameWindow)
{
    qvx::ClipboardOwnerWatch watch;
    ASSERT_TRUE(watch.isWatching());
    qvx::Helper first;
    ASSERT_TRUE(first.copyWithXclip("the first copy"));
    ASSERT_TRUE(watch.waitFor([](const qvx::ClipboardOwnerWatch::Owner &o) { return o.window != 0; }));
    const qvx::ClipboardOwnerWatch::Owner a = watch.newest();
    // The reader reads what is on the clipboard now, and hears of every change after it.
    qv::SelectionReadLimits limits;
    auto latest = std::make_shared<std::atomic<qint64>>(2);
    qv::SelectionSnapshotter snapshotter(limits, latest);
    const QString text = QStringLiteral("public.utf8-plain-text");
    const auto read = [&](qint64 generation, const qvx::ClipboardOwnerWatch::Owner &o) {
        std::optional<QByteArray> data;
        snapshotter.snapshot(generation, [&](qv::SelectionSnapshotter::Snapshot s) { data = s.items.value(0).data(text); },
                             o.window, o.since);
        return data;
    };
    ASSERT_EQ(read(0, {}), QByteArray("the first copy"));
    // Another copy; the first program ends and leaves its window id free.
    qvx::Helper second;
    ASSERT_TRUE(second.copyWithXclip("the second copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return first.process().state() == QProcess::NotRunning; }));
    // A third program gets the first one's window: the free client slots below the first
    // one's are taken (by connections held here) until its slot is the lowest free one.
    const uint32_t base = a.window & ~watch.idMask();
    qvx::ClipboardOwnerWatch::Owner c;
    std::vector<xcb_connection_t *> held;
    qvx::Helper third;
    for (int attempt = 0; attempt < 10 && c.window != a.window; ++attempt) {
        for (int i = 0; i < 256 && qvx::ClipboardOwnerWatch::nextClientBase() != base; ++i)
            held.push_back(xcb_connect(nullptr, nullptr));
        third.stop();
        const size_t heard = watch.changes().size();
        ASSERT_TRUE(third.copyWithXclip("a later copy from the same window"));
        ASSERT_TRUE(qvtest::waitUntil([&] { return watch.changes().size() > heard && watch.changes().back().window != 0; }));
        c = watch.changes().back();
    }
    for (xcb_connection_t *h : held)
        xcb_disconnect(h);
    ASSERT_EQ(c.window, a.window) << "no program got the first one's window";
    ASSERT_NE(c.since, a.since);

    EXPECT_EQ(read(1, a), std::nullopt) << "the first copy's change was read from the later owner";
    EXPECT_EQ(read(2, c), QByteArray("a later copy from the same window"));
}

// An owner that was asked for its copy while it held the clipboard answers even after
// another program has copied (xclip does, and a forked xclip on a busy machine answers
// hundreds of milliseconds late): that answer is its copy, heard before the next one.
TEST_F(X11PasteboardTest, AnOwnerReplacedAfterItWasAskedIsStillHeard)
{
    X11Pasteboard pb;
    HeardCopies heard(pb);
    qvx::Helper tardy;
    ASSERT_TRUE(tardy.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("tardy"), QStringLiteral("600")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return tardy.output().contains("asked\n"); }));
    qvx::Helper next;
    ASSERT_TRUE(next.copyWithXclip("the next copy"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return heard.texts.contains("the next copy"); }, 10000));
    settle();
    EXPECT_EQ(shown(heard.texts), shown({"finally", "the next copy"}));
}

// A large copy is still being read when the next copies are made: each of them is asked
// for its content while it holds the clipboard, not once the large one is done, and heard
// in the order they were made; the large one is heard whole, first.
TEST_F(X11PasteboardTest, CopiesMadeWhileALargeCopyIsReadAreEachHeardInTurn)
{
    X11Pasteboard pb;
    HeardCopies heard(pb);
    // 60 chunks, 100 ms apart: read for six seconds.
    qvx::Helper large;
    ASSERT_TRUE(large.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("trickle"), QStringLiteral("60"),
                                                                            QStringLiteral("100")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return large.output().contains("asked\n"); }));
    // Each copy holds the clipboard until it has been asked for its target list and its
    // text (xclip counts the data requests it served), then the next copies 50 ms later.
    std::deque<qvx::Helper> small(10);
    QList<QByteArray> made;
    for (qvx::Helper &h : small) {
        made.append("small " + QByteArray::number(made.size() + 1));
        ASSERT_TRUE(h.copyWithXclipAndWaitOwner(made.last()));
        EXPECT_TRUE(qvtest::waitUntil([&] { return h.output().contains("request number 2"); }, 2000))
            << made.last().constData() << " was not asked while the large copy was read";
        qvtest::waitUntil([] { return false; }, 50);
    }
    ASSERT_TRUE(qvtest::waitUntil([&] { return heard.texts.contains(made.last()); }, 20000));
    settle();
    ASSERT_FALSE(heard.texts.isEmpty());
    EXPECT_EQ(heard.texts.first().size(), 60000) << "the large copy, whole and first";
    EXPECT_TRUE(heard.texts.first().startsWith("chunk 0 ") && heard.texts.first().contains("chunk 59 "));
    EXPECT_EQ(shown(heard.texts.mid(1)), shown(made));
}

// A representation larger than the cap is never read: it is listed as too large, without
// bytes; its owner is left able to answer other programs (one that sends in chunks gets to
// its last chunk, or it would answer no one else).
TEST_F(X11PasteboardTest, ARepresentationOverTheSizeCapIsListedAsTooLargeAndItsOwnerGoesOn)
{
    const QByteArray whole = bigBytes().left(600 * 1024);
    const struct {
        const char *what;
        qint64 cap;
        QByteArray bytes;
    } cases[] = {
        {"one answer over the cap", 512 * 1024, whole},
        {"an answer in chunks over the cap", 4 * 1024 * 1024, bigBytes()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        qv::SelectionReadLimits limits;
        limits.maxBytesPerTarget = c.cap;
        X11Pasteboard pb(limits);
        EXPECT_EQ(pb.maxBytesPerRepresentation(), c.cap);
        const qint64 before = pb.changeCount();
        qvx::Helper xclip;
        ASSERT_TRUE(xclip.copyWithXclip(c.bytes, QStringLiteral("image/png")));
        ASSERT_TRUE(waitForChange(pb, before, 15000));
        const QList<qv::PasteboardItem> items = pb.items();
        ASSERT_EQ(items.size(), 1) << describe(items);
        EXPECT_EQ(items[0].contents, (QList<PasteboardContent>{{QStringLiteral("public.png"), std::nullopt, qv::DropReason::TooLarge}}))
            << describe(items);
        EXPECT_EQ(pb.data(QStringLiteral("public.png")), std::nullopt);
        EXPECT_EQ(qvx::xclipRead(QStringLiteral("image/png")), c.bytes) << "the owner no longer answers";
        stopOwner(xclip, pb); // gone before the next pasteboard looks
    }
}

// Texts are read ahead as soon as their owner is heard of, up to 64 MiB held at once: a
// text in chunks that comes while more is held is dropped unread, and asked for again when
// its turn comes.
TEST_F(X11PasteboardTest, ATextDroppedUnreadWhileMuchWasReadAheadIsAskedForAgain)
{
    X11Pasteboard pb;
    HeardCopies heard(pb);
    // A read under way for seconds, and meanwhile a text of 64 MiB read ahead and held for
    // its turn: as much as is held ahead.
    qvx::Helper slow;
    ASSERT_TRUE(slow.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("largetext"), QStringLiteral("60"),
                                                                           QStringLiteral("40")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return slow.output().contains("asked 1"); }));
    qvx::Helper held;
    ASSERT_TRUE(held.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("largetext"), QStringLiteral("64")}));
    ASSERT_TRUE(qvtest::waitUntil([&] { return held.output().contains("sent 1"); }, 20000));
    ASSERT_FALSE(slow.output().contains("sent 1")) << "the slow text was sent whole before the last copy came";
    qvx::Helper last;
    ASSERT_TRUE(last.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("largetext"), QStringLiteral("1")}));
    const QByteArray text = QByteArray::fromStdString(formatBytes(1, 1024 * 1024));
    EXPECT_TRUE(qvtest::waitUntil([&] { return heard.texts.contains(text); }, 30000)) << "heard: " << ::testing::PrintToString(shown(heard.texts));
}

// A copy of several formats, each under the cap for one: the ones past what is left of the
// copy's cap, and the ones not read by the copy's time, are listed dropped, and why; the
// ones read are whole.
TEST_F(X11PasteboardTest, FormatsPastTheCopysCapOrItsTimeAreListedDroppedAndTheOthersAreWhole)
{
    const struct {
        const char *what;
        QString gapMs;
        qv::DropReason why;
    } cases[] = {
        // 3 MiB each, 10 MiB for the copy: three fit.
        {"past the copy's cap", QStringLiteral("0"), qv::DropReason::CopyTooLarge},
        // A piece of 256 KiB every 250 ms: 3 s for each format, 3 s for the copy.
        {"not read in time", QStringLiteral("250"), qv::DropReason::TooSlow},
    };
    constexpr int kFormats = 4;
    constexpr size_t kFormatBytes = 3u * 1024 * 1024;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        qv::SelectionReadLimits limits;
        limits.maxBytesPerTarget = 4 * 1024 * 1024;
        limits.maxBytesPerChange = 10 * 1024 * 1024;
        limits.changeTimeoutMs = 3000;
        X11Pasteboard pb(limits);
        const qint64 before = pb.changeCount();
        qvx::Helper owner;
        ASSERT_TRUE(owner.startAndWaitReady(qvx::toolPath("qv_hostile_owner"), {QStringLiteral("formats"), QString::number(kFormats),
                                                                                QStringLiteral("3"), c.gapMs}));
        ASSERT_TRUE(waitForChange(pb, before, 20000));
        const QList<qv::PasteboardItem> items = pb.items();
        ASSERT_EQ(items.size(), 1) << describe(items);
        ASSERT_EQ(items[0].contents.size(), kFormats) << describe(items);
        int dropped = 0;
        for (int k = 1; k <= kFormats; ++k) {
            const PasteboardContent &content = items[0].contents[k - 1];
            EXPECT_EQ(content.type.toStdString(), formatTarget(k));
            if (content.data) {
                EXPECT_EQ(content.dropped, qv::DropReason::None);
                EXPECT_TRUE(*content.data == QByteArray::fromStdString(formatBytes(k, kFormatBytes))) << k << " is not whole";
            } else {
                ++dropped;
                EXPECT_EQ(content.dropped, c.why) << k;
            }
        }
        if (c.why == qv::DropReason::CopyTooLarge)
            EXPECT_EQ(dropped, 1) << describe(items);
        else
            EXPECT_GE(dropped, 3) << describe(items);
        stopOwner(owner, pb);
    }
}
