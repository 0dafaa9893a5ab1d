/*
 * Turns an error kind into its localisation key and then into the user's text, with the underlying
 * message filled in for the two kinds that carry one.
 */
#include "store/CloudError.h"

#include "foundation/Localization.h"

namespace qv {

QString CloudError::key(Kind kind)
{
    switch (kind) {
    case Kind::copyFailed: return QStringLiteral("cloud_file.error.copy_failed");
    case Kind::readFailed: return QStringLiteral("cloud_file.error.read_failed");
    case Kind::localFileNotFound: return QStringLiteral("cloud_file.error.local_missing");
    case Kind::invalidFilePath: return QStringLiteral("cloud_file.error.invalid_path");
    case Kind::cloudFileNotFound: return QStringLiteral("cloud_file.error.cloud_missing");
    case Kind::cloudDisabled: return QStringLiteral("cloud_file.error.cloud_disabled");
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // about a kind that has no key.
    return {};
}

QString CloudError::localizedDescription() const
{
    const QString text = Localization::localized(key(kind));
    // The texts of these two kinds need a %1, or arg() has no place for the message.
    if (kind == Kind::copyFailed || kind == Kind::readFailed)
        return text.arg(underlying);
    return text;
}

} // namespace qv
