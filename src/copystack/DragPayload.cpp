/*
 * Turns a dragged row's identifiers into compact JSON and reads them back. Decoding tries the JSON
 * form first and falls through to bare text, which must be an object URI or a UUID. Whatever fits
 * neither gives nullopt.
 */
#include "copystack/DragPayload.h"

#include "store/ObjectId.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

namespace qv {

namespace {

constexpr char kObjectIdKey[] = "objectIDURI";
constexpr char kPersistentIdKey[] = "persistentId";

// A missing, non-string or empty value counts as absent, so one usable field is enough for
// decode().
std::optional<QString> stringField(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

} // namespace

QByteArray DragPayload::toJson() const
{
    QJsonObject o;
    if (objectIDURI)
        o.insert(QLatin1String(kObjectIdKey), *objectIDURI);
    if (persistentId)
        o.insert(QLatin1String(kPersistentIdKey), *persistentId);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<DragPayload> DragPayload::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        DragPayload p{stringField(doc.object(), kObjectIdKey), stringField(doc.object(), kPersistentIdKey)};
        if (p.objectIDURI || p.persistentId)
            return p;
    }

    QStringDecoder utf8(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so hasError() is meaningful only after it.
    const QString text = QString(utf8(bytes)).trimmed();
    if (utf8.hasError() || text.isEmpty())
        return std::nullopt;
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String(kObjectIdScheme))
        return DragPayload{text, std::nullopt};
    // 36 is 32 hex digits plus 4 hyphens; the length check keeps out the 38 character form in
    // braces, which fromString() also accepts.
    if (text.size() == 36 && !QUuid::fromString(text).isNull())
        return DragPayload{std::nullopt, text};
    return std::nullopt;
}

} // namespace qv
