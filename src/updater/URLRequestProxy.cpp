#include "updater/URLRequestProxy.h"

namespace qv {

QUrl URLRequestProxy::url(const QUrl &url) const
{
    return url;
}

QUrl GithubProxy::url(const QUrl &url) const
{
    QUrl proxied = endpoint_;
    // Everything but the unreserved characters is escaped, so the value cannot end the
    // query item or the query.
    const QByteArray value = QUrl::toPercentEncoding(url.toString(QUrl::FullyEncoded));
    proxied.setQuery(QStringLiteral("url=") + QString::fromLatin1(value), QUrl::StrictMode);
    return proxied;
}

bool isAllowedUpdateURL(const QUrl &url, bool loopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return loopbackHttp && url.scheme() == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1");
}

} // namespace qv
