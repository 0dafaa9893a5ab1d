// The copy stack's paste path: choosing how the paste key is heard, hearing it,
// pasting through the grabbed hot key, the paste target, and the paste-all commands.
#include "copystack/CopyStack.h"

#include "capture/Clipboard.h"
#include "copystack/PasteTimingLog.h"
#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "platform/AXMenuKit.h"
#include "platform/Accessibility.h"
#include "platform/AppIdentity.h"
#include "platform/FrontmostAppTracker.h"
#include "platform/HotKeyGrabber.h"
#include "platform/KeyHold.h"
#include "platform/PasteKeyListener.h"
#include "platform/Pasteboard.h"
#include "store/HistoryItem.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString idOf(const std::optional<RunningApplication> &app)
{
    return app && !app->bundleIdentifier.isEmpty() ? app->bundleIdentifier : QStringLiteral("nil");
}

bool sameProcess(const RunningApplication &a, const RunningApplication &b)
{
    if (a.processId > 0 && b.processId > 0)
        return a.processId == b.processId;
    return a.bundleIdentifier == b.bundleIdentifier;
}

// The search for a Paste menu item runs on the GUI thread: it is kept short.
const MenuSearchBounds kPasteMenuBounds{12, 2000, 400};

} // namespace

// --- Choosing the strategy and listening -------------------------------------------

PasteQueueStrategyKind CopyStack::selectPasteQueueStrategy()
{
    permissions_.hasInputMonitoring = s_.pasteKeys && s_.pasteKeys->isAvailable();
    permissions_.hasAccessibility = s_.keys && s_.keys->isAvailable();
    PasteQueueStrategyKind kind = PasteQueueStrategyKind::noPermission(PasteQueueNoPermissionPolicy::openPermissions);
    if (permissions_.hasInputMonitoring)
        kind = PasteQueueStrategyKind::inputMonitoring();
    else if (permissions_.hasAccessibility)
        kind = PasteQueueStrategyKind::accessibility();
    printTrace(QStringLiteral("[CopyStack] strategy selected=%1 inputMonitoring=%2 accessibility=%3 distribution=selfDistributed")
                   .arg(kind.description(), boolText(permissions_.hasInputMonitoring), boolText(permissions_.hasAccessibility)));
    return kind;
}

void CopyStack::listenOnCMDVWithoutPermission()
{
    switch (strategy_.kind) {
    case PasteQueueStrategyKind::Kind::inputMonitoring:
        listenOnCMDVUsingEventTap();
        return;
    case PasteQueueStrategyKind::Kind::accessibility:
        listenOnCMDVUsingAccessibilityMonitor();
        return;
    case PasteQueueStrategyKind::Kind::noPermission:
        break;
    }
    if (strategy_.policy == PasteQueueNoPermissionPolicy::openPermissions) {
        printTrace(QStringLiteral("[CopyStack] listenOnCMDV: no permission strategy selected; installing carbon permission shortcut"));
        listeningGrab_ = true;
        setPasteNextGrab(true);
    } else {
        printTrace(QStringLiteral("[CopyStack] listenOnCMDV: no permission strategy selected; staying silent"));
    }
}

void CopyStack::listenOnCMDVUsingAccessibilityMonitor()
{
    const std::optional<RunningApplication> frontmost = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;
    printTrace(QStringLiteral("[CopyStack] listenOnCMDV: installing accessibility carbon hotkey ax=%1 appActive=%2 frontmost=%3")
                   .arg(boolText(permissions_.hasAccessibility),
                        boolText(QGuiApplication::applicationState() == Qt::ApplicationActive), idOf(frontmost)));
    if (!permissions_.hasAccessibility) {
        printTrace(QStringLiteral("[CopyStack] listenOnCMDV: accessibility is required for carbon paste hotkey"));
        return;
    }
    listeningGrab_ = true;
    setPasteNextGrab(true);
    printTrace(QStringLiteral("[CopyStack] listenOnCMDV: accessibility carbon hotkey active"));
}

