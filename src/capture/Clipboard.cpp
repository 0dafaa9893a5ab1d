#include "capture/Clipboard.h"

#include "capture/HistoryBridge.h"
#include "capture/OutputFormatterUtils.h"
#include "capture/Plugins.h"
#include "foundation/AULog.h"
#include "foundation/CoreUtils.h"
#include "foundation/Defaults.h"
#include "foundation/Scheduler.h"
#include "foundation/UserDefaultsProperties.h"
#include "foundation/WhenFinished.h"
#include "history/History.h"
#include "history/ItemContents.h"
#include "history/ItemFetches.h"
#include "history/ItemText.h"
#include "history/PasteboardType.h"
#include "platform/FrontmostAppTracker.h"
#include "platform/KeyEventPoster.h"
#include "platform/MimeTypeMapping.h"
#include "platform/PasteFocus.h"
#include "platform/Pasteboard.h"
#include "platform/TerminalPasteKeys.h"
#include "platform/WindowSystem.h"
#include "store/ContentFileName.h"
#include "store/ContentFileStorage.h"
#include "store/CoreDataManager.h"
#include "store/HistoryItem.h"
#include "store/HistoryItemContent.h"
#include "store/ManagedObjectContext.h"
#include "store/PersistentContainer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace qv {

Q_LOGGING_CATEGORY(lcPaste, "qv.paste", QtInfoMsg)

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch "splitNextEvent" counts from.
constexpr double kAbsoluteTimeOffset = 978307200.0;

// The visible text of RTF: control words, control symbols, groups that are
// destinations ("{\*...}", font and colour tables, pictures) and braces dropped;
// "\'hh" and "\uN" give their characters. Enough to tell an empty document from one
// with text; never reads beyond the input.
QString rtfText(const QByteArray &rtf)
{
    QString out;
    int depth = 0;
    int skipDepth = -1; // depth at which a skipped destination started
    const qsizetype n = rtf.size();
    static const QList<QByteArray> destinations{"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer",
                                                "listtable", "listoverridetable", "rsidtbl", "generator", "themedata",
                                                "colorschememapping", "latentstyles", "datastore", "xmlnstbl"};
    for (qsizetype i = 0; i < n; ++i) {
        const char c = rtf.at(i);
        if (c == '{') {
            ++depth;
            if (i + 2 < n && rtf.at(i + 1) == '\\' && rtf.at(i + 2) == '*' && skipDepth < 0)
                skipDepth = depth;
            continue;
        }
        if (c == '}') {
            if (skipDepth == depth)
                skipDepth = -1;
            depth = std::max(0, depth - 1);
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n)
                break;
            const char d = rtf.at(i + 1);
            if (std::isalpha(static_cast<unsigned char>(d))) {
                qsizetype j = i + 1;
                while (j < n && std::isalpha(static_cast<unsigned char>(rtf.at(j))))
                    ++j;
                const QByteArray word = rtf.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < n && (rtf.at(k) == '-' || std::isdigit(static_cast<unsigned char>(rtf.at(k))))) {
                    ++k;
                    while (k < n && std::isdigit(static_cast<unsigned char>(rtf.at(k))))
                        ++k;
                }
                const QByteArray param = rtf.mid(j, k - j);
                if (k < n && rtf.at(k) == ' ')
                    ++k;
                i = k - 1;
                if (skipDepth < 0 && destinations.contains(word))
                    skipDepth = depth;
                if (skipDepth >= 0)
                    continue;
                if (word == "par" || word == "line" || word == "tab")
                    out += QLatin1Char(' ');
                else if (word == "u") {
                    bool ok = false;
                    const int code = param.toInt(&ok);
                    if (ok)
                        out += QChar(char16_t(code < 0 ? code + 65536 : code));
                }
                continue;
            }
            if (d == '\'' && i + 3 < n) {
                bool ok = false;
                const int code = rtf.mid(i + 2, 2).toInt(&ok, 16);
                if (ok && skipDepth < 0)
                    out += QChar(char16_t(code));
                i += 3;
                continue;
            }
            if (skipDepth < 0 && (d == '\\' || d == '{' || d == '}'))
                out += QLatin1Char(d);
            ++i;
            continue;
        }
        if (skipDepth >= 0 || c == '\r' || c == '\n')
            continue;
        out += QLatin1Char(c);
    }
    return out;
}

double absoluteTimeNow(const QDateTime &now)
{
    return double(now.toMSecsSinceEpoch()) / 1000.0 - kAbsoluteTimeOffset;
}

} // namespace

Clipboard::Clipboard(Services services, QObject *parent)
    : QObject(parent)
    , pasteboard_(services.pasteboard)
    , frontmost_(services.frontmost)
    , history_(services.history)
    , keys_(services.keys)
    , plugins_(services.plugins)
    , defaults_(services.defaults)
    , pasteFocus_(services.pasteFocus)
    , windows_(services.windows)
    , changeCount_(services.pasteboard.changeCount())
{
    connect(&pasteboard_, &Pasteboard::ownContentRead, this, &Clipboard::ownContentRead);
}

Clipboard::~Clipboard()
{
    for (const PendingCopy &copy : std::as_const(pending_))
        copy.givenUp->store(true);
}

