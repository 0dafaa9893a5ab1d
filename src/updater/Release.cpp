/*
 * Decodes the JSON feed of releases into Release values, all or nothing. decodeReleases() hands
 * each array element to decodeRelease(), which hands each asset to decodeAsset(); a required field
 * that is missing or of the wrong type throws DecodeError through all of them. decodeReleases()
 * catches it and turns it into its error text, so callers see only a result or nothing.
 */
#include "updater/Release.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace qv {

// The match is exact and case-sensitive: "Application/Zip" is unknown. The three compressed types
// share one value, so the compression itself isn't kept.
ContentType contentTypeFromText(const QString &text)
{
    if (text == QLatin1String("application/zip"))
        return ContentType::zip;
    if (text == QLatin1String("application/x-gzip") || text == QLatin1String("application/x-xz")
        || text == QLatin1String("application/x-bzip2"))
        return ContentType::tar;
    return ContentType::unknown;
}

namespace {

struct DecodeError {
    QString reason;
};

// An empty string is accepted; JSON null or a number is refused like a missing key.
QString requireString(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw DecodeError{QStringLiteral("\"%1\" is missing or not a string").arg(QLatin1String(key))};
    return v.toString();
}

ReleaseAsset decodeAsset(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError{QStringLiteral("an asset is not an object")};
    const QJsonObject o = value.toObject();
    ReleaseAsset a;
    a.name = requireString(o, "name");
    const QString url = requireString(o, "browser_download_url");
    a.browser_download_url = QUrl(url, QUrl::StrictMode);
    // A relative address can be a valid QUrl, so the scheme is tested as well.
    if (!a.browser_download_url.isValid() || a.browser_download_url.scheme().isEmpty())
        throw DecodeError{QStringLiteral("\"browser_download_url\" is not a URL")};
    a.content_type = contentTypeFromText(requireString(o, "content_type"));
    // Optional: a feed without it still decodes, and its downloads are held to the
    // updater's own cap alone.
    const QJsonValue size = o.value(QLatin1String("size"));
    constexpr double kLargestExact = 9007199254740992.0; // 2^53
    // JSON numbers arrive as doubles, which hold every whole number up to 2^53 exactly. 1048576 is
    // taken; -1, 1.5 or a string leaves the size unset without failing the asset.
    if (size.isDouble() && size.toDouble() >= 0 && size.toDouble() <= kLargestExact && size.toDouble() == std::floor(size.toDouble()))
        a.size = qint64(size.toDouble());
    return a;
}

Release decodeRelease(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError{QStringLiteral("a release is not an object")};
    const QJsonObject o = value.toObject();
    Release r;
    // The tag alone is lenient: a release whose tag is not a version stays in the list
    // as 0.0.0.
    const QJsonValue tag = o.value(QLatin1String("tag_name"));
    if (tag.isString())
        r.tag_name = SemanticVersion::parseStrict(tag.toString()).value_or(SemanticVersion{});
    const QJsonValue pre = o.value(QLatin1String("prerelease"));
    if (!pre.isBool())
        throw DecodeError{QStringLiteral("\"prerelease\" is missing or not a boolean")};
    r.prerelease = pre.toBool();
    const QJsonValue assets = o.value(QLatin1String("assets"));
    if (!assets.isArray())
        throw DecodeError{QStringLiteral("\"assets\" is missing or not an array")};
    // One bad asset throws out of the whole release, and with it the whole feed.
    for (const QJsonValue &a : assets.toArray())
        r.assets << decodeAsset(a);
    r.body = requireString(o, "body");
    r.name = requireString(o, "name");
    r.html_url = requireString(o, "html_url");
    return r;
}

} // namespace

// An empty array succeeds with an empty list, which differs from nothing. *error is written only
// on failure.
std::optional<QList<Release>> decodeReleases(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Valid JSON that isn't an array, such as an object carrying an error message, fails here with
    // a text of its own, as the parser has none to give.
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("the feed is not an array");
        return std::nullopt;
    }
    QList<Release> releases;
    try {
        for (const QJsonValue &v : doc.array())
            releases << decodeRelease(v);
    } catch (const DecodeError &e) {
        if (error)
            *error = e.reason;
        // Releases decoded before the bad one are dropped too, so a partial list can't pass for
        // the full feed.
        return std::nullopt;
    }
    return releases;
}

} // namespace qv