void CopyStack::listenOnCMDVUsingEventTap()
{
    printTrace(QStringLiteral("[CopyStack] listenOnCMDV: installing event tap ax=%1 inputMonitoring=%2")
                   .arg(boolText(permissions_.hasAccessibility), boolText(permissions_.hasInputMonitoring)));
    if (!s_.pasteKeys)
        return;
    listeningKeys_ = true;
    listenerConnections_ << connect(s_.pasteKeys, &PasteKeyListener::pasteKeyPressed, this, &CopyStack::onPasteKeyPressed);
    listenerConnections_ << connect(s_.pasteKeys, &PasteKeyListener::connectionLost, this, [] {
        printTrace(QStringLiteral("[CopyStack] listenOnCMDV: listener connection lost; re-arming"));
    });
    listenerConnections_ << connect(s_.pasteKeys, &PasteKeyListener::rearmed, this, [] {
        printTrace(QStringLiteral("[CopyStack] listenOnCMDV: listener re-armed"));
    });
    if (s_.pasteKeys->start()) {
        printTrace(QStringLiteral("[CopyStack] listenOnCMDV: event tap installed"));
        return;
    }
    printTrace(QStringLiteral("[CopyStack] listenOnCMDV: first install failed; selected inputMonitoring=%1")
                   .arg(boolText(permissions_.hasInputMonitoring)));
    QPointer<CopyStack> self(this);
    scheduler().schedule(std::chrono::milliseconds(kRetryListenerMs), [self] {
        if (self)
            self->retryEventTapInstall();
    });
}

void CopyStack::retryEventTapInstall()
{
    if (!listeningKeys_ || !s_.pasteKeys || s_.pasteKeys->isListening())
        return;
    printTrace(QStringLiteral("[CopyStack] listenOnCMDV: retrying install promptIfDenied=true"));
    if (s_.pasteKeys->start())
        return;
    printTrace(QStringLiteral("[CopyStack] listenOnCMDV: retry failed; Cmd+V cannot be intercepted without Input Monitoring"));
    openSettings(QStringLiteral("permissions"));
}

void CopyStack::unlistenOnCMDV()
{
    listeningKeys_ = false;
    for (const QMetaObject::Connection &c : std::as_const(listenerConnections_))
        disconnect(c);
    listenerConnections_.clear();
    if (s_.pasteKeys && s_.pasteKeys->isListening())
        s_.pasteKeys->stop();
    consumeCycleActive_ = false;
    postActionsWaiting_ = 0;
    // Keys held for pastes no longer made go where the focus is.
    letGoOfPasteHold();
    listeningGrab_ = false;
    setPasteNextGrab(false);
}

void CopyStack::applyNoPermissionPolicy()
{
    if (strategy_.isPermitted())
        return;
    if (strategy_.policy == PasteQueueNoPermissionPolicy::silent) {
        printTrace(QStringLiteral("[CopyStack] no permission strategy selected; silent distribution"));
        return;
    }
    printTrace(QStringLiteral("[CopyStack] no permission strategy selected; opening permissions settings"));
    QPointer<CopyStack> self(this);
    scheduler().post([self] {
        if (self)
            self->openSettings(QStringLiteral("permissions"));
    });
}

void CopyStack::setPasteNextGrab(bool on)
{
    if (!s_.hotKeys)
        return;
    s_.hotKeys->setEnabled(pasteNextHotKey(), on);
    pasteNextGrabbed_ = on;
}

bool CopyStack::wantsPasteNextGrab() const
{
    return listeningGrab_ && state_ != State::closed;
}

void CopyStack::openSettings(const QString &route)
{
    if (s_.openSettings)
        s_.openSettings(route);
}

// --- The heard paste key (inputMonitoring) -----------------------------------------

namespace {

// Whether a deadline in `deadlines` (oldest first) is still to come; that one is used up.
bool takeDeadline(QList<qint64> &deadlines, qint64 now)
{
    while (!deadlines.isEmpty() && deadlines.first() < now)
        deadlines.removeFirst();
    if (deadlines.isEmpty())
        return false;
    deadlines.removeFirst();
    return true;
}

} // namespace

