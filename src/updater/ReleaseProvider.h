#pragma once

#include "updater/Release.h"
#include "updater/UpdateError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace qv {

class URLRequestProxy;

// A value or the error that kept it from being had.
template <class T> class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(UpdateError error) : v_(std::move(error)) {}
    bool ok() const { return std::holds_alternative<T>(v_); }
    const T &value() const { return std::get<T>(v_); }
    const UpdateError &error() const { return std::get<UpdateError>(v_); }

private:
    std::variant<T, UpdateError> v_;
};

// Where releases and their files come from. Every operation answers once, later, on
// the thread that asked (the GUI thread), through its callback; a request is never
// retried.
class ReleaseProvider {
public:
    virtual ~ReleaseProvider() = default;

    // The releases of owner/repo, in feed order.
    virtual void fetchReleases(const QString &owner, const QString &repo, const URLRequestProxy *proxy,
                               std::function<void(Result<QList<Release>>)> done) = 0;

    struct DownloadHandlers {
        // Bytes so far and the total (-1 while unknown); called any number of times.
        std::function<void(qint64 received, qint64 total)> progress;
        // Nothing when the whole file is at the destination; on an error nothing is left
        // there.
        std::function<void(std::optional<UpdateError>)> finished;
    };
    // Saves an asset's file at destination, which must not exist yet.
    virtual void download(const ReleaseAsset &asset, const QString &destination, const URLRequestProxy *proxy,
                          DownloadHandlers handlers) = 0;

    // The bytes of a small asset (a signature, a changelog).
    virtual void fetchAssetData(const ReleaseAsset &asset, const URLRequestProxy *proxy,
                                std::function<void(Result<QByteArray>)> done) = 0;

    // Ends every request in flight; each still answers once, with an error. A provider
    // whose requests always end soon by themselves may leave this as it is.
    virtual void cancelAll() {}
};

} // namespace qv
