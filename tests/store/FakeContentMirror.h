/*
 * Plays the remote side of a content mirror with a plain local directory. Retrieve, sync and
 * remove each log a line of text first, then act on that directory, so a test can check both the
 * calls made and the files left behind. The mutex guards the log alone, so calls() can copy it
 * while another thread records.
 */
#pragma once

#include "store/ContentCloudMirror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <mutex>

namespace qvtest {

// A sync folder in a local directory that records what it was asked to do.
class FakeContentMirror : public qv::ContentCloudMirror {
public:
    explicit FakeContentMirror(QString folder, bool enabled = true)
        : folder_(std::move(folder))
        , enabled_(enabled)
    {
        QDir().mkpath(folder_);
    }

    // Only reported: the operations below do not check it.
    bool isEnabled() const override { return enabled_; }

    Result retrieveFile(const QString &fileName) override
    {
        record(QStringLiteral("retrieve ") + fileName);
        const QString path = folder_ + QLatin1Char('/') + fileName;
        if (!QFileInfo::exists(path))
            return {Error::fileNotFound, {}, path};
        return {Error::none, path, {}};
    }

    Result syncFileIfNeeded(const QString &localPath, const QString &fileName, bool download, bool upload) override
    {
        // Logged before the failure check, so a simulated failure still appears in calls(); flags
        // print as 1 or 0, as in "sync a.png down=1 up=0".
        record(QStringLiteral("sync %1 down=%2 up=%3").arg(fileName).arg(download).arg(upload));
        if (failSync)
            return {Error::copyFailed, {}, QStringLiteral("simulated")};
        const QString remote = folder_ + QLatin1Char('/') + fileName;
        // A file present on both sides is left alone, even if the contents differ.
        const bool hasLocal = QFileInfo::exists(localPath), hasRemote = QFileInfo::exists(remote);
        if (hasLocal && !hasRemote && upload)
            QFile::copy(localPath, remote);
        else if (!hasLocal && hasRemote && download)
            QFile::copy(remote, localPath);
        return {};
    }

    Result removeFile(const QString &fileName) override
    {
        record(QStringLiteral("remove ") + fileName);
        // Removing a missing file gives the same result as removing an existing one.
        QFile::remove(folder_ + QLatin1Char('/') + fileName);
        return {};
    }

    QStringList calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    QString pathOf(const QString &fileName) const { return folder_ + QLatin1Char('/') + fileName; }

    bool failSync = false;

private:
    void record(const QString &call)
    {
        std::lock_guard lock(mutex_);
        calls_ << call;
    }

    QString folder_;
    bool enabled_;
    mutable std::mutex mutex_;
    QStringList calls_;
};

} // namespace qvtest