bool CopyStack::isOwnStroke()
{
    return takeDeadline(ownStrokeDeadlines_, nowMs());
}

bool CopyStack::pasteHoldHolds() const
{
    return pasteHold_ && pasteHold_->holding();
}

void CopyStack::onPasteKeyPressed(KeyEventPoster::Stroke key, quint32 keyCode)
{
    if (!listeningKeys_ || state_ == State::closed)
        return;
    // The program's own synthetic paste (a paste-all, a tapped row, a paste key given
    // back) is heard too.
    if (isOwnStroke())
        return;
    pasteKeyCodes_.insert(keyCode);
    // Typed while the keys are held for the paste before it (the listener hears the
    // keyboard whoever has it): held with them, it is given back, and pastes, once the
    // next item is on the clipboard.
    if (pasteHoldHolds()) {
        heldStrokes_ << key;
        printTrace(QStringLiteral("[CopyStack] input monitoring strategy holds Cmd+V until the next item is on the clipboard"));
        return;
    }
    if (pasteKeyUsesAnItem(key))
        handleObservedPasteShortcut();
}

bool CopyStack::pasteKeyUsesAnItem(KeyEventPoster::Stroke key)
{
    // Typed into one of our own windows (Ctrl+V in the row editor): that window pastes.
    if (s_.keyboardIsOurs && s_.keyboardIsOurs()) {
        printTrace(QStringLiteral("[CopyStack] paste key typed in a window of ours; the stack stays"));
        return false;
    }
    // Only the key that pastes in the program in front uses up an item: Ctrl+Shift+V in
    // a text field, or Ctrl+V in a terminal, pastes nothing there.
    if (key != targetPasteKey()) {
        printTrace(QStringLiteral("[CopyStack] a paste key that does not paste in the program in front; the stack stays"));
        return false;
    }
    return !(Defaults::removeAfterPaste.value(defaults()) && stack_.isEmpty());
}

void CopyStack::handleObservedPasteShortcut()
{
    // A press that reached the target while the last paste's item is still on the
    // clipboard (no keys could be held here) pastes that item again: it must not
    // advance the stack a second time.
    if (consumeCycleActive_) {
        printTrace(QStringLiteral("[CopyStack] input monitoring strategy ignored duplicate Cmd+V"));
        return;
    }
    startHeardPaste();
}

void CopyStack::startHeardPaste()
{
    // From this press on the keys wait for the next item: a paste key typed before it
    // is on the clipboard would paste this item again, or nothing.
    if (!pasteHoldHolds()) {
        pasteHold_ = s_.clipboard.holdKeys();
        heldStrokes_.clear();
        if (pasteHold_)
            pasteHold_->staysPastPaste = true;
    }
    lastObservedPasteShortcutAt_ = nowMs();
    printTrace(QStringLiteral("[CopyStack] input monitoring strategy observed Cmd+V"));
    // The target asks for the clipboard as soon as the key reaches it: writing it again
    // now would race that request, so the first item went there beforehand. Only a
    // clipboard someone else changed meanwhile is written again.
    if (!clipboardHoldsOurWrite())
        firstToClipboard();
    scheduleConsumeAfterPaste();
}

void CopyStack::scheduleConsumeAfterPaste()
{
    consumeCycleActive_ = true;
    QPointer<CopyStack> self(this);
    scheduler().schedule(std::chrono::milliseconds(kConsumeDelayMs), [self] {
        if (!self)
            return;
        if (self->state_ != State::opened) {
            self->endConsumeCycle();
            return;
        }
        self->onConsumed();
        self->scheduler().schedule(std::chrono::milliseconds(kPreloadDelayMs), [self] {
            if (!self)
                return;
            // The target reads the pasted item when the key reaches it; the next one takes
            // the clipboard after that read (a later read would be refused).
            self->afterPasteRead(std::nullopt, [self] {
                if (!self)
                    return;
                if (self->state_ == State::opened)
                    self->firstToClipboard();
                self->endConsumeCycle();
            });
        });
    });
}