UserDefaults &Clipboard::defaults() const
{
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

void Clipboard::startMonitoring()
{
    if (timer_)
        return;
    timer_ = new QTimer(this);
    timer_->setInterval(std::chrono::milliseconds(std::lround(kTimerInterval * 1000)));
    connect(timer_, &QTimer::timeout, this, &Clipboard::checkForChangesInPasteboard);
    timer_->start();
    // A change whose content has just been read is handled at once, so that a burst
    // of copies faster than the polling interval loses none of them.
    connect(&pasteboard_, &Pasteboard::contentReady, this, [this](qint64 count) {
        if (count == pasteboard_.changeCount())
            checkForChangesInPasteboard();
    });
    // Copies made faster than they could be read: each is kept, in order.
    // Such a change was never the current one, so no tick has handled it, even when the
    // program's own write after it has been handled already.
    connect(&pasteboard_, &Pasteboard::earlierContentRead, this, [this](qint64 count, const QList<PasteboardItem> &items) {
        earlier_.push_back({count, items});
        checkForChangesInPasteboard();
    });
}

void Clipboard::stopMonitoring()
{
    if (!timer_)
        return;
    disconnect(&pasteboard_, &Pasteboard::contentReady, this, nullptr);
    disconnect(&pasteboard_, &Pasteboard::earlierContentRead, this, nullptr);
    earlier_.clear();
    delete timer_;
    timer_ = nullptr;
}

QSet<QString> Clipboard::disabledTypes() const
{
    QSet<QString> disabled(PasteboardTypes::supportedTypes().cbegin(), PasteboardTypes::supportedTypes().cend());
    disabled.subtract(UserDefaultsProperties(defaults()).enabledPasteboardTypes());
    return disabled;
}

bool Clipboard::isTypeIgnored(const QSet<QString> &types) const
{
    QSet<QString> ignored(PasteboardTypes::markerTypes().cbegin(), PasteboardTypes::markerTypes().cend());
    ignored.unite(UserDefaultsProperties(defaults()).ignoredPasteboardTypes());
    for (const QString &t : Defaults::ignoredPasteTypes.value(defaults()))
        ignored.insert(t);
    return types.intersects(ignored);
}

bool Clipboard::isAppIgnored(const QString &bundleIdentifier) const
{
    const UserDefaultsProperties props(defaults());
    const bool listed = props.ignoredApps().contains(bundleIdentifier);
    return props.ignoreAllAppsExceptListed() ? !listed : listed;
}

QString Clipboard::frontmostBundleIdentifier() const
{
    const std::optional<RunningApplication> app = frontmost_.frontmostApplication();
    return app ? app->bundleIdentifier : QString();
}

void Clipboard::checkForChangesInPasteboard()
{
    // A hook that writes to the clipboard, or a change read while the hooks run,
    // comes back here: handle it after the current change, never inside it.
    if (ticking_) {
        tickAgain_ = true;
        return;
    }
    ticking_ = true;
    do {
        tickAgain_ = false;
        tick();
    } while (tickAgain_);
    ticking_ = false;
}

void Clipboard::tick()
{
    // Earlier changes first: they were copied before the current one.
    while (!earlier_.empty()) {
        const EarlierChange change = std::move(earlier_.front());
        earlier_.pop_front();
        AULog::log(__FILE__, "checkForChangesInPasteboard()", LogLevel::info, "changeCount", change.count, "(replaced while read)");
        changeCount_ = std::max(changeCount_, change.count);
        capture(change.count, change.items, false);
    }
    const qint64 count = pasteboard_.changeCount();
    if (count == changeCount_)
        return;
    const QList<PasteboardItem> items = pasteboard_.items();
    if (items.isEmpty())
        return; // nothing readable yet: the next tick looks again
    AULog::log(__FILE__, "checkForChangesInPasteboard()", LogLevel::info, "changeCount", count);
    changeCount_ = count;
    capture(count, items, true);
}

void Clipboard::capture(qint64 count, const QList<PasteboardItem> &items, bool current)
{
    QSet<QString> types;
    for (const PasteboardItem &item : items)
        for (const PasteboardContent &c : item.contents)
            types.insert(c.type);
    if (isTypeIgnored(types))
        return;
    const QString app = frontmostBundleIdentifier();
    if (!app.isEmpty() && isAppIgnored(app))
        return;

    // The representations are read as plain bytes first: a change that turns out to
    // be dropped (the program's own write, split mode) leaves nothing in the store.
    QList<PasteboardContent> collected;
    QSet<QString> incomplete;
    const QSet<QString> disabled = disabledTypes();
    for (int i = 0; i < items.size(); ++i)
        collectItemContents(items.at(i), i, disabled, collected, incomplete, current);
    // A representation dropped by the pasteboard (over a size cap, or not read in time) is
    // left out, never kept without its bytes or in part; the user is told.
    DropReasons dropped;
    for (const PasteboardItem &item : items)
        dropped |= item.droppedReasons();
    // Files left out of a list are worth telling only when the list itself is kept (its
    // type may be switched off).
    if (std::none_of(collected.cbegin(), collected.cend(),
                     [](const PasteboardContent &c) { return c.type == PasteboardType::fileURL.rawValue(); }))
        dropped.setFlag(DropReason::TooManyFiles, false);
    if (dropped)
        emit copyPartsDropped(dropped, !collected.isEmpty());
    if (collected.isEmpty())
        return;
    for (const PasteboardContent &c : collected)
        if (c.type == PasteboardType::fromQuorvella.rawValue() || c.type == PasteboardType::pasteStack.rawValue())
            return; // our own write

    UserDefaultsProperties props(defaults());
    const double now = absoluteTimeNow(history_.now());
    if (now - props.splitNextEvent() < kSplitWindow || count == splitChangeCount_) {
        props.setSplitNextEvent(0);
        for (const PasteboardContent &c : collected) {
            if (c.type == PasteboardType::string.rawValue() && c.data && !c.data->isEmpty()) {
                if (!SplitIntake::hasLine(*c.data)) {
                    // Line breaks only, beside rich text with words: nothing to cut, and the
                    // copy is not lost for that.
                    AULog::log(__FILE__, "checkForChangesInPasteboard()", LogLevel::info, "split: no line, kept as one item");
                    break;
                }
                AULog::log(__FILE__, "checkForChangesInPasteboard()", LogLevel::info, "split");
                // Dated as every copy is: after the one captured before, before the next.
                const QDateTime at = captureTime(QDateTime::currentDateTimeUtc());
                if (pending_.isEmpty() && c.data->size() <= kPrepareOffThreadBytes
                    && c.data->count('\n') < kSplitOffThreadLines) {
                    storeLines(splitIntoLines(*c.data), at);
                    return;
                }
                // Cutting megabytes into thousands of items would hold the GUI thread: they
                // are taken in a batch at a time on a worker, while later copies go on.
                queueSplit(*c.data, at);
                return;
            }
        }
    }

    qsizetype bytes = 0;
    for (const PasteboardContent &c : collected)
        bytes += c.data ? c.data->size() : 0;
    if (!pending_.isEmpty() || bytes > kPrepareOffThreadBytes || collected.size() > HistoryBridge::kFlushedOneByOne) {
        // Writing, summarising and thumbnailing tens of megabytes, or a file per content of
        // a long file list, would hold the GUI thread for hundreds of milliseconds (seconds
        // on a busy disk): a worker does it, the item follows.
        // The ignore lists are judged there too: a rule may read the whole text.
        // A copy repeated (the same long file list again) is counted into its older item
        // there too, and no file of it is written.
        const QString application = frontmostBundleIdentifier();
        const QDateTime at = captureTime(QDateTime::currentDateTimeUtc());
        PendingCopy copy{{}, application, at, incomplete, count};
        copy.contents = history_.prepareCopy([collected] { return collected; }, application, at,
                                             [givenUp = copy.givenUp] { return givenUp->load(); });
        queuePending(std::move(copy));
        return;
    }

    QList<HistoryItemContent *> contents;
    contents.reserve(collected.size());
    for (const PasteboardContent &c : collected)
        contents.append(history_.makeContent(c.type, c.data));
    HistoryItem *item = history_.insertNew(contents, frontmostBundleIdentifier());
    if (!item)
        return;
    const QDateTime at = captureTime(item->firstCopiedAt());
    item->setFirstCopiedAt(at);
    item->setLastCopiedAt(at);
    if (history_.isIgnoredByList(item)) {
        history_.deleteWithContents(item);
        return;
    }
    const ObjectId id = item->objectId();
    runHooks({item});
    if (current && !incomplete.isEmpty())
        scheduleCompletion(id, pasteboard_.changeCount(), 0, kCompletionAttempts, kTimerInterval);
}

QDateTime Clipboard::captureTime(QDateTime at)
{
    if (lastCapturedAt_.isValid() && at <= lastCapturedAt_)
        at = lastCapturedAt_.addMSecs(1);
    lastCapturedAt_ = at;
    return at;
}

QDateTime Clipboard::markTime() { return captureTime(QDateTime::currentDateTimeUtc()); }

void Clipboard::queueSplit(const QByteArray &bytes, const QDateTime &copiedAt, std::function<void()> done)
{
    const QString application = frontmostBundleIdentifier();
    if (pending_.isEmpty()) {
        startSplit(SplitIntake::Text{bytes, application, copiedAt}, std::move(done));
        return;
    }
    // Its lines start once the copies made before it are in; later copies do not wait for them.
    PendingCopy copy{QtFuture::makeReadyFuture(HistoryBridge::PreparedCopy()), application, copiedAt};
    copy.splitText = bytes;
    copy.done = std::move(done);
    queuePending(std::move(copy));
}

void Clipboard::startSplit(SplitIntake::Text text, std::function<void()> done)
{
    if (quitting_)
        return; // the program ends: its lines are not taken in
    const qsizetype bytes = text.bytes.size();
    Split split{std::make_unique<SplitIntake>(history_.store(), std::move(text)), std::move(done)};
    connect(split.intake.get(), &SplitIntake::batchSaved, this, &Clipboard::takeInSplitBatch);
    splits_.push_back(std::move(split));
    AULog::log(__FILE__, "startSplit", LogLevel::info, "bytes", bytes, "queued", qsizetype(splits_.size() - 1));
    if (splits_.size() == 1)
        splits_.front().intake->start();
}

void Clipboard::takeInSplitBatch(const QList<ObjectId> &ids, bool last)
{
    if (splits_.empty())
        return;
    // The hooks take a split's lines last line first, as they always did.
    QList<HistoryItem *> items;
    if (ManagedObjectContext *ctx = history_.viewContext())
        items = ItemFetches::byIds(*ctx, QList<ObjectId>(ids.crbegin(), ids.crend()), false);
    if (!items.isEmpty())
        runHooks(items);
    if (!last)
        return;
    // A hook may have quit or let go of the split meanwhile.
    if (splits_.empty())
        return;
    Split done = std::move(splits_.front());
    splits_.pop_front();
    // It is still handing this batch over (this runs inside its signal): it goes on a later turn.
    finishedSplits_.push_back(std::move(done.intake));
    QTimer::singleShot(0, this, [this] { finishedSplits_.clear(); });
    if (!splits_.empty())
        splits_.front().intake->start();
    if (done.done)
        done.done();
}

void Clipboard::prepareForQuit(std::chrono::milliseconds wait)
{
    quitting_ = true;
    stopMonitoring();
    // The split under way stops between two batches: what it took in is saved and stays.
    splits_.clear();
    // Copies still being made ready are waited for a little and taken in, so that the
    // last save keeps them.
    QElapsedTimer waited;
    waited.start();
    for (PendingCopy &copy : pending_)
        while (!copy.contents.isFinished() && waited.elapsed() < wait.count())
            QThread::msleep(5);
    takeInPending();
    // Those that are not ready even now never become items: they stop writing their files
    // and remove those they wrote as far as that takes no time (the writes are waited for
    // at exit); the start-up repair of the next start removes the others.
    const auto storage = history_.viewContext()
                             ? std::dynamic_pointer_cast<ContentFileDataStorage>(history_.viewContext()->container()->contentDataStorage())
                             : nullptr;
    for (const PendingCopy &copy : std::as_const(pending_)) {
        copy.givenUp->store(true);
        if (copy.splitText)
            continue;
        // Its end is waited for on the pool that makes it ready, behind it: the event loop
        // has ended, and a continuation attached while a worker finishes the copy may run twice.
        ContentFileStorage::backgroundPool().start([storage, contents = copy.contents]() mutable {
            contents.waitForFinished();
            if (contents.resultCount() == 0)
                return;
            HistoryBridge::PreparedCopy ready = contents.result();
            if (storage && !ready.abandoned) // it finished before it heard: it gives up here
                storage->giveUp(ready.contents, HistoryBridge::kGiveUpRemovals);
        });
    }
    if (!pending_.isEmpty())
        AULog::log(__FILE__, "prepareForQuit", LogLevel::warning, "copies not ready at quit, dropped:", pending_.size());
    pending_.clear();
}

void Clipboard::cancelSplits()
{
    std::vector<std::function<void()>> done;
    for (Split &split : splits_)
        if (split.done)
            done.push_back(std::move(split.done));
    const qsizetype running = qsizetype(splits_.size());
    // Each stops as it goes: the batch under way is saved and waited for, no other follows.
    splits_.clear();
    qsizetype waiting = 0;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (!it->splitText) {
            ++it;
            continue;
        }
        if (it->done)
            done.push_back(std::move(it->done));
        it = pending_.erase(it);
        ++waiting;
    }
    if (running + waiting > 0)
        AULog::log(__FILE__, "cancelSplits", LogLevel::info, "splits", running, "waiting", waiting);
    for (const auto &d : done)
        d();
}

