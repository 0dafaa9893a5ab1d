#pragma once

#include "updater/Release.h"

#include <optional>

namespace qv {

// Which file of a release is this system's update archive: "<prefix>-<version><platform>"
// followed by ".zip" (media type zip) or ".tar.gz", ".tar.xz", ".tar.bz2" (a tar media
// type). The prefix is lower-cased, the version text is kept as tagged.
struct AssetRule {
    QString releasePrefix;
    // "-linux-x86_64" for this program; empty gives the plain "<prefix>-<version>" form.
    QString platformSuffix;

    // This program's archives on this machine.
    static QString currentPlatformSuffix();
};

// The first asset of the release that the rule accepts, in feed order.
std::optional<ReleaseAsset> viableAsset(const Release &release, const AssetRule &rule);

// "<archive name>.sig": the detached signature that must come with an archive.
std::optional<ReleaseAsset> signatureAsset(const Release &release, const ReleaseAsset &archive);

struct ReleaseChoice {
    enum class Result {
        // The newest eligible release is newer and has an archive.
        found,
        // No eligible release, or the newest has no archive for this system.
        nothing,
        // The newest eligible release is not newer than the running version.
        notNewer,
    };
    Result result = Result::nothing;
    Release release;
    ReleaseAsset asset;
};

// Only the newest eligible release is considered: the releases not flagged as
// pre-releases (all of them when allowPrereleases), ordered by version with a stable
// sort so that of equal versions the one listed last in the feed wins.
ReleaseChoice findViableUpdate(const QList<Release> &releases, const SemanticVersion &appVersion, const AssetRule &rule,
                               bool allowPrereleases);

} // namespace qv
