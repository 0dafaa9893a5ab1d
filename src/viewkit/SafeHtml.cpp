#include "viewkit/SafeHtml.h"

#include <QImage>
#include <QTextDocument>

namespace qv {

namespace {

// The answer for everything refused. It must be a real picture: given an empty one, the
// toolkit's image handler goes on to load the name as a file path itself.
const QVariant &refused()
{
    static const QVariant kNothing = [] {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(Qt::transparent);
        return QVariant(pixel);
    }();
    return kNothing;
}

} // namespace

QVariant SafeHtml::resource(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return refused();
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0 || encoded.size() - comma > kMaxDataUrlBytes * 4 / 3 + 4)
        return refused();
    const QByteArray header = encoded.left(comma);
    const QByteArray payload = encoded.mid(comma + 1);
    const QByteArray bytes = header.endsWith(";base64") ? QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload))
                                                        : QByteArray::fromPercentEncoding(payload);
    if (bytes.size() > kMaxDataUrlBytes)
        return refused();
    const QImage image = QImage::fromData(bytes);
    return image.isNull() ? refused() : QVariant(image);
}

namespace {

// A document asks its own loadResource() before any resource provider, and the
// toolkit's version reads local files and relative paths: this one answers every
// request itself.
class SealedDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &name) override { return SafeHtml::resource(name); }
};

} // namespace

std::unique_ptr<QTextDocument> SafeHtml::document()
{
    auto doc = std::make_unique<SealedDocument>();
    doc->setResourceProvider(&SafeHtml::resource);
    return doc;
}

std::unique_ptr<QTextDocument> SafeHtml::document(const QString &html)
{
    auto doc = document();
    doc->setHtml(html);
    return doc;
}

} // namespace qv