void Clipboard::queuePending(PendingCopy copy)
{
    pending_.append(std::move(copy));
    QPointer<Clipboard> self(this);
    whenFinished(pending_.last().contents, this, [self](const HistoryBridge::PreparedCopy &) {
        if (self)
            self->takeInPending();
    });
}

void Clipboard::takeInPending()
{
    while (!pending_.isEmpty() && pending_.first().contents.isFinished()) {
        const PendingCopy copy = pending_.takeFirst();
        takeIn(copy);
    }
}

void Clipboard::takeIn(const PendingCopy &copy)
{
    if (copy.splitText) {
        startSplit(SplitIntake::Text{*copy.splitText, copy.application, copy.copiedAt}, copy.done);
        return;
    }
    if (copy.contents.resultCount() == 0)
        return;
    const HistoryBridge::PreparedCopy ready = copy.contents.result();
    const QList<ContentFileDataStorage::PreparedContent> &prepared = ready.contents;
    // An ignore list matched it on the worker, or it was given up: no item is made.
    if (ready.ignored || ready.abandoned) {
        history_.discard(prepared);
        return;
    }
    if (!ready.countedInto.isNull()) {
        // The same copy as an older item's, counted there on the worker: that item, now on
        // top, goes through the hooks as this copy.
        HistoryItem *older = history_.takeInCounted(ready);
        if (!older)
            return; // cleared meanwhile, with the copy it counted
        const ObjectId id = older->objectId();
        const QString keptId = older->persistentId();
        runHooks({older});
        history_.history().notifyItemReplaced(ready.replacedId, keptId);
        // Whatever the hooks asked of the pipeline for it has been asked by the next turn.
        QPointer<Clipboard> self(this);
        QTimer::singleShot(0, this, [self, id] {
            if (self)
                self->history_.forgetCounted(id);
        });
        return;
    }
    QList<HistoryItemContent *> contents;
    contents.reserve(prepared.size());
    for (const ContentFileDataStorage::PreparedContent &p : prepared)
        contents.append(history_.makeContent(p));
    HistoryItem *item = history_.insertNew(contents, copy.application);
    if (!item) {
        history_.discard(prepared);
        return;
    }
    // Copied when it was read, not when its files were written.
    item->setFirstCopiedAt(copy.copiedAt);
    item->setLastCopiedAt(copy.copiedAt);
    item->setContentsMd5(ready.digest);
    const ObjectId id = item->objectId();
    runHooks({item});
    if (!copy.incomplete.isEmpty())
        scheduleCompletion(id, copy.changeCount, 0, kCompletionAttempts, kTimerInterval);
}

