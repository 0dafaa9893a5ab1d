#pragma once

#include "updater/ReleaseProvider.h"

#include "foundation/Scheduler.h"

#include <QHash>
#include <QTemporaryDir>

#include <chrono>

// A throw-away release archive, where a download would have put a release file: a tree
// "<name>/bin/quorvella" (a shell script) packed with tar, named after the file with its
// archive extensions and platform suffix taken off ("quorvella-2.0.0-linux-x86_64.tar.xz"
// holds "quorvella-2.0.0"). Only tar forms are made; other names are refused.
namespace MockAppArchive {
QString treeName(const QString &fileName);
// Nothing on success, else why it failed.
std::optional<QString> make(const QString &destination, const QString &fileName);
} // namespace MockAppArchive

// Releases read from a JSON file, downloads simulated in timed steps on a scheduler, and
// archives made on the spot (MockAppArchive) and signed with a test key, so that the
// whole update flow runs offline. "<archive>.sig" assets answer with the signature of
// the archive of the same name; other assets with the file of that name (any case)
// beside the feed file.
class MockReleaseProvider : public qv::ReleaseProvider {
public:
    MockReleaseProvider(QString feedFile, QByteArray secretKey, qv::Scheduler &scheduler, int simulatedSteps = 1,
                        std::chrono::milliseconds simulatedDelay = {});

    void fetchReleases(const QString &owner, const QString &repo, const qv::URLRequestProxy *proxy,
                       std::function<void(qv::Result<QList<qv::Release>>)> done) override;
    void download(const qv::ReleaseAsset &asset, const QString &destination, const qv::URLRequestProxy *proxy,
                  DownloadHandlers handlers) override;
    void fetchAssetData(const qv::ReleaseAsset &asset, const qv::URLRequestProxy *proxy,
                        std::function<void(qv::Result<QByteArray>)> done) override;

    void cancelAll() override { ++cancels; }

    // Feed answers wait until release() while holding.
    void hold() { holding_ = true; }
    void release();

    int feedRequests = 0;
    int downloads = 0;
    int cancels = 0;

private:
    std::optional<QString> archiveFor(const QString &name, QString *error);
    void step(int n, QString destination, QString archive, DownloadHandlers handlers);

    QString feedFile_;
    QByteArray secretKey_;
    qv::Scheduler &scheduler_;
    int steps_;
    std::chrono::milliseconds delay_;
    QTemporaryDir cache_;
    QHash<QString, QString> archives_;
    bool holding_ = false;
    QList<std::function<void()>> held_;
};
