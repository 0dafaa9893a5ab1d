#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtEndian>

#include <cstring>

namespace qv {

// What libexec/quorvella-pdf hands back: "QVPG", the page's width and height (32-bit,
// little-endian), then its rows of premultiplied ARGB32 pixels without padding. Shared by
// the program and the drawing process, so both read it alike.
struct PdfPageFormat {
    static constexpr int kMaxSide = 4096;
    // Larger documents are not previewed (FilePreview reads no more).
    static constexpr qint64 kMaxDocumentBytes = qint64(64) << 20;
    static constexpr int kHeaderBytes = 12;

    static QByteArray header(QSize size)
    {
        QByteArray h("QVPG", 4);
        h.resize(kHeaderBytes);
        qToLittleEndian<quint32>(quint32(size.width()), h.data() + 4);
        qToLittleEndian<quint32>(quint32(size.height()), h.data() + 8);
        return h;
    }

    // The bytes a page of at most `box` takes; 0 when the header is not (yet) a page's.
    static qint64 expectedBytes(const QByteArray &data, QSize box)
    {
        if (data.size() < kHeaderBytes || std::memcmp(data.constData(), "QVPG", 4) != 0)
            return 0;
        const quint32 w = qFromLittleEndian<quint32>(data.constData() + 4);
        const quint32 h = qFromLittleEndian<quint32>(data.constData() + 8);
        if (w == 0 || h == 0 || w > quint32(box.width()) || h > quint32(box.height()))
            return 0;
        return kHeaderBytes + qint64(w) * h * 4;
    }

    // The page in `data`; null unless it is exactly one page of at most `box`.
    static QImage page(const QByteArray &data, QSize box)
    {
        const qint64 expected = expectedBytes(data, box);
        if (expected == 0 || data.size() != expected)
            return {};
        const int w = int(qFromLittleEndian<quint32>(data.constData() + 4));
        const int h = int(qFromLittleEndian<quint32>(data.constData() + 8));
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        for (int y = 0; y < h; ++y)
            std::memcpy(image.scanLine(y), data.constData() + kHeaderBytes + qint64(y) * w * 4, size_t(w) * 4);
        return image;
    }
};

} // namespace qv