void CopyStack::endConsumeCycle()
{
    if (!consumeCycleActive_)
        return;
    consumeCycleActive_ = false;
    for (; postActionsWaiting_ > 0; --postActionsWaiting_)
        performPostAction(pasteHold_.get());
    // A post action still to come goes first; its turn gives the keys back.
    if (postActionsDue_ == 0)
        giveBackHeldKeys();
}

namespace {

// Whether a key pressed among `keys` has not been released after its press.
bool anyStillDown(const QList<TypedKey> &keys)
{
    QHash<quint32, int> down;
    for (const TypedKey &k : keys)
        down[k.code] = k.press ? 1 : 0;
    return std::any_of(down.cbegin(), down.cend(), [](int d) { return d != 0; });
}

} // namespace

void CopyStack::giveBackHeldKeys(bool keysUp)
{
    while (pasteHoldHolds()) {
        const QList<TypedKey> held = pasteHold_->held();
        qsizetype press = 0;
        while (press < held.size() && !(held[press].press && pasteKeyCodes_.contains(held[press].code)))
            ++press;
        qsizetype release = press + 1;
        while (release < held.size() && (held[release].press || held[release].code != held[press].code))
            ++release;
        // A key still down (Ctrl of the next Ctrl+V, or the paste key itself): the keys come
        // back whole once it is up, at the latest when the hold ends by itself. Let go of
        // now, the hold would let it up, and the V that follows would type a letter.
        if ((press == held.size() && anyStillDown(held)) || (press < held.size() && release == held.size())) {
            if (keysUp)
                break;
            const std::weak_ptr<KeyHold> hold = pasteHold_;
            QPointer<CopyStack> self(this);
            pasteHold_->whenKeysUp([self, hold] {
                if (self && hold.lock() == self->pasteHold_ && !self->consumeCycleActive_)
                    self->giveBackHeldKeys(true);
            });
            return;
        }
        if (press == held.size())
            break;
        const KeyEventPoster::Stroke stroke = heldStrokes_.isEmpty() ? targetPasteKey() : heldStrokes_.takeFirst();
        QList<TypedKey> keys = pasteHold_->takeHeld(release + 1);
        // Typed again as it was typed, the key pastes only while its modifiers are still
        // down (Ctrl held through several pastes); let go of meanwhile, it would type a
        // letter: the stroke is posted whole instead.
        const bool whole = !s_.pasteKeys || !s_.pasteKeys->modifiersDown(stroke);
        if (whole) {
            keys.removeAt(release);
            keys.removeAt(press);
        }
        printTrace(QStringLiteral("[CopyStack] a paste key held meanwhile is given back%1; %2 keys held after it")
                       .arg(whole ? QStringLiteral(" as a stroke of ours") : QString())
                       .arg(held.size() - release - 1));
        pasteHold_->openForPaste();
        if (s_.keys && !keys.isEmpty())
            s_.keys->type(keys);
        // Heard like the program's own stroke: this is the paste it asks for.
        if (!whole)
            ownStrokeDeadlines_.append(nowMs() + kOwnStrokeWindowMs);
        if (!pasteHold_->closeAfterPaste())
            pasteHold_.reset(); // ended: what it held has gone to the focus
        if (whole && s_.keys)
            s_.keys->post(stroke, pasteHold_.get());
        if (pasteKeyUsesAnItem(stroke)) {
            startHeardPaste();
            return;
        }
    }
    letGoOfPasteHold();
}

void CopyStack::letGoOfPasteHold()
{
    heldStrokes_.clear();
    if (const std::shared_ptr<KeyHold> hold = std::exchange(pasteHold_, {}))
        hold->letGo();
}

// --- Pasting ---------------------------------------------------------------------------

PasteTrace CopyStack::newTrace(const QString &firstMessage)
{
    const PasteTrace t{++pasteTraceCounter_, s_.timing ? s_.timing->now() : 0.0};
    trace(t, firstMessage);
    return t;
}

void CopyStack::trace(const std::optional<PasteTrace> &t, const QString &message) const
{
    if (t && s_.timing)
        s_.timing->logTiming(t->id, message, t->startedAt);
}

