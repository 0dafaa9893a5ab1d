/*
 * Turns the bytes of an XML property list into a value tree by recursive descent over a stream
 * reader. read checks the input size and hands over to a Parser, whose run finds the plist element
 * and reads the first value in it. value calls itself for the members of containers, with
 * nextStart and text moving the one shared reader forward. Failures travel up as an empty
 * optional, while the reason waits in error_ until run copies it into the result.
 */
#include "foundation/XmlPropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace qv {

namespace {

class Parser {
public:
    Parser(const QByteArray &bytes, const BinaryPropertyList::Limits &limits) : xml_(bytes), limits_(limits) {}

    BinaryPropertyList::ReadResult run()
    {
        BinaryPropertyList::ReadResult r;
        if (!nextStart() || xml_.name() != QLatin1String("plist")) {
            r.error = error_.isEmpty() ? QStringLiteral("no plist element") : error_;
            return r;
        }
        if (!nextStart()) {
            r.error = error_.isEmpty() ? QStringLiteral("empty plist") : error_;
            return r;
        }
        // The root value has depth 1: with a maxDepth of 2, an array inside the root array is
        // still read, but a value inside that inner array is refused.
        auto v = value(1);
        if (!v) {
            r.error = error_;
            return r;
        }
        r.value = std::move(v);
        return r;
    }

private:
    std::optional<PlistValue> fail(const QString &why)
    {
        // The first reason stays, so a caller further up that fails in turn cannot hide the
        // original cause.
        if (error_.isEmpty())
            error_ = why;
        return std::nullopt;
    }

    // Moves to the next start element; false at the end of the enclosing element or on
    // an error.
    bool nextStart()
    {
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            // value and text consume the end elements of what they read, so an end met here closes
            // the enclosing container.
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                if (!xml_.isWhitespace()) {
                    fail(QStringLiteral("text outside a value"));
                    return false;
                }
                break;
            default:
                break;
            }
        }
        if (xml_.hasError())
            fail(QStringLiteral("malformed XML: ") + xml_.errorString());
        return false;
    }

    std::optional<QString> text()
    {
        // Leaves the reader on the matching end element; a child element inside the text counts as
        // an error.
        const QString t = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError()) {
            fail(QStringLiteral("malformed XML: ") + xml_.errorString());
            return std::nullopt;
        }
        return t;
    }

    // Reads the value whose start element the reader is on, up to its end element.
    std::optional<PlistValue> value(int depth)
    {
        if (depth > limits_.maxDepth)
            return fail(QStringLiteral("nesting deeper than %1").arg(limits_.maxDepth));
        // Containers and scalars both count, dictionary keys do not.
        if (++count_ > limits_.maxObjects)
            return fail(QStringLiteral("more than %1 values").arg(limits_.maxObjects));
        // Copied, because the reader's own name changes once text moves on, and the name is still
        // compared after that.
        const QString name = xml_.name().toString();
        if (name == QLatin1String("dict")) {
            PlistValue::Dict d;
            while (nextStart()) {
                if (xml_.name() != QLatin1String("key"))
                    return fail(QStringLiteral("dictionary entry without a key"));
                const auto key = text();
                if (!key)
                    return std::nullopt;
                // False with no error recorded means that the dictionary closed right after the
                // key.
                if (!nextStart())
                    return fail(error_.isEmpty() ? QStringLiteral("key without a value") : error_);
                auto v = value(depth + 1);
                if (!v)
                    return std::nullopt;
                // When a key is repeated, its last value wins.
                d.insert_or_assign(*key, std::move(*v));
            }
            // nextStart returns false both at the closing tag and on an error; only error_ tells
            // them apart, and without this test a truncated dictionary would pass as complete.
            if (!error_.isEmpty())
                return std::nullopt;
            // Decided only once the dictionary is complete, as a second entry makes it an ordinary
            // one. A negative number also leaves it a plain dictionary.
            if (d.size() == 1 && d.begin()->first == QLatin1String("CF$UID") && d.begin()->second.isInteger()
                && d.begin()->second.toInteger() >= 0)
                return PlistValue(PlistValue::Uid{quint64(d.begin()->second.toInteger())});
            return PlistValue(std::move(d));
        }
        if (name == QLatin1String("array")) {
            PlistValue::Array a;
            while (nextStart()) {
                auto v = value(depth + 1);
                if (!v)
                    return std::nullopt;
                a.push_back(std::move(*v));
            }
            if (!error_.isEmpty())
                return std::nullopt;
            return PlistValue(std::move(a));
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // The text is thrown away, but reading it consumes the end element, which the
            // enclosing container's loop would otherwise take for its own.
            if (!text())
                return std::nullopt;
            return PlistValue(name == QLatin1String("true"));
        }
        const auto t = text();
        if (!t)
            return std::nullopt;
        if (name == QLatin1String("string"))
            return PlistValue(*t);
        if (name == QLatin1String("integer")) {
            bool ok = false;
            const qint64 i = t->trimmed().toLongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("unreadable integer"));
            return PlistValue(i);
        }
        if (name == QLatin1String("real")) {
            bool ok = false;
            const double d = t->trimmed().toDouble(&ok);
            if (!ok)
                return fail(QStringLiteral("unreadable real"));
            return PlistValue(d);
        }
        if (name == QLatin1String("data")) {
            // Line breaks and indentation inside the base64 text are removed first, since the
            // strict decoding would refuse them.
            const auto decoded = QByteArray::fromBase64Encoding(
                t->toLatin1().simplified().replace(' ', QByteArray()), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return fail(QStringLiteral("unreadable data"));
            return PlistValue(*decoded);
        }
        if (name == QLatin1String("date")) {
            const QDateTime dt = QDateTime::fromString(t->trimmed(), Qt::ISODate);
            if (!dt.isValid())
                return fail(QStringLiteral("unreadable date"));
            // Dates are kept as seconds from the start of 2001 in UTC: 2001-01-02T00:00:00Z
            // becomes 86400.0, and earlier dates are negative.
            static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
            return PlistValue(PlistValue::Date{double(epoch.msecsTo(dt)) / 1000.0});
        }
        return fail(QStringLiteral("unknown element"));
    }

    QXmlStreamReader xml_;
    BinaryPropertyList::Limits limits_;
    quint64 count_ = 0;
    QString error_;
};

} // namespace

bool XmlPropertyList::looksLikeXml(const QByteArray &bytes)
{
    const QByteArray head = bytes.left(64).trimmed();
    return head.startsWith("<?xml") || head.startsWith("<plist") || head.startsWith("<!DOCTYPE");
}

BinaryPropertyList::ReadResult XmlPropertyList::read(const QByteArray &bytes, const BinaryPropertyList::Limits &limits)
{
    if (bytes.size() > limits.maxInputBytes) {
        BinaryPropertyList::ReadResult r;
        r.error = QStringLiteral("input of %1 bytes exceeds the limit of %2").arg(bytes.size()).arg(limits.maxInputBytes);
        return r;
    }
    return Parser(bytes, limits).run();
}

} // namespace qv
