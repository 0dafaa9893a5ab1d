#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace qvtest {

// Where the tests leave their renders (build/test-output/viewkit).
inline QString renderDir()
{
    const QString dir = QStringLiteral(QV_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

inline QImage render(QWidget &w)
{
    if (!w.isVisible())
        w.show();
    QApplication::processEvents();
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

inline QImage renderTo(QWidget &w, const QString &name)
{
    const QImage image = render(w);
    image.save(renderDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
    return image;
}

// Records every resource (image, style sheet) a rich-text document asks for while
// it lives. Nothing is answered, so a document that asks goes on to load it.
class ResourceRecorder {
public:
    ResourceRecorder()
    {
        auto requests = requests_;
        QTextDocument::setDefaultResourceProvider([requests](const QUrl &url) {
            requests->append(url.toString());
            return QVariant();
        });
    }
    ~ResourceRecorder() { QTextDocument::setDefaultResourceProvider({}); }
    QStringList requests() const { return *requests_; }

private:
    std::shared_ptr<QStringList> requests_ = std::make_shared<QStringList>();
};

// The width of the columns in which two renders of one size differ: how wide the
// drawing of whatever changed between them is.
inline int inkWidth(const QImage &a, const QImage &b)
{
    int first = -1;
    int last = -1;
    const int w = std::min(a.width(), b.width());
    const int h = std::min(a.height(), b.height());
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// How many pixels of an image are close to a colour.
inline int pixelsNear(const QImage &image, const QColor &color, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace qvtest