// Every synthetic paste of the program: the paste-next grab (when it is on) lets go of
// the key first, so the stroke reaches the target and not the grab, and takes it again
// once the stroke has been posted.
void CopyStack::pasteWithGrabReleased(std::optional<PasteTrace> t, const QString &postedMessage, Completion done,
                                      std::shared_ptr<KeyHold> hold)
{
    const bool released = listeningGrab_;
    if (released && grabReleasedForPastes_++ == 0) {
        setPasteNextGrab(false);
        trace(t, QStringLiteral("carbon hotkey disabled before synthetic Cmd+V"));
    }
    QPointer<CopyStack> self(this);
    s_.clipboard.paste(0, [self, t, postedMessage, released, done](bool posted) {
        if (!self)
            return;
        self->trace(t, posted ? postedMessage : QStringLiteral("synthetic Cmd+V not posted"));
        if (released && --self->grabReleasedForPastes_ == 0 && self->wantsPasteNextGrab()) {
            self->setPasteNextGrab(true);
            self->trace(t, QStringLiteral("carbon hotkey re-enabled"));
        }
        done(posted);
    }, std::move(hold));
}

void CopyStack::capturePasteTargetApplication(const QString &reason)
{
    const std::optional<RunningApplication> frontmost = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;
    pasteTarget_ = resolvePasteTarget(frontmost, frontmost);
    AULog::log(__FILE__, "capturePasteTargetApplication(reason:)", LogLevel::info, reason, idOf(frontmost), idOf(pasteTarget_));
}

bool CopyStack::isOwnApplication(const std::optional<RunningApplication> &app) const
{
    const QString own = s_.ownBundleIdentifier.isEmpty() ? QString::fromLatin1(kBundleIdentifier) : s_.ownBundleIdentifier;
    return app && app->bundleIdentifier == own;
}

std::optional<RunningApplication> CopyStack::resolvePasteTarget(const std::optional<RunningApplication> &frontmost,
                                                                const std::optional<RunningApplication> &focused) const
{
    for (const std::optional<RunningApplication> &candidate : {frontmost, focused, pasteTarget_})
        if (candidate && !isOwnApplication(candidate))
            return candidate;
    return std::nullopt;
}

void CopyStack::refreshPasteTarget(const std::optional<RunningApplication> &frontmost,
                                   const std::optional<RunningApplication> &focused)
{
    const std::optional<RunningApplication> next = resolvePasteTarget(frontmost, focused);
    const bool same = (next && pasteTarget_ && sameProcess(*next, *pasteTarget_)) || (!next && !pasteTarget_);
    if (!same)
        printTrace(QStringLiteral("[CopyStack] paste target refreshed from %1 to %2").arg(idOf(pasteTarget_), idOf(next)));
    pasteTarget_ = next;
}

AccessibleElementPtr CopyStack::findPasteTargetApplication()
{
    const double startedAt = s_.timing ? s_.timing->now() : 0.0;
    auto traceSearch = [this, startedAt](const QString &message) {
        if (s_.timing)
            s_.timing->logCanPerformPasteTiming(message, startedAt);
    };
    traceSearch(QStringLiteral("focused lookup begin"));
    const std::optional<RunningApplication> frontmost = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;
    if (!s_.accessibility || !s_.accessibility->isTrusted()) {
        traceSearch(QStringLiteral("focused unavailable/current"));
        traceSearch(QStringLiteral("no paste found"));
        return {};
    }
    const QString app = idOf(frontmost);
    if (AccessibleElementPtr focused = isOwnApplication(frontmost) ? nullptr : s_.accessibility->focusedApplication()) {
        traceSearch(QStringLiteral("focused findPaste begin app=") + app);
        if (AccessibleElementPtr item = AXMenuKit::findPasteMenuItem(*focused, kPasteMenuBounds)) {
            traceSearch(QStringLiteral("focused found paste app=") + app);
            return item;
        }
        traceSearch(QStringLiteral("focused no paste app=") + app);
    } else {
        traceSearch(QStringLiteral("focused unavailable/current"));
        if (frontmost && !isOwnApplication(frontmost) && frontmost->processId > 0) {
            if (AccessibleElementPtr element = s_.accessibility->applicationForProcess(frontmost->processId)) {
                traceSearch(QStringLiteral("frontmost begin app=") + app);
                if (AccessibleElementPtr item = AXMenuKit::findPasteMenuItem(*element, kPasteMenuBounds)) {
                    traceSearch(QStringLiteral("frontmost found paste app=") + app);
                    return item;
                }
                traceSearch(QStringLiteral("frontmost no paste app=") + app);
            }
        }
    }
    traceSearch(QStringLiteral("no paste found"));
    return {};
}