void Clipboard::runHooks(const QList<HistoryItem *> &items)
{
    for (const NewCopyHook &hook : onNewCopyHooks_)
        hook(items);
}

void Clipboard::collectItemContents(const PasteboardItem &item, int index, QList<PasteboardContent> &contents, QSet<QString> &incomplete)
{
    collectItemContents(item, index, disabledTypes(), contents, incomplete, true);
}

void Clipboard::collectItemContents(const PasteboardItem &item, int index, const QSet<QString> &disabled,
                                    QList<PasteboardContent> &contents, QSet<QString> &incomplete, bool current)
{
    const QStringList types = item.types();
    if (types.contains(PasteboardType::string.rawValue()) && isBlankText(item) && !richTextHasText(item))
        return;
    QSet<QString> seen;
    for (const QString &type : types) {
        if (seen.contains(type) || disabled.contains(type) || type.startsWith(QLatin1String(kDynamicTypePrefix))
            || MimeTypeMapping::isTargetNameTooLong(type)
            || std::any_of(item.contents.cbegin(), item.contents.cend(),
                           [&type](const PasteboardContent &c) { return c.type == type && c.dropped != DropReason::None; }))
            continue;
        seen.insert(type);
        if (current) {
            // A representation its owner never answered is no content (a picture still
            // coming is completed later).
            PasteboardContent c = readContent(type, index, incomplete);
            if (c.data || incomplete.contains(type))
                contents.append(std::move(c));
            continue;
        }
        // A replaced change can no longer be asked for anything: what was read is all.
        if (std::optional<QByteArray> data = item.data(type))
            contents.append(PasteboardContent{type, std::move(data)});
    }
    AULog::log(__FILE__, "collectItemContents", LogLevel::info, "3.1 ", contents.size());
}

PasteboardContent Clipboard::readContent(const QString &type, int index, QSet<QString> &incomplete)
{
    std::optional<QByteArray> data;
    for (int attempt = 0; attempt < 3 && (!data || data->isEmpty()); ++attempt)
        data = pasteboard_.data(type, index);
    if ((!data || data->isEmpty()) && PasteboardTypes::rereadImageTypes().contains(type))
        incomplete.insert(type);
    return PasteboardContent{type, data};
}

bool Clipboard::isBlankText(const PasteboardItem &item)
{
    const std::optional<QByteArray> data = item.data(PasteboardType::string.rawValue());
    if (!data)
        return true;
    return CoreUtils::skipUtf8Spaces(*data) == data->size(); // a long text is not decoded for this
}

