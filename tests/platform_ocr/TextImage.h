#pragma once

#include "platform/TextRecognizer.h"
#include "testmain/TestImages.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <future>

namespace qvtest {

// Two lines every engine test reads back.
inline const QStringList kTextLines{QStringLiteral("Quarterly report is ready"), QStringLiteral("Meeting moved to Friday")};

// Recognises the image and waits for the answer.
inline qv::TextRecognizer::Result recognizeNow(qv::TextRecognizer &r, const QByteArray &bytes,
                                               qv::TextRecognizer::Options options = qv::TextRecognizer::Options{})
{
    std::promise<qv::TextRecognizer::Result> promise;
    auto future = promise.get_future();
    r.recognize(bytes, options, [&](const qv::TextRecognizer::Result &res) { promise.set_value(res); });
    return future.get();
}

// Lines of dark text on a light background, as a screenshot of a text window looks.
inline QImage renderTextImage(const QStringList &lines, QImage::Format format = QImage::Format_RGB32,
                              bool transparent = false)
{
    QImage image(900, 60 + 70 * int(lines.size()), format);
    image.fill(transparent ? Qt::transparent : QColor(250, 250, 250));
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(32);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(40, 70 + 70 * i, lines[i]);
    p.end();
    return image;
}

} // namespace qvtest
