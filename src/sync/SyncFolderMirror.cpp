/*
 * Copies content files between a local directory and the contents directory of the sync folder, in
 * whichever direction a file is missing. attach() supplies the folder, and the expected sizes and
 * digests must be set before a download can succeed. The mutex guards the folder handle and the
 * expectations; callers take copies under it and do their file work unlocked. A download is
 * checked against its expectation before anything is written locally, and a refused copy is
 * remembered so that it is not read again while unchanged.
 */
#include "sync/SyncFolderMirror.h"

#include "foundation/Trace.h"
#include "platform/AppPaths.h"
#include "sync/SyncFolder.h"

namespace qv {

SyncFolderMirror::SyncFolderMirror(QString localDirectory) : localDirectory_(std::move(localDirectory)) {}

void SyncFolderMirror::attach(const SafeDir &base)
{
    QMutexLocker lock(&mutex_);
    base_ = base;
}

void SyncFolderMirror::detach()
{
    QMutexLocker lock(&mutex_);
    base_.reset();
}

// Replaces an earlier expectation for the same name and leaves the others alone.
void SyncFolderMirror::setExpected(const QString &fileName, const Expected &expected)
{
    QMutexLocker lock(&mutex_);
    expected_.insert(fileName, expected);
}

// Swaps the whole table: a name absent from the new one can no longer be downloaded.
void SyncFolderMirror::setAllExpected(QHash<QString, Expected> all)
{
    QMutexLocker lock(&mutex_);
    expected_ = std::move(all);
}

bool SyncFolderMirror::isEnabled() const
{
    QMutexLocker lock(&mutex_);
    return base_.has_value();
}

// With create false, a missing contents directory is an error for the caller, not something to
// repair.
std::optional<SafeDir> SyncFolderMirror::contents(bool create, QString *error) const
{
    // The handle is copied so that slow file access does not hold up attach() or detach(); an
    // operation already under way goes on with the folder it started with.
    std::optional<SafeDir> base;
    {
        QMutexLocker lock(&mutex_);
        base = base_;
    }
    if (!base) {
        if (error)
            *error = QStringLiteral("no sync folder");
        return std::nullopt;
    }
    // Made again before each upload: the folder may have been removed meanwhile.
    return base->child(QStringLiteral("contents"), create, error);
}

ContentCloudMirror::Result SyncFolderMirror::download(const QString &fileName, const SafeDir &from)
{
    std::optional<Expected> expected;
    {
        QMutexLocker lock(&mutex_);
        if (const auto it = expected_.constFind(fileName); it != expected_.constEnd())
            expected = it.value();
    }
    // Without a record there is no digest to check against, so the file is reported as not found
    // even if the folder holds one.
    if (!expected)
        return {Error::fileNotFound, {}, QStringLiteral("no synced record names ") + fileName};
    SafeDir::FileInfo info;
    if (from.lookup(fileName, &info) != SafeDir::Kind::regular)
        return {Error::fileNotFound, {}, fileName};
    // A copy still arriving usually has the wrong size. It is reported as not found and not
    // remembered as refused, so a later call tries again.
    if (info.size != expected->size)
        return {Error::fileNotFound, {}, QStringLiteral("copy incomplete: ") + fileName};
    // The key joins the file's size and times with the wanted digest: a change in any of them
    // lifts the refusal, so a replaced file or a corrected record gets a new attempt.
    const RefusedCopies::State state{info.size, info.mtimeNs, info.ctimeNs, expected->sha256};
    if (refused_->isRefused(fileName, state))
        return {Error::copyFailed, {}, QStringLiteral("refused before and unchanged: ") + fileName};
    if (!AppPaths::ensurePrivateDir(localDirectory_))
        return {Error::copyFailed, {}, QStringLiteral("cannot create ") + localDirectory_};
    QString error;
    const auto local = SafeDir::openPath(localDirectory_, &error);
    if (!local)
        return {Error::copyFailed, {}, error};
    // A name already present locally counts as success, without reading the folder's copy.
    if (local->fileInfo(fileName))
        return {Error::none, localDirectory_ + QLatin1Char('/') + fileName, {}}; // never replaced
    // The digest first: bytes other than the named ones are read once and never written.
    QByteArray digest;
    if (!from.hashAndCopy(fileName, SyncFolder::kMaxContentBytes, {}, nullptr, {}, false, nullptr, &digest, &error)
        || QString::fromLatin1(digest) != expected->sha256) {
        refused_->remember(fileName, state);
        if (error.isEmpty())
            error = QStringLiteral("digest differs");
        printTrace(QStringLiteral("[SyncFolder] refused contents/%1: %2").arg(fileName, error));
        return {Error::copyFailed, {}, error};
    }
    // The file is read a second time here and may have changed since the first read, so the
    // expected digest is handed to the copy as well.
    if (!from.hashAndCopy(fileName, SyncFolder::kMaxContentBytes, expected->sha256.toLatin1(), &*local, fileName, true, nullptr,
                          nullptr, &error)) {
        printTrace(QStringLiteral("[SyncFolder] refused contents/%1: %2").arg(fileName, error));
        return {Error::copyFailed, {}, error};
    }
    return {Error::none, localDirectory_ + QLatin1Char('/') + fileName, {}};
}

// Needs no expectation, unlike download(): the local file is the source, and no digest is passed
// for it.
ContentCloudMirror::Result SyncFolderMirror::upload(const QString &fileName, const SafeDir &to)
{
    QString error;
    const auto local = SafeDir::openPath(localDirectory_, &error);
    if (!local)
        return {Error::copyFailed, {}, error};
    if (!local->hashAndCopy(fileName, SyncFolder::kMaxContentBytes, {}, &to, fileName, true, nullptr, nullptr, &error))
        return {Error::copyFailed, {}, error};
    return {};
}

ContentCloudMirror::Result SyncFolderMirror::retrieveFile(const QString &fileName)
{
    // Checked before the name is used in any path, so a name with directory parts does not get as
    // far as the folder.
    if (!SafeDir::isPlainName(fileName))
        return {Error::fileNotFound, {}, QStringLiteral("not a plain name")};
    QString error;
    const auto from = contents(false, &error);
    if (!from)
        return {Error::cloudDirectoryUnavailable, {}, error};
    // The copy is checked and brought in here, so what the caller reads is the local file.
    return download(fileName, *from);
}

ContentCloudMirror::Result SyncFolderMirror::syncFileIfNeeded(const QString &localPath, const QString &fileName, bool download,
                                                              bool upload)
{
    // The path must be exactly the local directory, a slash and the name; the copying below works
    // from the name alone and would otherwise act on a different file than the caller meant.
    if (!SafeDir::isPlainName(fileName) || localPath != localDirectory_ + QLatin1Char('/') + fileName)
        return {Error::copyFailed, {}, QStringLiteral("not a content file of this store")};
    QString error;
    // Only a call that may upload creates the directory; a download-only call leaves a missing one
    // missing and returns an error.
    const auto folder = contents(upload, &error);
    if (!folder)
        return {Error::cloudDirectoryUnavailable, {}, error};
    // A local directory that cannot be opened counts as holding no file, so a download can still
    // go ahead and create it.
    const auto local = SafeDir::openPath(localDirectory_, nullptr);
    const bool haveLocal = local && local->fileInfo(fileName).has_value();
    const bool haveCopy = folder->fileInfo(fileName).has_value();
    // The bool parameters hide the methods of the same name, hence this->. A direction the caller
    // did not allow gives an empty result, not an error.
    if (haveLocal && !haveCopy)
        return upload ? this->upload(fileName, *folder) : Result{};
    if (!haveLocal && haveCopy)
        return download ? this->download(fileName, *folder) : Result{};
    // Both there, or neither: nothing. Bytes are never replaced because a copy is newer.
    return {};
}

// Removes only the folder's copy; the local file and its expectation stay.
ContentCloudMirror::Result SyncFolderMirror::removeFile(const QString &fileName)
{
    QString error;
    const auto folder = contents(false, &error);
    if (!folder)
        return {Error::cloudDirectoryUnavailable, {}, error};
    if (!folder->remove(fileName))
        return {Error::removeFailed, {}, fileName};
    return {};
}

} // namespace qv