bool Clipboard::richTextHasText(const PasteboardItem &item)
{
    if (const std::optional<QByteArray> rtf = item.data(PasteboardType::rtf.rawValue()); rtf && !rtf->isEmpty())
        return !rtfText(*rtf).trimmed().isEmpty();
    if (const std::optional<QByteArray> html = item.data(PasteboardType::html.rawValue()); html && !html->isEmpty())
        return !ItemText::htmlHead(*html).value_or(QString()).trimmed().isEmpty();
    return false;
}

QList<QByteArray> Clipboard::splitIntoLines(QByteArrayView text)
{
    QList<QByteArray> lines;
    qsizetype offset = SplitIntake::linesStart(text);
    while (const std::optional<QByteArrayView> line = SplitIntake::nextLine(text, offset))
        lines.append(line->toByteArray());
    return lines;
}

void Clipboard::splitAndStore(const QString &text, std::function<void(const QList<HistoryItem *> &)> completion,
                              const std::optional<QString> &application)
{
    storeLines(splitIntoLines(text.toUtf8()), captureTime(QDateTime::currentDateTimeUtc()), std::move(completion),
               application);
}

void Clipboard::storeLines(const QList<QByteArray> &lines, const QDateTime &copiedAt,
                           std::function<void(const QList<HistoryItem *> &)> completion,
                           const std::optional<QString> &application)
{
    // All lines copied at one time, made in the order of the text: the store gives lines
    // of one time in the order they were made, so the first line is the newest of them.
    QList<HistoryItem *> result; // last line first, as the hooks take a split's lines
    for (const QByteArray &line : lines) {
        HistoryItem *item = history_.insertNew({history_.makeContent(PasteboardType::string.rawValue(), line)},
                                               application ? *application : frontmostBundleIdentifier());
        if (!item)
            continue;
        item->setFirstCopiedAt(copiedAt);
        item->setLastCopiedAt(copiedAt);
        if (history_.isIgnoredByList(item)) {
            history_.deleteWithContents(item);
            continue;
        }
        result.prepend(item);
    }
    runHooks(result);
    if (completion)
        completion(result);
}

void Clipboard::splitAndStore(HistoryItem *item, std::function<void()> done)
{
    const auto now = [&done] {
        if (done)
            done();
    };
    HistoryItemContent *tc = item ? ItemContents::textContent(*item) : nullptr;
    // A text its summary holds whole is short: cut here.
    if (!tc || tc->isMetadataFull()) {
        if (const std::optional<QString> text = item ? history_.text(item) : std::nullopt)
            splitAndStore(*text);
        now();
        return;
    }
    // The bytes may be a file of tens of megabytes: read in the background, cut on a worker.
    QPointer<Clipboard> self(this);
    const ObjectId id = item->objectId();
    whenFinished(ItemContents::loadContentData(*item, {tc->type()}), this,
        [self, id, done = std::move(done)](const std::optional<QByteArray> &bytes) mutable {
            if (!self) {
                if (done)
                    done();
                return;
            }
            ManagedObjectContext *ctx = self->history_.viewContext();
            HistoryItem *again = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
            if (!bytes || bytes->isEmpty()) { // none of its first type: the text of a later one
                if (again && !again->isDeleted())
                    if (const std::optional<QString> text = self->history_.text(again))
                        self->splitAndStore(*text);
                if (done)
                    done();
                return;
            }
            const QDateTime at = self->captureTime(QDateTime::currentDateTimeUtc());
            if (self->pending_.isEmpty() && bytes->size() <= kPrepareOffThreadBytes && bytes->count('\n') < kSplitOffThreadLines) {
                self->storeLines(splitIntoLines(*bytes), at);
                if (done)
                    done();
                return;
            }
            self->queueSplit(*bytes, at, std::move(done));
        });
}

bool Clipboard::isContentDataComplete(HistoryItemContent &content)
{
    if (content.publishedData() && !content.publishedData()->isEmpty())
        return true;
    if (content.cachingData() && !content.cachingData()->isEmpty())
        return true;
    const std::optional<QByteArray> stored = content.data();
    return stored && !stored->isEmpty();
}

void Clipboard::scheduleCompletion(const ObjectId &id, qint64 changeCount, int attempt, int limit, double delaySeconds)
{
    QPointer<Clipboard> self(this);
    history_.store().scheduler().schedule(std::chrono::milliseconds(std::llround(delaySeconds * 1000.0)),
                                          [self, id, changeCount, attempt, limit] {
                                              if (self)
                                                  self->completeCapturedItem(id, changeCount, attempt, limit);
                                          });
}

void Clipboard::completeCapturedItem(const ObjectId &id, qint64 changeCount, int attempt, int limit)
{
    if (pasteboard_.changeCount() != changeCount)
        return;
    ManagedObjectContext *ctx = history_.viewContext();
    if (!ctx)
        return;
    auto *item = ctx->existing<HistoryItem>(id);
    if (!item || item->isDeleted() || !item->managedObjectContext())
        return;
    bool missing = false;
    for (HistoryItemContent *c : item->contents())
        if (PasteboardTypes::rereadImageTypes().contains(c->type()) && !isContentDataComplete(*c))
            missing = true;
    if (!missing)
        return;

    QList<PasteboardContent> found;
    qsizetype bytes = 0;
    const QList<PasteboardItem> items = pasteboard_.items();
    for (int i = 0; i < items.size(); ++i) {
        for (const QString &type : items.at(i).types()) {
            if (!PasteboardTypes::rereadImageTypes().contains(type))
                continue;
            const std::optional<QByteArray> data = pasteboard_.data(type, i);
            if (!data || data->isEmpty())
                continue;
            found.append(PasteboardContent{type, data});
            bytes += data->size();
        }
    }
    const auto existingOfType = [](HistoryItem *item, const QString &type) -> HistoryItemContent * {
        for (HistoryItemContent *c : item->contents())
            if (c->type() == type)
                return c;
        return nullptr;
    };
    if (bytes > kPrepareOffThreadBytes) {
        // A picture of tens of megabytes: its file, summary and thumbnail are made on a
        // worker, under the persistentId of the content that waits for it. The attempts
        // go on once it is in.
        QStringList persistentIds;
        for (const PasteboardContent &c : std::as_const(found)) {
            HistoryItemContent *existing = existingOfType(item, c.type);
            if (existing && !ContentFileName::isUuidShaped(existing->persistentId()))
                existing->setPersistentId(ContentFileName::newPersistentId());
            persistentIds.append(existing ? existing->persistentId() : QString());
        }
        QPointer<Clipboard> self(this);
        whenFinished(history_.prepareLateContents(found, persistentIds), this,
            [self, id, changeCount, attempt, limit](const QList<ContentFileDataStorage::PreparedContent> &prepared) {
                if (self)
                    self->takeInLateContents(id, prepared, changeCount, attempt, limit);
            });
        return;
    }
    for (const PasteboardContent &c : std::as_const(found)) {
        if (HistoryItemContent *existing = existingOfType(item, c.type))
            history_.setContentData(existing, *c.data);
        else if (HistoryItemContent *added = history_.makeContent(c.type, *c.data))
            item->addContentsObject(added);
    }
    if (!found.isEmpty())
        completed(item);
    if (attempt + 1 < limit)
        scheduleCompletion(id, changeCount, attempt + 1, limit, kTimerInterval * std::pow(1.6, attempt + 1));
}

