#pragma once

#include <QString>
#include <QUrl>

namespace qv {

// Rewrites the address of every request the updater sends: the feed, the archives and
// the changelog files. The base class leaves addresses as they are.
class URLRequestProxy {
public:
    virtual ~URLRequestProxy() = default;
    virtual QUrl url(const QUrl &url) const;
};

// Sends every request to one endpoint that receives the real address as the value of
// its query key "url", percent-encoded, so that "?", "&" and "#" of the real address
// reach the endpoint as part of the value.
class GithubProxy : public URLRequestProxy {
public:
    explicit GithubProxy(QUrl endpoint) : endpoint_(std::move(endpoint)) {}
    QUrl endpoint() const { return endpoint_; }
    QUrl url(const QUrl &url) const override;

private:
    QUrl endpoint_;
};

// Addresses the updater may fetch: https with a host; plain http to 127.0.0.1 only where
// a test switched loopbackHttp on (the program never does).
bool isAllowedUpdateURL(const QUrl &url, bool loopbackHttp = false);

} // namespace qv
