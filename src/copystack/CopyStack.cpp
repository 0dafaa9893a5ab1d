#include "copystack/CopyStack.h"

#include "capture/Clipboard.h"
#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "history/DedupeKey.h"
#include "history/HistoryItems.h"
#include "history/ItemContents.h"
#include "history/PasteboardType.h"
#include "platform/FrontmostAppTracker.h"
#include "platform/HotKeyGrabber.h"
#include "platform/KeyHold.h"
#include "platform/Pasteboard.h"
#include "platform/TerminalPasteKeys.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"

#include <QCryptographicHash>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

namespace qv {

QString PasteQueueStrategyKind::description() const
{
    switch (kind) {
    case Kind::inputMonitoring: return QStringLiteral("inputMonitoring");
    case Kind::accessibility: return QStringLiteral("accessibility");
    case Kind::noPermission: break;
    }
    return policy == PasteQueueNoPermissionPolicy::openPermissions ? QStringLiteral("noPermission(openPermissions)")
                                                                  : QStringLiteral("noPermission(silent)");
}

const QString &CopyStack::pasteNextHotKey()
{
    static const QString name = HotKeyNames::copyStackPasteNext().name();
    return name;
}

const QStringList &CopyStack::openStackHotKeys()
{
    static const QStringList names{HotKeyNames::copyStackPasteAllWithMerge().name(),
                                   HotKeyNames::copyStackPasteAllOneByOne().name(), HotKeyNames::copyStackClear().name()};
    return names;
}

CopyStack::CopyStack(Services services, QObject *parent) : QObject(parent), s_(std::move(services))
{
    qRegisterMetaType<CopyStack::InsertAction>();
    printTrace(QStringLiteral("CopyStack init()"));
    inoutOrder_ = Defaults::pasteStackOrder.value(defaults());
    // What the next paste writes depends on these settings: a heard paste key finds it on
    // the clipboard already.
    const QSet<QString> writeKeys{QStringLiteral("plainMode"),           QStringLiteral("upperCase"),
                                  QStringLiteral("lowerCase"),           QStringLiteral("capitalizeWords"),
                                  QStringLiteral("titleCase"),           QStringLiteral("sentenceCase"),
                                  QStringLiteral("stripAllWhiteSpaces"), QStringLiteral("removeExtraSpaces"),
                                  Defaults::postAction.name(),           Defaults::postActionText.name()};
    connect(&defaults(), &UserDefaults::changed, this, [this, writeKeys](const QString &name) {
        if (name == Defaults::pasteStackOrder.name())
            inoutOrder_ = Defaults::pasteStackOrder.value(defaults());
        if (writeKeys.contains(name))
            keepNextItemOnClipboard();
    });
    if (s_.keys) {
        connect(s_.keys, &KeyEventPoster::strokePosted, this, [this](KeyEventPoster::Stroke stroke) {
            if (stroke == KeyEventPoster::Stroke::CommandV || stroke == KeyEventPoster::Stroke::CommandShiftV
                || stroke == KeyEventPoster::Stroke::ShiftInsert)
                ownStrokeDeadlines_.append(nowMs() + kOwnStrokeWindowMs);
        });
    }
    if (s_.hotKeys) {
        // The grabbed paste key acts on its release; the keys typed from its press on
        // follow the paste: held from the press itself, while the grab the press activated
        // still keeps them from the program in front.
        s_.hotKeys->setPressHook(pasteNextHotKey(), [this] {
            if (state_ != State::closed && listeningGrab_ && strategy_.isPermitted() && !pasteKeyHold_)
                pasteKeyHold_ = s_.clipboard.holdKeys();
        });
    }
    if (s_.frontmost) {
        // A terminal of the xterm family coming to the front finds the waiting item in the
        // primary selection too, which its paste key pastes.
        connect(s_.frontmost, &FrontmostAppTracker::applicationActivated, this, [this] {
            if (state_ != State::closed && strategy_.kind == PasteQueueStrategyKind::Kind::inputMonitoring && clipboardHoldsOurWrite())
                offerPrimarySelectionIfTargetPastesIt();
        });
    }
}

CopyStack::~CopyStack()
{
    if (s_.hotKeys)
        s_.hotKeys->setPressHook(pasteNextHotKey(), {});
    stopOneByOne();
    unlistenOnCMDV();
    stack_.clear();
    used_.clear();
    waitingToJoin_.clear();
    freeUnheldCopies();
}

UserDefaults &CopyStack::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

Scheduler &CopyStack::scheduler() const
{
    return s_.scheduler ? *s_.scheduler : Scheduler::main();
}

qint64 CopyStack::nowMs() const
{
    return scheduler().now().count();
}

void CopyStack::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state_);
}