void Clipboard::takeInLateContents(const ObjectId &id, const QList<ContentFileDataStorage::PreparedContent> &prepared,
                                   qint64 changeCount, int attempt, int limit)
{
    // The bytes were read while the change stood: they are that copy's, also when the
    // clipboard has moved on since.
    ManagedObjectContext *ctx = history_.viewContext();
    auto *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    if (!item || item->isDeleted() || !item->managedObjectContext()) {
        history_.discard(prepared);
        return;
    }
    QList<ContentFileDataStorage::PreparedContent> unused;
    for (const ContentFileDataStorage::PreparedContent &p : prepared) {
        HistoryItemContent *existing = nullptr;
        for (HistoryItemContent *c : item->contents())
            if (c->type() == p.type && c->persistentId() == p.persistentId)
                existing = c;
        if (existing) {
            history_.adoptPrepared(existing, p);
        } else if (HistoryItemContent *added = history_.makeContent(p)) {
            item->addContentsObject(added);
        } else {
            unused.append(p);
        }
    }
    history_.discard(unused);
    completed(item);
    if (attempt + 1 < limit)
        scheduleCompletion(id, changeCount, attempt + 1, limit, kTimerInterval * std::pow(1.6, attempt + 1));
}

void Clipboard::completed(HistoryItem *item)
{
    const ObjectId id = item->objectId();
    history_.save();
    emit capturedItemCompleted(id);
    // The digest was taken over the missing bytes: take it again and look for a
    // twin again (and let the other plug-ins see the image).
    if (plugins_)
        plugins_->process({item});
}

QList<PasteboardContent> Clipboard::contentsToWrite(HistoryItem *item, bool removeFormatting, const QStringList &formats,
                                                   const std::optional<QString> &knownPlainText)
{
    QList<PasteboardContent> out;
    const bool plainOnly = removeFormatting || !formats.isEmpty();
    bool hasImage = false;
    bool hasFileURL = false;
    bool hasText = false;
    for (HistoryItemContent *c : item->contents()) {
        const QString type = c->type();
        if (type.isEmpty())
            continue; // nothing to name it by
        if (plainOnly && !PasteboardType::contains(PasteboardType::plainTextTypes(), type))
            continue;
        std::optional<QByteArray> data = c->data();
        if (!data)
            continue; // no bytes anywhere: nothing to offer for the type
        if (!formats.isEmpty() && type == PasteboardType::string.rawValue()) {
            // Bytes that are no UTF-8 text go out as they are.
            if (const std::optional<QString> text = CoreUtils::decodeUtf8(*data))
                data = OutputFormatterUtils::applyAll(formats, *text).toUtf8();
        }
        hasImage = hasImage || PasteboardTypes::copyBackFileURLImageTypes().contains(type);
        hasFileURL = hasFileURL || type == PasteboardType::fileURL.rawValue();
        hasText = hasText || PasteboardType::contains(PasteboardType::plainTextTypes(), type);
        out.append(PasteboardContent{type, data});
    }
    // A copy that was only rich text goes back with its text too: programs that take
    // plain text only then receive text, not nothing.
    if (!hasText) {
        if (const std::optional<QString> text = knownPlainText ? knownPlainText : history_.plainText(item)) {
            const QString shown = formats.isEmpty() ? *text : OutputFormatterUtils::applyAll(formats, *text);
            out.append(PasteboardContent{PasteboardType::string.rawValue(), shown.toUtf8()});
        }
    }
    // The image as a file, for file managers only. As a URI list it would also be served
    // as text (the X11 clipboard answers text requests from a URI list), and pasting into
    // a text field would insert the path of a temporary file.
    if (hasImage && !hasFileURL) {
        if (const std::optional<QString> path = history_.saveImageToTemporaryFile(item))
            out.append(PasteboardContent{QString::fromLatin1(MimeTypeMapping::kGnomeCopiedFiles),
                                         "copy\n" + QUrl::fromLocalFile(*path).toEncoded()});
    }
    return out;
}

void Clipboard::whenBytesAtHand(HistoryItem *item, std::function<void(HistoryItem *, bool)> write)
{
    QueuedWrite queued;
    ManagedObjectContext *ctx = item->managedObjectContext();
    const auto storage = ctx ? std::dynamic_pointer_cast<ContentFileDataStorage>(ctx->container()->contentDataStorage()) : nullptr;
    QStringList names;
    for (HistoryItemContent *c : item->contents()) {
        if (!storage || c->cachingData() || c->publishedData())
            continue;
        const std::optional<QString> name = ContentFileDataStorage::fileName(*c);
        const std::optional<QString> path = name ? storage->localFilePath(*c) : std::nullopt;
        if (path && QFileInfo(*path).size() > kPrepareOffThreadBytes) {
            names.append(*name);
            queued.contents.append(c->persistentId());
        }
    }
    if (names.isEmpty() && queuedWrites_.empty()) {
        write(item, true);
        return;
    }
    queued.item = item->objectId();
    queued.context = ctx;
    queued.write = std::move(write);
    if (names.isEmpty()) {
        queued.reads = QtFuture::makeReadyFuture(QList<std::optional<QByteArray>>());
    } else {
        const ContentFileStorage files = storage->files();
        queued.reads = QtConcurrent::run(&ContentFileStorage::backgroundPool(), [files, names] {
            QList<std::optional<QByteArray>> read;
            for (const QString &name : names)
                read.append(files.read(name));
            return read;
        });
    }
    QFuture<QList<std::optional<QByteArray>>> reads = queued.reads;
    // Queued before its read is watched: the writes go in order once their reads are through
    // (a continuation attached to a read already through ran at once, found no write
    // waiting, and the write never came).
    queuedWrites_.push_back(std::move(queued));
    whenFinished(reads, this, [this](const QFuture<QList<std::optional<QByteArray>>> &) { runQueuedWrites(); });
}

