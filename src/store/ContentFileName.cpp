/*
 * Turns a content's identifier and type into one file name: make() refuses a badly shaped
 * identifier, then joins it unchanged to what typePart() returns. No state is kept, so equal
 * inputs give equal names.
 */
#include "store/ContentFileName.h"

#include <QCryptographicHash>
#include <QUuid>

namespace qv {

namespace {

// ASCII ranges only; QChar::isDigit() would also accept digits of other scripts.
bool isHex(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isPlainNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '.' || u == '-'
        || u == '_';
}

// A reduced type is at most 100 + 1 + 16 = 117 characters, within kMaxTypePartLength.
constexpr int kCutTypeLength = 100;
constexpr int kDigestHexLength = 16;

} // namespace

bool ContentFileName::isUuidShaped(const QString &persistentId)
{
    if (persistentId.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? persistentId[i] != QLatin1Char('-') : !isHex(persistentId[i]))
            return false;
    }
    return true;
}

QString ContentFileName::typePart(const QString &type)
{
    if (type.isEmpty())
        return QStringLiteral("unknown");
    if (type.size() <= kMaxTypePartLength && std::all_of(type.begin(), type.end(), isPlainNameChar))
        return type;
    QString safe;
    safe.reserve(kCutTypeLength + 1 + kDigestHexLength);
    for (QChar c : QStringView(type).left(kCutTypeLength))
        safe.append(isPlainNameChar(c) ? c : QLatin1Char('_'));
    // Hashed from the whole type, before cutting and replacing: "a/b" and "a b" both reduce to
    // "a_b", and only the digest tells them apart.
    const QByteArray digest = QCryptographicHash::hash(type.toUtf8(), QCryptographicHash::Sha256).toHex();
    safe.append(QLatin1Char('~'));
    safe.append(QString::fromLatin1(digest.left(kDigestHexLength)));
    return safe;
}

std::optional<QString> ContentFileName::make(const QString &persistentId, const QString &type)
{
    if (!isUuidShaped(persistentId))
        return std::nullopt;
    return persistentId + QLatin1Char('.') + typePart(type);
}

QString ContentFileName::newPersistentId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace qv
