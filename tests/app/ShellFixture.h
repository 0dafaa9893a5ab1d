#pragma once

#include "platform/WindowList.h"

#include "FakeHotKeyGrabber.h"
#include "doubles/FakeFrontmostAppTracker.h"
#include "doubles/RecordingKeyEventPoster.h"
#include "doubles/RecordingPasteboard.h"
#include "doubles/ScriptedMouseMonitor.h"
#include "testmain/ManualScheduler.h"
#include "testmain/TestSupport.h"

#include "app/AppDelegate.h"
#include "app/ClearConfirmation.h"
#include "app/Quendle.h"
#include "app/ShellCommands.h"
#include "app/WindowManager.h"
#include "capture/Clipboard.h"
#include "foundation/UserDefaults.h"
#include "history/HistoryItems.h"
#include "history/ItemFetches.h"
#include "platform/Accessibility.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/SyncManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// Answers every clear question with what the test says, and counts the questions. With
// `defer` the question stays open until answer() (the user takes their time).
class ScriptedConfirmation : public qv::ClearConfirmation {
public:
    bool confirm = false;
    bool defer = false;
    int asked = 0;
    QString lastInformative;
    void ask(const QString &, const QString &informativeText, std::function<void(Answer)> done) override
    {
        ++asked;
        lastInformative = informativeText;
        open_ = std::move(done);
        if (!defer)
            answer(confirm);
    }
    void answer(bool confirmed)
    {
        Answer a;
        a.confirmed = confirmed;
        if (auto done = std::exchange(open_, nullptr))
            done(a);
    }

private:
    std::function<void(Answer)> open_;
};

class FakeAccessibility : public qv::Accessibility {
public:
    bool trusted = true;
    bool isTrusted() override { return trusted; }
    qv::AccessibleElementPtr focusedApplication() override { return {}; }
    qv::AccessibleElementPtr applicationForProcess(qint64) override { return {}; }
    qv::AccessibleElementPtr focusedElement() override { return {}; }
    std::optional<QRect> caretRect() override { return std::nullopt; }
};

// The windows on screen as a test sets them: only the focused one's frame.
struct FocusedWindowList : qv::WindowList {
    QList<Window> onScreenWindows() const override { return {}; }
    std::optional<QRect> activeWindowFrame() const override
    {
        ++asked;
        return active;
    }
    std::optional<QRect> active;
    mutable int asked = 0;
};

// The shell over a store in a private profile, a recorded clipboard and keyboard, and a
// clock the test moves.
struct ShellFixture {
    explicit ShellFixture(const QString &storeFile = {})
        : storePath(storeFile.isEmpty() ? profile.path() + QStringLiteral("/data/com.pelmoris.quorvella.mac/Storage.sqlite") : storeFile)
    {
        openStore();
        // Not a first start: no tutorial items among the ones a test counts.
        qv::UserDefaults::standard().set(QStringLiteral("firstlaunched"), true);
    }
    // The store as the next start meets it (no longer one this start made).
    void reopenStore()
    {
        store->waitForHistoryProcessing();
        store.reset();
        openStore();
    }
    ~ShellFixture()
    {
        // The store's history worker reads the profile's settings: let it finish first.
        store->waitForHistoryProcessing();
        delegate.reset();
        store->waitForHistoryProcessing();
        store.reset();
    }

    // `prepare` runs on the new delegate before it launches (windows to register, ...).
    void launch(const std::function<void(qv::AppDelegate &)> &prepare = {})
    {
        qv::AppDelegate::Platform p{pasteboard, frontmost, hotKeys, confirmation, &keys, &accessibility, nullptr, nullptr, &mouse, nullptr, &windowList, permissions};
        qv::AppDelegate::Options o;
        o.store = store.get();
        o.scheduler = scheduler.get();
        o.trayIcon = false;
        o.copySound = false;
        o.showLoadFailure = [this](const QString &description, std::function<void()>) { shownFailure = description; };
        delegate = std::make_unique<qv::AppDelegate>(p, o);
        if (prepare)
            prepare(*delegate);
        delegate->launch();
    }

    void openStore()
    {
        qv::CoreDataManager::Options o;
        o.uiTesting = false;
        o.storePath = storePath;
        o.scheduler = scheduler;
        o.syncManager = &sync;
        store = std::make_unique<qv::CoreDataManager>(o);
    }
    qv::ManagedObjectContext *view() const { return store->viewContext(); }

    // A saved item with a text, copied `secondsAgo` ago (new copies take the wall clock).
    qv::HistoryItem *addText(const QString &text, qint64 secondsAgo = 0, const QString &pin = {})
    {
        auto *item = qv::HistoryItems::insertNew(*view(), QList<QPair<QString, QByteArray>>{{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}},
                                                 QStringLiteral("org.example.editor"));
        const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
        item->setFirstCopiedAt(at);
        item->setLastCopiedAt(at);
        if (!pin.isEmpty())
            item->setPin(pin);
        store->saveViewContext(QStringLiteral("view-context-save"));
        return item;
    }
    qint64 itemCount() const { return qv::ItemFetches::count(*view()); }

    qvtest::TempProfile profile;
    QString storePath;
    std::shared_ptr<qvtest::ManualScheduler> scheduler = std::make_shared<qvtest::ManualScheduler>();
    qv::SyncManager sync;
    std::unique_ptr<qv::CoreDataManager> store;
    qvtest::RecordingPasteboard pasteboard;
    qvtest::FakeFrontmostAppTracker frontmost;
    qvtest::RecordingKeyEventPoster keys;
    FakeHotKeyGrabber hotKeys;
    FocusedWindowList windowList;
    FakeAccessibility accessibility;
    qvtest::ScriptedMouseMonitor mouse;
    qv::Permissions *permissions = nullptr; // none: trust and key posting decide
    ScriptedConfirmation confirmation;
    QString shownFailure;
    std::unique_ptr<qv::AppDelegate> delegate;
};

// Runs a command the way a second start would and returns the final reply (pending
// replies, the news that the answer comes later, are skipped).
inline qv::InstanceReply command(ShellFixture &f, const QStringList &args)
{
    qv::ShellCommands commands({*f.delegate->quendle(), *f.delegate->clipboard(), f.delegate->windows(), {}});
    std::optional<qv::InstanceReply> reply;
    commands.handle(qv::InstanceRequest{args, QString()}, [&](const qv::InstanceReply &r) {
        if (!r.pending)
            reply = r;
    });
    // Images are read and converted on a worker: their answer arrives through the loop.
    EXPECT_TRUE(qvtest::waitUntil([&] { return reply.has_value(); }));
    return reply.value_or(qv::InstanceReply{});
}