void Clipboard::runQueuedWrites()
{
    // A write that a later one replaced no longer waits for its bytes, nor holds up others.
    while (!queuedWrites_.empty() && (queuedWrites_.front().reads.isFinished() || queuedWrites_.front().superseded)) {
        QueuedWrite next = std::move(queuedWrites_.front());
        queuedWrites_.pop_front();
        auto *item = next.context ? next.context->existing<HistoryItem>(next.item) : nullptr;
        if (!item || item->isDeleted()) {
            for (const auto &paste : next.pastes)
                paste(false);
            continue;
        }
        if (next.superseded) {
            next.write(item, false);
            continue;
        }
        // The bytes read are kept as a read of the content's own (not new bytes).
        const QList<std::optional<QByteArray>> read = next.reads.resultCount() ? next.reads.result() : QList<std::optional<QByteArray>>();
        for (qsizetype r = 0; r < read.size() && r < next.contents.size(); ++r)
            for (HistoryItemContent *c : item->contents())
                if (c->persistentId() == next.contents.at(r) && !c->cachingData() && read.at(r))
                    c->fillCachingData(*read.at(r));
        next.write(item, true);
        // The pastes asked for after this write, and before the next: their key follows it.
        for (const auto &paste : next.pastes)
            paste(true);
    }
}

void Clipboard::supersedeQueuedWrites()
{
    for (QueuedWrite &w : queuedWrites_) {
        if (w.superseded)
            continue;
        w.superseded = true;
        // What they would paste is no longer on the clipboard: nothing is pasted for them.
        if (!w.pastes.empty())
            qCWarning(lcPaste, "nothing pasted: a later write of the program took the clipboard first");
        for (const auto &paste : std::exchange(w.pastes, {}))
            paste(false);
    }
    runQueuedWrites();
}

void Clipboard::copy(HistoryItem *item, bool removeFormatting, const QStringList &formats, bool moveToTop)
{
    if (!item || item->isDeleted())
        return;
    QPointer<Clipboard> self(this);
    whenBytesAtHand(item, [self, removeFormatting, formats, moveToTop](HistoryItem *item, bool write) {
        if (!self)
            return;
        if (write)
            self->writeBack(item, self->contentsToWrite(item, removeFormatting, formats));
        if (moveToTop) {
            item->setLastCopiedAt(self->history_.now());
            self->history_.save();
        }
        if (write)
            self->checkForChangesInPasteboard();
    });
}

void Clipboard::copy(HistoryItem *item, const QString &plainText)
{
    if (!item || item->isDeleted())
        return;
    QPointer<Clipboard> self(this);
    whenBytesAtHand(item, [self, plainText](HistoryItem *item, bool write) {
        if (!self || !write)
            return;
        self->writeBack(item, self->contentsToWrite(item, false, {}, plainText));
        self->checkForChangesInPasteboard();
    });
}

void Clipboard::writeBack(HistoryItem *item, QList<PasteboardContent> contents)
{
    contents.append(PasteboardContent{PasteboardType::fromQuorvella.rawValue(), history_.textUtf8(item).value_or(QByteArray())});
    pasteboard_.write(contents);
}

void Clipboard::copyContents(HistoryItem *item, bool removeFormatting, const QStringList &formats)
{
    if (!item || item->isDeleted())
        return;
    QList<PasteboardContent> contents = contentsToWrite(item, removeFormatting, formats);
    contents.append(PasteboardContent{PasteboardType::pasteStack.rawValue(), history_.textUtf8(item).value_or(QByteArray())});
    // Written now: an earlier write still waiting for its bytes must not land over it.
    supersedeQueuedWrites();
    pasteboard_.write(contents);
    checkForChangesInPasteboard();
}

void Clipboard::writeText(const QByteArray &text)
{
    supersedeQueuedWrites();
    pasteboard_.write({PasteboardContent{PasteboardType::string.rawValue(), text},
                       PasteboardContent{PasteboardType::fromQuorvella.rawValue(), text}});
    checkForChangesInPasteboard();
}

void Clipboard::paste(std::function<void(bool posted)> done)
{
    paste(0, std::move(done));
}

std::shared_ptr<KeyHold> Clipboard::holdKeys()
{
    if (!windows_ || !keys_ || !keys_->isAvailable())
        return nullptr;
    std::unique_ptr<KeyHold> hold = windows_->holdKeys();
    if (!hold)
        return nullptr;
    // Nothing pasted after all, or too late: the keys go where the focus is at once.
    QPointer<KeyEventPoster> keys(keys_);
    hold->leftOver = [keys](const QList<TypedKey> &typed) {
        if (keys)
            keys->type(typed);
    };
    return std::shared_ptr<KeyHold>(std::move(hold));
}

void Clipboard::paste(quint64 expectedTarget, std::function<void(bool posted)> done, std::shared_ptr<KeyHold> hold)
{
    QPointer<Clipboard> self(this);
    // What is pasted is still being written: the key follows that write.
    for (auto it = queuedWrites_.rbegin(); it != queuedWrites_.rend(); ++it) {
        if (it->superseded)
            continue;
        it->pastes.push_back([self, expectedTarget, done = std::move(done), hold](bool written) mutable {
            if (self && written) {
                self->pasteNow(expectedTarget, std::move(done), std::move(hold));
                return;
            }
            if (hold)
                hold->pasteDone();
            if (done)
                done(false);
        });
        return;
    }
    pasteNow(expectedTarget, std::move(done), std::move(hold));
}

