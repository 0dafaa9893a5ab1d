/*
 * Finds a step's clip or still by name under one root and picks the media backend.
 */
#include "tutorial/TutorialMedia.h"

#include <QFileInfo>

namespace qv {

namespace {
QString &root()
{
    static QString r;
    return r;
}

// For example, "intro-1080" with "webm" gives ":/qv/tutorial/intro-1080.webm" under the default
// root. An empty name and a missing file both give an empty string.
QString path(const QString &name, const char *extension)
{
    if (name.isEmpty())
        return QString();
    const QString base = root().isEmpty() ? QStringLiteral(":/qv/tutorial") : root();
    const QString p = base + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(extension);
    return QFileInfo::exists(p) ? p : QString();
}
} // namespace

QUrl TutorialMedia::clipUrl(const QString &name)
{
    const QString p = path(name, "webm");
    if (p.isEmpty())
        return QUrl();
    // Resources are played through the qrc scheme; files of a test folder directly.
    return p.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + p) : QUrl::fromLocalFile(p);
}

QString TutorialMedia::stillPath(const QString &name)
{
    return path(name, "png");
}

// Counts from the next lookup on, since path() reads the root each time.
void TutorialMedia::setRoot(const QString &r)
{
    root() = r;
}

void TutorialMedia::chooseBackend()
{
    // A variable that is set but empty counts as no choice.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

} // namespace qv
