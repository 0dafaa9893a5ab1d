#pragma once

#include "app/FakeHotKeyGrabber.h"
#include "capture/TypeNames.h"
#include "doubles/FakeFrontmostAppTracker.h"
#include "doubles/RecordingKeyEventPoster.h"
#include "doubles/RecordingPasteboard.h"
#include "doubles/ScriptedPasteKeyListener.h"
#include "store/ManagerFixture.h"

#include "capture/Clipboard.h"
#include "capture/HistoryBridge.h"
#include "copystack/CopyStack.h"
#include "copystack/PasteTimingLog.h"
#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/History.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "store/HistoryItem.h"
#include "store/PersistentContainer.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace qvtest {

// The copy stack over a real store (its copies in the real in-memory store), the real
// clipboard monitor on a recorded pasteboard, a recorded keyboard, a scripted paste-key
// listener and hot-key grabber, and a clock the test moves. The stack's new-copy hook
// runs first, then History.add, as in the program.
class CopyStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qv::UserDefaultsProperties().setEnabledPasteboardTypes(TypeNames::supportedTypes);
        qv::History::Services hs;
        hs.changeCount = [this] { return clipboard ? clipboard->changeCount() : 0; };
        qv::History::setServices(hs);
        history = std::make_unique<qv::History>(*store.manager);
        bridge = std::make_unique<qv::HistoryBridge>(*history);
        clipboard = std::make_unique<qv::Clipboard>(
            qv::Clipboard::Services{pasteboard, apps, *bridge, &keys, nullptr, nullptr, nullptr, windowSystem});
        clipboard->addNewCopyHook([this](const QList<qv::HistoryItem *> &items) { stack->onNewCopy(items); });
        clipboard->addNewCopyHook([this](const QList<qv::HistoryItem *> &items) { history->add(items); });
        for (const qv::HotKeyName *name : qv::HotKeyNames::all())
            hotKeys.registerHotKey(name->name(), qv::KeyCombination(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier));
        hotKeys.setEnabled(qv::CopyStack::openStackHotKeys(), false);
        hotKeys.setEnabled(qv::CopyStack::pasteNextHotKey(), false);
        timing = std::make_unique<qv::PasteTimingLog>(store.profile.path() + QStringLiteral("/state/timing.log"));
        timing->setEchoToStandardStreams(false);
        makeStack();
        apps.activate(QStringLiteral("org.kde.kate"));
    }
    void TearDown() override
    {
        stack.reset();
        settle();
        qv::History::setServices({});
    }

    void makeStack()
    {
        stack.reset();
        qv::CopyStack::Services s{.clipboard = *clipboard, .copies = *store.manager->memoryPersistentContainer()->viewContext()};
        s.hotKeys = &hotKeys;
        s.keys = &keys;
        s.pasteKeys = &listener;
        s.frontmost = &apps;
        s.scheduler = store.scheduler.get();
        s.timing = timing.get();
        s.openSettings = [this](const QString &route) { settingsOpened << route; };
        s.random = [this](int bound) { return nextRandom % bound; };
        s.keyboardIsOurs = [this] { return keyboardIsOurs; };
        stack = std::make_unique<qv::CopyStack>(s);
    }

    // Runs what is due now: queued events (the clipboard's paste turn) and the clock's work.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            store.scheduler->runPending();
        }
    }
    void advance(qint64 ms)
    {
        settle();
        store.scheduler->advance(ms);
        settle();
    }

    // Another program copies at once, however soon after the stack's own write; then the
    // monitor ticks.
    void copyText(const QString &text)
    {
        pasteboard.simulateCopy({{TypeNames::string, text.toUtf8()}});
        clipboard->checkForChangesInPasteboard();
        settle();
    }
    void copyAll(const QStringList &texts)
    {
        for (const QString &t : texts)
            copyText(t);
    }

    static QByteArray tinyPng()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // A round of a table starts later than the stack's own writes of the last round could
    // be mistaken for a new copy.
    void nextRound()
    {
        stack->close();
        stack->clear();
        advance(qv::CopyStack::kInternalCopyHashMs + 10);
    }

    static QString textOf(qv::HistoryItem *item) { return qv::ItemContents::text(*item).value_or(QStringLiteral("<none>")); }
    QStringList pending() const
    {
        QStringList out;
        for (qv::HistoryItem *i : stack->orderedStack())
            out << textOf(i);
        return out;
    }
    QStringList usedTexts() const
    {
        QStringList out;
        for (qv::HistoryItem *i : stack->used())
            out << textOf(i);
        return out;
    }
    // What a program pasting now would get as plain text.
    QString clipboardText()
    {
        const QList<qv::PasteboardItem> items = pasteboard.items();
        if (items.isEmpty())
            return QString();
        return QString::fromUtf8(items.first().data(TypeNames::string).value_or(QByteArray()));
    }
    int pastesPosted() const
    {
        int n = 0;
        for (qv::KeyEventPoster::Stroke s : keys.posted())
            n += s == qv::KeyEventPoster::Stroke::CommandV || s == qv::KeyEventPoster::Stroke::CommandShiftV;
        return n;
    }
    bool grabbed(const QString &name) const { return hotKeys.status(name) == qv::HotKeyStatus::Active; }

    ManagerFixture store;
    RecordingPasteboard pasteboard;
    FakeFrontmostAppTracker apps;
    RecordingKeyEventPoster keys;
    ScriptedPasteKeyListener listener;
    FakeHotKeyGrabber hotKeys;
    std::unique_ptr<qv::History> history;
    std::unique_ptr<qv::HistoryBridge> bridge;
    std::unique_ptr<qv::Clipboard> clipboard;
    std::unique_ptr<qv::PasteTimingLog> timing;
    std::unique_ptr<qv::CopyStack> stack;
    QStringList settingsOpened;
    int nextRandom = 0;
    bool keyboardIsOurs = false; // a window of ours holds the keyboard
    // Set before SetUp by a test whose desktop holds keys; none: keys cannot be held.
    qv::WindowSystem *windowSystem = nullptr;
};

} // namespace qvtest
