/*
 * Picks the release to update to and the archive to fetch from it. findViableUpdate filters and
 * sorts the feed's releases, compares the newest with the running version and asks viableAsset for
 * a matching file. viableAsset holds each file's name and media type against an AssetRule, whose
 * platform suffix can come from currentPlatformSuffix. signatureAsset looks up an archive's
 * signature by the archive's name. No state is kept between calls.
 */
#include "updater/ReleaseChoice.h"

#include "foundation/AULog.h"

#include <QSysInfo>

#include <algorithm>

namespace qv {

QString AssetRule::currentPlatformSuffix()
{
    // The machine names uname -m gives, as scripts/release writes them.
    const QString arch = QSysInfo::buildCpuArchitecture();
    return QStringLiteral("-linux-") + (arch == QLatin1String("arm64") ? QStringLiteral("aarch64") : arch);
}

namespace {

bool isTarCompression(const QString &extension)
{
    return extension == QLatin1String("gz") || extension == QLatin1String("xz") || extension == QLatin1String("bz2");
}

} // namespace

std::optional<ReleaseAsset> viableAsset(const Release &release, const AssetRule &rule)
{
    // With the prefix "App", version 1.4.0 and the suffix "-linux-x86_64" the stem is
    // "app-1.4.0-linux-x86_64".
    const QString stem = rule.releasePrefix.toLower() + QLatin1Char('-') + release.tag_name.text() + rule.platformSuffix;
    for (const ReleaseAsset &a : release.assets) {
        // The version has dots too, so only the last one splits the name:
        // "app-1.4.0-linux-x86_64.tar.gz" gives a base ending in ".tar" and the extension "gz".
        // That is why the tar case adds ".tar" to the stem.
        const qsizetype dot = a.name.lastIndexOf(QLatin1Char('.'));
        const QString base = (dot < 0 ? a.name : a.name.left(dot)).toLower();
        const QString extension = dot < 0 ? QString() : a.name.mid(dot + 1);
        AULOG(info, "name, content_type, prefix, fileExtension", base, int(a.content_type), stem, extension);
        // Name and media type must agree: a ".zip" file declared as tar is passed over.
        switch (a.content_type) {
        case ContentType::zip:
            if (base == stem && extension == QLatin1String("zip"))
                return a;
            break;
        case ContentType::tar:
            if (base == stem + QStringLiteral(".tar") && isTarCompression(extension))
                return a;
            break;
        case ContentType::unknown:
            break;
        }
    }
    return std::nullopt;
}

std::optional<ReleaseAsset> signatureAsset(const Release &release, const ReleaseAsset &archive)
{
    const QString name = archive.name + QStringLiteral(".sig");
    for (const ReleaseAsset &a : release.assets)
        if (a.name == name)
            return a;
    return std::nullopt;
}

ReleaseChoice findViableUpdate(const QList<Release> &releases, const SemanticVersion &appVersion, const AssetRule &rule,
                               bool allowPrereleases)
{
    AULOG(info, appVersion.text(), "releasePrefix:", rule.releasePrefix, "prerelease", allowPrereleases, "in", releases.size());
    QList<Release> eligible;
    for (const Release &r : releases)
        if (allowPrereleases || !r.prerelease)
            eligible << r;
    AULOG(info, "found releases", eligible.size());
    std::stable_sort(eligible.begin(), eligible.end(), [](const Release &a, const Release &b) { return a < b; });
    ReleaseChoice choice;
    if (eligible.isEmpty())
        return choice;
    const Release &latest = eligible.last();
    AULOG(info, "latestRelease", latest.versionText());
    // An equal version counts as not newer, so the running release is not offered again.
    if (!(appVersion < latest.tag_name)) {
        choice.result = ReleaseChoice::Result::notNewer;
        return choice;
    }
    AULOG(info, appVersion.text() + QStringLiteral(" < ") + latest.versionText());
    // Without a match, choice goes back with its default result, nothing.
    const std::optional<ReleaseAsset> asset = viableAsset(latest, rule);
    if (!asset)
        return choice;
    AULOG(info, "found asset", latest.versionText(), asset->name);
    choice.result = ReleaseChoice::Result::found;
    choice.release = latest;
    choice.asset = *asset;
    return choice;
}

} // namespace qv
