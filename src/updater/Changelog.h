#pragma once

#include "updater/Release.h"

#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

// Release notes in the reader's language. A release carries them as changelog files
// among its assets ("CHANGELOG.<lang>.md" and kin) or as marked sections of its body:
//   <!-- au:lang = de --> ... <!-- au:end -->   and   <!-- au:default --> ... <!-- au:end -->
namespace Changelog {

// Sections of a body in body order, keyed by lower-case language ("_" read as "-") or
// "default"; a later section replaces an earlier one of the same key, and sections
// that are empty after trimming are skipped.
using Sections = QList<QPair<QString, QString>>;
Sections sections(const QString &body);
std::optional<QString> section(const Sections &sections, const QString &key);

// Lookup keys for a language, most specific first: en-US gives en-us, en; zh-Hans-CN
// and zh-CN give zh-hans, zh; zh-TW, zh-HK and zh-Hant give zh-hant, zh.
QStringList languageCandidates(const QString &language);

// The first asset named like a changelog of the first key that has one.
std::optional<ReleaseAsset> changelogAsset(const QList<ReleaseAsset> &assets, const QStringList &keys);

// The fallback when no language matched: "default", then "en", then the first section;
// the body as it is when there are no sections.
QString fallback(const Sections &sections, const QString &body);

// Fetches a changelog file's bytes; calls done with nothing when the fetch failed.
using AssetFetcher = std::function<void(const ReleaseAsset &asset, std::function<void(std::optional<QByteArray>)> done)>;

// The notes of a release for the preferred languages: per language, a changelog file
// (when it can be fetched and is UTF-8), else the body's section of the language; then
// the fallback. Never fails. done may be called before this returns.
void localized(const Release &release, const QStringList &preferredLanguages, const AssetFetcher &fetch,
               std::function<void(QString)> done);

} // namespace Changelog

} // namespace qv