void Clipboard::pasteNow(quint64 expectedTarget, std::function<void(bool posted)> done, std::shared_ptr<KeyHold> hold)
{
    QPointer<Clipboard> self(this);
    // Whatever happens, the keys held are typed: after the paste key, or at once (a hold
    // that stays past the paste is its owner's to end).
    auto finish = [done, hold](bool posted) {
        if (hold)
            hold->pasteDone();
        if (done)
            done(posted);
    };
    if (keys_ && keys_->isAvailable()) {
        QTimer::singleShot(0, this, [self, finish, expectedTarget, hold] {
            if (!self) {
                finish(false);
                return;
            }
            if (!self->pasteFocus_) {
                self->postPasteWhenKeysUp(self->frontmostBundleIdentifier(), hold, finish);
                return;
            }
            self->pasteFocus_->prepare([self, finish, expectedTarget, hold](const PasteFocus::Result &target) {
                if (!self) {
                    finish(false);
                    return;
                }
                if (target.ready && expectedTarget && target.window != expectedTarget) {
                    qCWarning(lcPaste, "nothing pasted: the active window changed since the paste was asked for");
                    finish(false);
                    return;
                }
                if (target.ready) {
                    self->postPasteWhenKeysUp(target.target.bundleIdentifier, hold, finish);
                    return;
                }
                AULog::log(__FILE__, "paste()", LogLevel::warning, "paste key not posted:", target.reason);
                finish(false);
            });
        });
    } else {
        QTimer::singleShot(0, this, [self, finish] {
            if (self)
                emit self->accessibilityPromptRequested();
            finish(false);
        });
    }
}

void Clipboard::postPasteWhenKeysUp(const QString &targetApplication, const std::shared_ptr<KeyHold> &hold,
                                    std::function<void(bool posted)> finish)
{
    if (!hold || !hold->holding()) {
        finish(postPaste(targetApplication, nullptr));
        return;
    }
    // The paste key goes past a hold that stays; what it holds is typed later, elsewhere.
    if (hold->staysPastPaste) {
        finish(postPaste(targetApplication, hold.get()));
        return;
    }
    // A key typed since the choice that is still down is let up first: the keys held are
    // typed again whole, after the paste key.
    QPointer<Clipboard> self(this);
    hold->whenKeysUp([self, targetApplication, hold, finish] {
        finish(self && self->postPaste(targetApplication, hold.get()));
    });
}

void Clipboard::copyThenPaste(HistoryItem *item, bool removeFormatting, const QStringList &formats)
{
    copy(item, removeFormatting, formats, Defaults::quickMenuMoveToTop.value(defaults()));
    paste();
}

void Clipboard::copyWithoutPaste(HistoryItem *item, bool removeFormatting, const QStringList &formats)
{
    copy(item, removeFormatting, formats, Defaults::quickMenuMoveToTop.value(defaults()));
}

bool Clipboard::postCommandV(KeyHold *hold)
{
    if (!keys_)
        return false;
    const bool ok = keys_->postCommandV(hold);
    if (!ok)
        AULog::log(__FILE__, "postCommandV()", LogLevel::warning, "paste key not posted:", keys_->lastError());
    return ok;
}

bool Clipboard::postPaste(const QString &targetApplication, KeyHold *hold)
{
    const TerminalPasteKeys::PasteMethod method = TerminalPasteKeys::pasteMethod(targetApplication);
    if (method.stroke == KeyEventPoster::Stroke::CommandV)
        return postCommandV(hold);
    if (!keys_)
        return false;
    // The xterm family pastes the primary selection: it must hold what the clipboard holds.
    if (method.primarySelection && !pasteboard_.copyToPrimarySelection()) {
        qCWarning(lcPaste, "nothing pasted: the primary selection could not be taken for a terminal that pastes it");
        return false;
    }
    const bool ok = keys_->post(method.stroke, hold);
    if (!ok)
        AULog::log(__FILE__, "postPaste()", LogLevel::warning, "paste key not posted:", keys_->lastError());
    return ok;
}

bool Clipboard::postCommandC()
{
    if (!keys_)
        return false;
    const bool ok = keys_->postCommandC();
    if (!ok)
        AULog::log(__FILE__, "postCommandC()", LogLevel::warning, "copy key not posted:", keys_->lastError());
    return ok;
}

void Clipboard::afterOwnContentRead(qint64 change, std::chrono::milliseconds limit, Scheduler &scheduler,
                                    std::function<void(PasteRead)> next)
{
    if (!pasteboard_.reportsOwnContentReads() || change < 0 || pasteboard_.changeCount() != change) {
        next(PasteRead::notAwaited);
        return;
    }
    if (lastReadChange_ >= change) {
        next(PasteRead::read);
        return;
    }
    const quint64 id = ++lastReadWait_;
    readWaits_.append({id, change, std::move(next)});
    QPointer<Clipboard> self(this);
    scheduler.schedule(limit, [self, id] {
        if (self)
            self->endReadWait(id, PasteRead::limitReached);
    });
}

void Clipboard::ownContentRead(qint64 change)
{
    lastReadChange_ = std::max(lastReadChange_, change);
    QList<quint64> ended;
    for (const ReadWait &w : std::as_const(readWaits_))
        if (w.change <= change)
            ended << w.id;
    for (const quint64 id : ended)
        endReadWait(id, PasteRead::read);
}

// Each wait ends once, by the read or by its limit; what it runs may wait again.
void Clipboard::endReadWait(quint64 id, PasteRead how)
{
    const auto it = std::find_if(readWaits_.begin(), readWaits_.end(), [id](const ReadWait &w) { return w.id == id; });
    if (it == readWaits_.end())
        return;
    std::function<void(PasteRead)> next = std::move(it->next);
    readWaits_.erase(it);
    next(how);
}

} // namespace qv