void CopyStack::carbonPasteOp(PasteTrace t, Completion done, std::shared_ptr<KeyHold> hold)
{
    // One program has the active window on X11: it is both the frontmost and the focused one.
    const std::optional<RunningApplication> frontmost = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;
    trace(t, QStringLiteral("focused/frontmost resolved frontmost=%1 focused=%1").arg(idOf(frontmost)));
    refreshPasteTarget(frontmost, frontmost);
    printTrace(QStringLiteral("[CopyStack] carbon pasteOp: frontmost=%1 focused=%1 target=%2").arg(idOf(frontmost), idOf(pasteTarget_)));
    if (pasteTarget_ && !isOwnApplication(pasteTarget_)) {
        if (frontmost && sameProcess(*frontmost, *pasteTarget_)) {
            trace(t, QStringLiteral("target already frontmost; skip activate"));
        } else {
            // The paste focus hands the focus back to the target's window and waits until
            // the window manager reports it active, before the stroke is posted.
            printTrace(QStringLiteral("[CopyStack] carbon pasteOp: activating target before synthetic Cmd+V app=") + idOf(pasteTarget_));
            trace(t, QStringLiteral("target activate begin app=") + idOf(pasteTarget_));
        }
        pasteWithGrabReleased(t, QStringLiteral("target synthetic Cmd+V posted"), std::move(done), std::move(hold));
        return;
    }
    // No window of another program is known: whatever has the focus gets the paste.
    printTrace(QStringLiteral("[CopyStack] carbon pasteOp: fallback to synthetic Cmd+V without captured target"));
    pasteOp(t, std::move(done), std::move(hold));
}

void CopyStack::performPasteTheFirstItemFromCarbonHotkey()
{
    // The keys typed since the key's press follow this paste; typed at once when there
    // is none.
    const std::shared_ptr<KeyHold> hold = std::exchange(pasteKeyHold_, {});
    // The hot key outlives nothing: a closed stack has released it, and a late key-up
    // of a press made before closing pastes nothing.
    if (state_ == State::closed)
        return;
    const PasteTrace t = newTrace(QStringLiteral("performPasteTheFirstItemFromCarbonHotkey"));
    if (!strategy_.isPermitted()) {
        trace(t, QStringLiteral("no permission carbon shortcut observed; opening permissions"));
        openSettings(QStringLiteral("permissions"));
        return;
    }
    if (carbonPasteInFlight_) {
        trace(t, QStringLiteral("ignored duplicate carbon hotkey while paste in flight"));
        return;
    }
    // The gate stays closed until this paste is done (posted or not); the limit only
    // guards against a paste that never reports back.
    carbonPasteInFlight_ = true;
    const quint64 generation = ++carbonGeneration_;
    QPointer<CopyStack> self(this);
    auto release = [self, generation, t] {
        if (!self || !self->carbonPasteInFlight_ || self->carbonGeneration_ != generation)
            return;
        self->carbonPasteInFlight_ = false;
        self->trace(t, QStringLiteral("carbon paste gate released"));
    };
    scheduler().schedule(std::chrono::milliseconds(kPasteGateLimitMs), release);
    firstToClipboard();
    trace(t, QStringLiteral("firstToClipboard finished"));
    scheduler().post([self, t, release, hold] {
        if (!self)
            return;
        self->trace(t, QStringLiteral("paste dispatch entered"));
        self->carbonPasteOp(t, [self, t, release](bool pasted) {
            if (!self)
                return;
            self->trace(t, QStringLiteral("onConsumed begin"));
            // Paused: the same item is pasted again and the stack stays where it is.
            // Nothing pasted: nothing is consumed.
            if (pasted && self->state_ == State::opened)
                self->onConsumed();
            self->trace(t, pasted ? QStringLiteral("onConsumed finished") : QStringLiteral("nothing pasted; nothing consumed"));
            release();
        }, hold);
    });
}

