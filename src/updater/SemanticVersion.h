#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace qv {

// A version as releases are tagged: major.minor.patch, then optional pre-release and
// build identifiers. Order and equality follow Semantic Versioning 2.0.0: build
// identifiers play no part, but text() keeps them.
struct SemanticVersion {
    qint64 major = 0;
    qint64 minor = 0;
    qint64 patch = 0;
    QStringList prerelease;
    QStringList build;

    // Exactly three dot-separated decimal numbers, "-" pre-release identifiers and "+"
    // build identifiers; anything else (a leading "v", two or four numbers, an empty
    // identifier) is not a version.
    static std::optional<SemanticVersion> parseStrict(const QString &text);
    // The running program's version: a leading "v" is ignored, and a text that is not a
    // version reads as 0.0.0.
    static SemanticVersion parseLenient(const QString &text);

    // "<major>.<minor>.<patch>[-<pre>][+<build>]".
    QString text() const;
    bool isPrerelease() const { return !prerelease.isEmpty(); }

    friend std::strong_ordering operator<=>(const SemanticVersion &a, const SemanticVersion &b);
    friend bool operator==(const SemanticVersion &a, const SemanticVersion &b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

} // namespace qv

Q_DECLARE_METATYPE(qv::SemanticVersion)