void CopyStack::setInsertAction(InsertAction action)
{
    insertAction_ = action;
    emit insertActionChanged(action);
}

void CopyStack::setStackOrder(bool on)
{
    if (stackOrder_ == on)
        return;
    stackOrder_ = on;
    emit stackOrderChanged(on);
    emit listsChanged();
    keepNextItemOnClipboard();
}

// A heard paste key reaches the target together with us: the target reads the clipboard
// before we could write it, so the item shown as next must already be there whenever the
// user changes which one that is.
void CopyStack::keepNextItemOnClipboard()
{
    if (state_ != State::closed && strategy_.kind == PasteQueueStrategyKind::Kind::inputMonitoring && strategy_.isPermitted())
        firstToClipboard();
}

QList<ObjectId> CopyStack::orderedStackIds() const
{
    if (stackOrder_)
        return stack_;
    QList<ObjectId> reversed(stack_.crbegin(), stack_.crend());
    return reversed;
}

void CopyStack::setOrderedStackIds(const QList<ObjectId> &ids)
{
    stack_ = stackOrder_ ? ids : QList<ObjectId>(ids.crbegin(), ids.crend());
    changed();
}

HistoryItem *CopyStack::item(const ObjectId &id) const
{
    ManagedObject *o = s_.copies.registeredObject(id);
    return o && !o->isDeleted() && o->entityKind() == EntityKind::HistoryItem ? static_cast<HistoryItem *>(o) : nullptr;
}

QList<HistoryItem *> CopyStack::orderedStack() const
{
    QList<HistoryItem *> out;
    for (const ObjectId &id : orderedStackIds())
        if (HistoryItem *i = item(id))
            out << i;
    return out;
}

QList<HistoryItem *> CopyStack::used() const
{
    QList<HistoryItem *> out;
    for (const ObjectId &id : used_)
        if (HistoryItem *i = item(id))
            out << i;
    return out;
}

ObjectId CopyStack::displayId(int displayIndex) const
{
    if (displayIndex < 0 || displayIndex >= displayCount())
        return {};
    if (displayIndex < used_.size())
        return used_.at(displayIndex);
    return orderedStackIds().at(displayIndex - used_.size());
}

void CopyStack::itemEdited(const ObjectId &copy)
{
    if (!item(copy))
        return;
    emit itemChanged(copy);
    const QList<ObjectId> ordered = orderedStackIds();
    if (ordered.isEmpty() || ordered.first() != copy)
        return;
    // The clipboard holds the copy as it was: the next paste must give the edited one.
    lastWriteSignature_.clear();
    keepNextItemOnClipboard();
}

// Every change of the lists ends here: copies that neither list holds any more are
// deleted, then the views hear of it.
void CopyStack::changed(bool usedByPaste)
{
    freeUnheldCopies();
    emit listsChanged();
    if (usedByPaste)
        emit usedChanged(int(used_.size()));
}

ObjectId CopyStack::duplicate(HistoryItem *source)
{
    HistoryItem *copy = HistoryItems::duplicate(*source, s_.copies);
    owned_.insert(copy->objectId());
    return copy->objectId();
}

void CopyStack::freeUnheldCopies()
{
    QSet<ObjectId> held(stack_.cbegin(), stack_.cend());
    held.unite(QSet<ObjectId>(used_.cbegin(), used_.cend()));
    held.unite(waitingToJoin_);
    bool freed = false;
    for (auto it = owned_.begin(); it != owned_.end();) {
        if (held.contains(*it)) {
            ++it;
            continue;
        }
        if (ManagedObject *o = s_.copies.registeredObject(*it)) {
            // Its contents go with it (the delete rule of the contents).
            s_.copies.deleteObject(o);
            freed = true;
        }
        it = owned_.erase(it);
    }
    // Nothing outside this class keeps a copy across a turn of the event loop.
    if (freed)
        s_.copies.releaseDeletedObjects();
}