void CopyStack::pasteOp(std::optional<PasteTrace> t, Completion done, std::shared_ptr<KeyHold> hold)
{
    AULog::log(__FILE__, "pasteOp(trace:)", LogLevel::info, "pasteOp: checking canPerformPaste");
    printTrace(QStringLiteral("[CopyStack] pasteOp: self-distribution original path"));
    // The paste key first: walking the target's menus goes into the target on this
    // thread, and a target that is still reading the last paste from our clipboard waits
    // for this very thread. The menu's Paste item is pressed only where no key can be
    // typed.
    if (s_.keys && s_.keys->isAvailable()) {
        printTrace(QStringLiteral("[CopyStack] pasteOp: synthesizing Cmd+V"));
        pasteWithGrabReleased(t, QStringLiteral("synthetic Cmd+V posted"), std::move(done), std::move(hold));
        return;
    }
    trace(t, QStringLiteral("canPerformPaste begin"));
    const AccessibleElementPtr item = findPasteTargetApplication();
    trace(t, QStringLiteral("canPerformPaste finished found=") + boolText(item != nullptr));
    if (item) {
        printTrace(QStringLiteral("[CopyStack] pasteOp: found AX Paste menu, performing .press"));
        const bool pressed = item->press();
        trace(t, QStringLiteral("AX paste press finished"));
        if (hold)
            hold->letGo();
        done(pressed);
        return;
    }
    printTrace(QStringLiteral("[CopyStack] pasteOp: no AX Paste menu, fallback to synthesizing Cmd+V"));
    // Asks for the permission; nothing is pasted.
    pasteWithGrabReleased(t, QStringLiteral("synthetic Cmd+V posted"), std::move(done), std::move(hold));
}

void CopyStack::performPasteTheFirstItem()
{
    if (oneByOne_.running) {
        printTrace(QStringLiteral("[CopyStack] paste all one by one is running already"));
        return;
    }
    const int count = int(stack_.size());
    if (count == 0)
        return;
    oneByOne_.running = true;
    oneByOne_.remaining = count;
    runOneByOnePass(++oneByOne_.generation);
}

void CopyStack::stopOneByOne()
{
    oneByOne_.running = false;
    oneByOne_.remaining = 0;
    ++oneByOne_.generation;
}

void CopyStack::runOneByOnePass(quint64 generation)
{
    auto current = [this, generation] { return oneByOne_.running && oneByOne_.generation == generation; };
    if (!current())
        return;
    if (state_ == State::closed) {
        stopOneByOne();
        return;
    }
    const PasteTrace t = newTrace(QStringLiteral("performPasteTheFirstItem"));
    firstToClipboard();
    trace(t, QStringLiteral("firstToClipboard finished"));
    QPointer<CopyStack> self(this);
    scheduler().post([self, t, generation] {
        if (!self || !self->oneByOne_.running || self->oneByOne_.generation != generation)
            return;
        self->trace(t, QStringLiteral("paste dispatch entered"));
        self->pasteOp(t, [self, t, generation](bool pasted) {
            if (!self || !self->oneByOne_.running || self->oneByOne_.generation != generation)
                return;
            if (!pasted) {
                self->trace(t, QStringLiteral("nothing pasted; paste all stopped"));
                self->stopOneByOne();
                return;
            }
            self->trace(t, QStringLiteral("onConsumed begin"));
            self->onConsumed();
            self->trace(t, QStringLiteral("onConsumed finished"));
            if (--self->oneByOne_.remaining <= 0) {
                self->stopOneByOne();
                return;
            }
            // The next item takes the clipboard only once the target has read this one:
            // a read that comes after that is refused by the clipboard, and the paste
            // gives nothing.
            self->afterPasteRead(t, [self, generation] {
                self->scheduler().schedule(std::chrono::milliseconds(kOneByOnePauseMs), [self, generation] {
                    if (self)
                        self->runOneByOnePass(generation);
                });
            });
        });
    });
}

