/*
 * Holds the one mirror the process shares, so that callers get a usable object whether or not
 * there is a sync folder. The slot starts with a disabled mirror and is read and replaced under a
 * single mutex. The lookup of awaited files asks the database directly and does not depend on
 * which mirror is registered.
 */
#include "store/ContentCloudMirror.h"

#include "store/SqliteDatabase.h"

#include <mutex>

namespace qv {

namespace {

// No sync folder: every operation reports that there is none.
class DisabledMirror final : public ContentCloudMirror {
public:
    bool isEnabled() const override { return false; }
    Result retrieveFile(const QString &) override { return {Error::cloudDirectoryUnavailable, {}, {}}; }
    Result syncFileIfNeeded(const QString &, const QString &, bool, bool) override
    {
        return {Error::cloudDirectoryUnavailable, {}, {}};
    }
    Result removeFile(const QString &) override { return {Error::cloudDirectoryUnavailable, {}, {}}; }
};

std::mutex &mirrorMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<ContentCloudMirror> &mirrorSlot()
{
    // Never null: it starts with the disabled mirror, and setShared() puts that back when given
    // nullptr.
    static std::shared_ptr<ContentCloudMirror> slot = std::make_shared<DisabledMirror>();
    return slot;
}

} // namespace

std::shared_ptr<ContentCloudMirror> ContentCloudMirror::shared()
{
    std::lock_guard lock(mirrorMutex());
    // The pointer is copied under the lock, so a caller's mirror stays alive even when another one
    // is registered meanwhile.
    return mirrorSlot();
}

void ContentCloudMirror::setShared(std::shared_ptr<ContentCloudMirror> mirror)
{
    std::lock_guard lock(mirrorMutex());
    mirrorSlot() = mirror ? std::move(mirror) : std::make_shared<DisabledMirror>();
}

QString ContentCloudMirror::errorText(const Result &result)
{
    QString text;
    switch (result.error) {
    case Error::none: text = QStringLiteral("none"); break;
    case Error::cloudDirectoryUnavailable: text = QStringLiteral("cloudDirectoryUnavailable"); break;
    case Error::fileNotFound: text = QStringLiteral("fileNotFound"); break;
    case Error::copyFailed: text = QStringLiteral("copyFailed"); break;
    case Error::removeFailed: text = QStringLiteral("removeFailed"); break;
    }
    // With a detail the text reads like "copyFailed: disk full", without one just "copyFailed".
    if (!result.detail.isEmpty())
        text += QStringLiteral(": ") + result.detail;
    return text;
}

bool ContentCloudMirror::isAwaited(SqliteDatabase &db, const QString &fileName)
{
    {
        // A store without the table awaits nothing, and a query on the missing table could not be
        // prepared, so its existence is checked first.
        SqlStatement t = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
        t.bind(1, QString::fromLatin1(kAwaitedFilesTable));
        if (!t.step())
            return false;
    }
    // A file with no row, or one whose row has have = 1, is not awaited.
    SqlStatement s = db.prepare(QStringLiteral("SELECT 1 FROM \"%1\" WHERE name = ? AND have = 0").arg(QLatin1String(kAwaitedFilesTable)));
    s.bind(1, fileName);
    return s.step();
}

} // namespace qv