void CopyStack::open(const QList<HistoryItem *> &items)
{
    capturePasteTargetApplication(QStringLiteral("open"));
    strategy_ = selectPasteQueueStrategy();
    emit showPanelRequested();
    observePasteEvent();
    setState(State::opened);
    if (!items.isEmpty()) {
        stack_.clear();
        used_.clear();
        QList<ObjectId> copies;
        for (HistoryItem *i : items)
            if (i && !i->isDeleted())
                copies << duplicate(i);
        setOrderedStackIds(copies);
    }
    if (strategy_.isPermitted())
        firstToClipboard();
    if (s_.hotKeys)
        for (const QString &name : openStackHotKeys())
            s_.hotKeys->setEnabled(name, true);
    applyNoPermissionPolicy();
}

void CopyStack::close()
{
    // Keys held for a paste the closed stack will not make go where the focus is.
    if (const std::shared_ptr<KeyHold> hold = std::exchange(pasteKeyHold_, {}))
        hold->letGo();
    emit closePanelRequested();
    unobservePasteEvent();
    stopOneByOne();
    setState(State::closed);
    if (s_.hotKeys)
        for (const QString &name : openStackHotKeys())
            s_.hotKeys->setEnabled(name, false);
}

void CopyStack::toggle()
{
    printTrace(QStringLiteral("copystack toggle ") + QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state_))));
    if (state_ == State::closed)
        open();
    else
        close();
}

void CopyStack::togglePause()
{
    // A closed stack has no listener and no panel: pausing or resuming it means nothing.
    if (state_ == State::closed)
        return;
    setState(state_ == State::opened ? State::paused : State::opened);
}

void CopyStack::clear()
{
    stack_.clear();
    used_.clear();
    changed();
}

void CopyStack::observePasteEvent()
{
    AULog::log(__FILE__, "observePasteEvent()", LogLevel::info, "observePasteEvent");
    unobservePasteEvent();
    listenOnCMDVWithoutPermission();
}

void CopyStack::unobservePasteEvent()
{
    AULog::log(__FILE__, "unobservePasteEvent()", LogLevel::info, "unobservePasteEvent");
    unlistenOnCMDV();
}