void CopyStack::afterPasteRead(const std::optional<PasteTrace> &t, std::function<void()> next)
{
    const quint64 waiter = ++readWaiter_;
    QPointer<CopyStack> self(this);
    s_.clipboard.afterOwnContentRead(lastWriteChangeCount_, Clipboard::kPasteReadLimit, scheduler(),
                                     [self, waiter, t, next = std::move(next)](Clipboard::PasteRead how) {
                                         if (!self)
                                             return;
                                         if (how == Clipboard::PasteRead::notAwaited) {
                                             next();
                                             return;
                                         }
                                         // A later wait of the stack's takes over from this one.
                                         if (self->readWaiter_ != waiter)
                                             return;
                                         self->trace(t, how == Clipboard::PasteRead::read
                                                            ? QStringLiteral("paste read by the target")
                                                            : QStringLiteral("paste not read within the limit; going on"));
                                         next();
                                     });
}

QString CopyStack::separator(const QString &postAction, const QString &postActionText)
{
    switch (fromRawValue<PostActionType>(postAction).value_or(PostActionType::none)) {
    case PostActionType::enter: return QStringLiteral("\n");
    case PostActionType::tab: return QStringLiteral("\t");
    case PostActionType::text: return postActionText;
    case PostActionType::none: break;
    }
    return {};
}

void CopyStack::pasteAllJoined()
{
    const QString sep = separator(defaults().object(Defaults::postAction.name()).toString(),
                                  Defaults::postActionText.value(defaults()));
    QString text;
    for (HistoryItem *i : orderedStack()) {
        const std::optional<QString> t = ItemContents::text(*i);
        if (!t || t->isEmpty())
            continue;
        text += *t + sep;
    }
    // Nothing to paste leaves the clipboard as it is.
    if (text.isEmpty()) {
        printTrace(QStringLiteral("[CopyStack] paste all merged: no text to paste"));
        return;
    }
    const QByteArray bytes = text.toUtf8();
    s_.clipboard.writeText(bytes);
    noteOtherWrite();
    QPointer<CopyStack> self(this);
    scheduler().post([self] {
        if (!self)
            return;
        self->pasteOp(std::nullopt, [self](bool pasted) {
            if (!self || !pasted)
                return;
            if (Defaults::removeAfterPaste.value(self->defaults()))
                self->setOrderedStackIds({});
            self->restoreFirstItemAfterPaste();
        });
    });
}

void CopyStack::pasteOptionsForDrop(const ObjectId &copy)
{
    HistoryItem *i = item(copy);
    if (!i)
        return;
    s_.clipboard.copy(i, defaults().boolValue(QStringLiteral("plainMode")), enabledFormatters(),
                      Defaults::quickMenuMoveToTop.value(defaults()));
    noteOtherWrite();
    QPointer<CopyStack> self(this);
    pasteWithGrabReleased(std::nullopt, QString(), [self](bool pasted) {
        if (self && pasted)
            self->restoreFirstItemAfterPaste();
    });
}

void CopyStack::noteOtherWrite()
{
    lastWriteChangeCount_ = s_.clipboard.pasteboard().changeCount();
    lastWriteSignature_.clear();
}

void CopyStack::restoreFirstItemAfterPaste()
{
    // While the paste key is heard, the clipboard must hold the first pending item again
    // before the next press, but only once the target has read what was pasted: taking
    // the clipboard before that read makes the clipboard refuse it, and the paste gives
    // nothing.
    if (strategy_.kind != PasteQueueStrategyKind::Kind::inputMonitoring)
        return;
    QPointer<CopyStack> self(this);
    scheduler().schedule(std::chrono::milliseconds(kConsumeDelayMs), [self] {
        if (!self)
            return;
        self->afterPasteRead(std::nullopt, [self] {
            if (self && self->state_ != State::closed)
                self->firstToClipboard();
        });
    });
}

} // namespace qv
