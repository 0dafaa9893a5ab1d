#pragma once

#include "updater/SemanticVersion.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

// The media type of a release file, as the feed gives it.
enum class ContentType { zip, tar, unknown };

// "application/zip" is zip; the gzip, xz and bzip2 types are (compressed) tar; anything
// else, compared exactly, is unknown.
ContentType contentTypeFromText(const QString &text);

// One downloadable file of a release.
struct ReleaseAsset {
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QUrl browserDownloadUrl MEMBER browser_download_url)
public:
    QString name;
    QUrl browser_download_url;
    ContentType content_type = ContentType::unknown;
    // The file's length in bytes as the feed declares it ("size"); -1 when the feed gives
    // none or no whole number. A download never takes more than this.
    qint64 size = -1;

    friend bool operator==(const ReleaseAsset &a, const ReleaseAsset &b)
    {
        return a.name == b.name && a.browser_download_url == b.browser_download_url && a.content_type == b.content_type
               && a.size == b.size;
    }
};

// One release of the feed. Releases are ordered and equal by version alone.
struct Release {
    Q_GADGET
    Q_PROPERTY(QString version READ versionText)
    Q_PROPERTY(bool prerelease MEMBER prerelease)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString htmlUrl MEMBER html_url)
public:
    // A tag that is not a strict version reads as 0.0.0.
    SemanticVersion tag_name;
    bool prerelease = false;
    QList<ReleaseAsset> assets;
    QString body;
    QString name;
    // Kept as text, as the feed gives it; see AppUpdater::moreInfoUrl for opening it.
    QString html_url;

    QString versionText() const { return tag_name.text(); }

    friend std::strong_ordering operator<=>(const Release &a, const Release &b) { return a.tag_name <=> b.tag_name; }
    friend bool operator==(const Release &a, const Release &b) { return a.tag_name == b.tag_name; }
};

// The feed: a JSON array of release objects. A release or asset with a missing or
// mistyped field makes the whole feed undecodable (the reason is returned in *error).
std::optional<QList<Release>> decodeReleases(const QByteArray &json, QString *error = nullptr);

} // namespace qv

Q_DECLARE_METATYPE(qv::Release)
Q_DECLARE_METATYPE(qv::ReleaseAsset)