QString CopyStack::copyHash(const HistoryItem &item)
{
    if (!item.contentsMd5().isEmpty())
        return item.contentsMd5();
    const QString key = DedupeKey::key(item).value_or(QString());
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool CopyStack::isInternalPasteCopy(const HistoryItem &item, qint64 now)
{
    const QString hash = copyHash(item);
    const auto it = pendingInternalCopyHashes_.find(hash);
    if (it == pendingInternalCopyHashes_.end() || *it <= now)
        return false;
    pendingInternalCopyHashes_.erase(it);
    // The hash is a digest of the copy's formats, never the copy itself.
    printTrace(QStringLiteral("[CopyStack] ignore internal paste copy hash=") + hash);
    return true;
}

void CopyStack::recordInternalCopyHash(const HistoryItem &item)
{
    pendingInternalCopyHashes_.insert(copyHash(item), nowMs() + kInternalCopyHashMs);
}

void CopyStack::onNewCopy(const QList<HistoryItem *> &items)
{
    if (state_ == State::paused && strategy_.kind == PasteQueueStrategyKind::Kind::inputMonitoring && !stack_.isEmpty()) {
        // A paused stack collects nothing, yet the paste key still gives its current
        // item: put it back on the clipboard once the capture of this copy is done (the
        // key's target reads the clipboard as soon as the key arrives).
        QPointer<CopyStack> self(this);
        scheduler().post([self] {
            if (self && self->state_ == State::paused)
                self->firstToClipboard();
        });
        return;
    }
    if (state_ != State::opened)
        return;
    const qint64 now = nowMs();
    for (auto it = pendingInternalCopyHashes_.begin(); it != pendingInternalCopyHashes_.end();)
        it = *it <= now ? pendingInternalCopyHashes_.erase(it) : std::next(it);
    QList<HistoryItem *> kept;
    for (HistoryItem *i : items)
        if (i && !i->isDeleted() && !isInternalPasteCopy(*i, now))
            kept << i;
    if (kept.isEmpty())
        return;
    // The hook delivers the lines of a split copy last line first: the copies are made in
    // the order of the text.
    QList<ObjectId> copies;
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        copies << duplicate(*it);
    waitingToJoin_.unite(QSet<ObjectId>(copies.cbegin(), copies.cend()));
    QPointer<CopyStack> self(this);
    scheduler().post([self, copies] {
        if (self)
            self->insertNewCopies(copies);
    });
}

void CopyStack::insertNewCopies(const QList<ObjectId> &copies)
{
    for (const ObjectId &id : copies)
        waitingToJoin_.remove(id);
    QList<ObjectId> ordered = orderedStackIds();
    const qint64 usedCount = used_.size();
    qint64 target = 0;
    switch (inoutOrder_) {
    case PasteStackOrder::stack: {
        // The newest copy is pasted first; of several lines copied at once, the last line.
        QList<ObjectId> block(copies.crbegin(), copies.crend());
        for (qsizetype i = block.size() - 1; i >= 0; --i)
            ordered.prepend(block.at(i));
        target = usedCount;
        break;
    }
    case PasteStackOrder::queue:
        ordered.append(copies);
        target = usedCount + ordered.size() - 1;
        break;
    case PasteStackOrder::shuffle: {
        const int bound = int(ordered.size()) + 1;
        const int position = s_.random ? std::clamp(s_.random(bound), 0, bound - 1) : int(QRandomGenerator::global()->bounded(bound));
        for (qsizetype i = 0; i < copies.size(); ++i)
            ordered.insert(position + i, copies.at(i));
        target = usedCount + position;
        break;
    }
    }
    setOrderedStackIds(ordered);
    setInsertAction(InsertAction{target});
    // A stack closed meanwhile keeps the copies but leaves the clipboard alone.
    if (strategy_.isPermitted() && state_ != State::closed)
        firstToClipboard();
}

QStringList CopyStack::enabledFormatters() const
{
    static const QStringList names{QStringLiteral("upperCase"),       QStringLiteral("lowerCase"),
                                   QStringLiteral("capitalizeWords"), QStringLiteral("titleCase"),
                                   QStringLiteral("sentenceCase"),    QStringLiteral("stripAllWhiteSpaces"),
                                   QStringLiteral("removeExtraSpaces")};
    QStringList on;
    for (const QString &n : names)
        if (defaults().boolValue(n))
            on << n;
    return on;
}

void CopyStack::firstToClipboard()
{
    const QList<ObjectId> ordered = orderedStackIds();
    HistoryItem *first = ordered.isEmpty() ? nullptr : item(ordered.first());
    if (!first)
        return;
    // What the write puts there is never collected: the monitor skips a change that
    // carries the program's own types, and the hash below covers the rest. No time
    // window: a copy of another program's that comes just after the write is the user's.
    recordInternalCopyHash(*first);
    AULog::log(__FILE__, "firstToClipboard()", LogLevel::info, "firstToClipboard ->", first->persistentId());
    writeFirstItem(*first);
    printTrace(QStringLiteral("\u2B55\uFE0F firstToClipboard() ") + titleTrace(*first));
}

// A title is copied text: the trace tells only whether there is one and its length.
QString CopyStack::titleTrace(const HistoryItem &item)
{
    const QString title = item.title();
    return title.isNull() ? QStringLiteral("title=nil") : QStringLiteral("title.length=%1").arg(title.size());
}

void CopyStack::writeFirstItem(HistoryItem &first)
{
    Pasteboard &pasteboard = s_.clipboard.pasteboard();
    // What the write would put there now; the clipboard that holds exactly that is left
    // alone: taking it again just before a paste races the target's request for it.
    const QString signature = first.objectId().toString() + QLatin1Char('|')
                              + defaults().object(Defaults::postAction.name()).toString() + QLatin1Char('|')
                              + Defaults::postActionText.value(defaults()) + QLatin1Char('|')
                              + QString::number(defaults().boolValue(QStringLiteral("plainMode"))) + QLatin1Char('|')
                              + enabledFormatters().join(QLatin1Char(','));
    if (signature == lastWriteSignature_ && clipboardHoldsOurWrite())
        return;
    // Another program's copy that is being read, or not even seen yet (below), keeps the
    // clipboard: taking it now would lose that copy. Its arrival writes the first item
    // again, and a paste key heard before that writes it then.
    if (pasteboard.isReading()) {
        printTrace(QStringLiteral("[CopyStack] a copy is on its way; the waiting item is written after it"));
        lastWriteChangeCount_ = -1;
        lastWriteSignature_.clear();
        return;
    }
    const bool wholeItem = ItemContents::hasContent(first, PasteboardTypes::imagePasteboardTypes())
                           || ItemContents::hasContent(first, PasteboardTypes::filePasteboardTypes());
    // The post-action text follows a text; an image or a file is written as it is.
    const qint64 before = pasteboard.changeCount();
    pasteboard.setYieldsToUnseenChanges(true);
    if (Defaults::postAction.value(defaults()) == PostActionType::text && !wholeItem) {
        const QByteArray text = ItemContents::textUtf8(first).value_or(QByteArray()) + Defaults::postActionText.value(defaults()).toUtf8();
        s_.clipboard.writeText(text);
    } else {
        s_.clipboard.copyContents(&first, defaults().boolValue(QStringLiteral("plainMode")), enabledFormatters());
    }
    pasteboard.setYieldsToUnseenChanges(false);
    if (pasteboard.changeCount() == before) {
        // Not written: another program has just copied, and its copy comes first.
        printTrace(QStringLiteral("[CopyStack] a copy is on its way; the waiting item is written after it"));
        lastWriteChangeCount_ = -1;
        lastWriteSignature_.clear();
        return;
    }
    lastWriteChangeCount_ = pasteboard.changeCount();
    lastWriteSignature_ = signature;
    offerPrimarySelectionIfTargetPastesIt();
}

KeyEventPoster::Stroke CopyStack::targetPasteKey(bool *primarySelection) const
{
    const std::optional<RunningApplication> frontmost = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;
    const TerminalPasteKeys::PasteMethod method = TerminalPasteKeys::pasteMethod(frontmost ? frontmost->bundleIdentifier : QString());
    if (primarySelection)
        *primarySelection = method.primarySelection;
    return method.stroke;
}

void CopyStack::offerPrimarySelectionIfTargetPastesIt()
{
    bool primary = false;
    targetPasteKey(&primary);
    if (primary && !s_.clipboard.pasteboard().copyToPrimarySelection())
        printTrace(QStringLiteral("[CopyStack] the primary selection could not be taken for a terminal that pastes it"));
}

bool CopyStack::clipboardHoldsOurWrite() const
{
    return lastWriteChangeCount_ >= 0 && s_.clipboard.pasteboard().changeCount() == lastWriteChangeCount_;
}

void CopyStack::onConsumed()
{
    printTrace(QStringLiteral("[CopyStack] onConsumed before display=%1 used=%2").arg(stack_.size()).arg(used_.size()));
    QList<ObjectId> ordered = orderedStackIds();
    if (Defaults::removeAfterPaste.value(defaults())) {
        if (!ordered.isEmpty())
            ordered.removeFirst();
        stack_ = stackOrder_ ? ordered : QList<ObjectId>(ordered.crbegin(), ordered.crend());
    } else {
        if (!ordered.isEmpty())
            used_.append(ordered.takeFirst());
        if (ordered.isEmpty()) {
            // The cycle starts again from the oldest used item.
            ordered = used_;
            used_.clear();
        }
        stack_ = stackOrder_ ? ordered : QList<ObjectId>(ordered.crbegin(), ordered.crend());
    }
    printTrace(QStringLiteral("[CopyStack] onConsumed after display=%1 used=%2").arg(stack_.size()).arg(used_.size()));
    changed(true);
    const PostActionType action = fromRawValue<PostActionType>(defaults().object(Defaults::postAction.name()).toString())
                                      .value_or(PostActionType::none);
    // The keys held since a heard paste come back after its post action, not before it.
    const bool counted = action == PostActionType::enter || action == PostActionType::tab;
    postActionsDue_ += counted ? 1 : 0;
    QPointer<CopyStack> self(this);
    scheduler().schedule(std::chrono::milliseconds(kPostActionDelayMs), [self, counted] {
        if (!self)
            return;
        self->postActionsDue_ -= counted ? 1 : 0;
        // The heard paste's next item is not on the clipboard yet: the key waits with
        // the keys held, so that it follows its own paste and comes before them.
        if (self->consumeCycleActive_ && self->pasteHoldHolds()) {
            ++self->postActionsWaiting_;
            return;
        }
        self->performPostAction(self->pasteHold_.get());
        if (!self->consumeCycleActive_ && self->postActionsDue_ == 0)
            self->giveBackHeldKeys();
    });
}

void CopyStack::performPostAction(KeyHold *hold)
{
    if (!s_.keys)
        return;
    const QVariant stored = defaults().object(Defaults::postAction.name());
    const PostActionType action = fromRawValue<PostActionType>(stored.toString()).value_or(PostActionType::none);
    // The key goes alone: the poster lets go of modifiers the user still holds first.
    if (action == PostActionType::enter)
        s_.keys->post(KeyEventPoster::Stroke::KeypadEnter, hold);
    else if (action == PostActionType::tab)
        s_.keys->post(KeyEventPoster::Stroke::Tab, hold);
}

} // namespace qv
