/*
 * Plays one short sound at a time and finds it by translating a name from the settings into a file
 * of the desktop's sound theme. play() first ends the previous sound, then resolves the name
 * through themeSound() and soundPath(), and only then touches the media player, which is created
 * on first real use and kept. playing_ and lastSound_ tie the calls together: stop() needs both to
 * decide whether to signal and for which file.
 */
#include "capture/CSoundManager.h"

#include "foundation/Defaults.h"
#include "foundation/LibraryMessages.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace qv {

namespace {

// Sound name of the settings -> sound of the freedesktop theme.
const std::pair<const char *, const char *> kSounds[] = {
    {"copy", "complete"},
    {"kb", "audio-volume-change"},
    {"dooo", "bell"},
    {"camera-flash", "camera-shutter"},
    {"click-button", "dialog-information"},
    {"happy-pop", "message-new-instant"},
    {"mouse-click", "window-attention"},
    {"movement-swipe-whoosh", "trash-empty"},
    {"multi-pop", "device-added"},
    {"paper-collect", "message"},
    {"paper-collect-2", "service-login"},
    {"pop-up-something", "window-question"},
    {"sound", "power-plug"},
    {"tap-notification", "device-removed"},
};

} // namespace

CSoundManager &CSoundManager::shared()
{
    // Owned by the application object, so its player goes before the application's
    // audio does; a static would be destroyed after it.
    static QPointer<CSoundManager> instance;
    // The pointer turns null when the application object deletes the manager, so a later
    // application object would get a new one.
    if (!instance)
        instance = new CSoundManager(QCoreApplication::instance());
    return *instance;
}

CSoundManager::CSoundManager(QObject *parent) : QObject(parent) {}

CSoundManager::~CSoundManager()
{
    if (player_)
        player_->stop();
}

const QStringList &CSoundManager::soundNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const auto &[name, theme] : kSounds)
            out << QString::fromLatin1(name);
        return out;
    }();
    return names;
}

QString CSoundManager::themeSound(const QString &name)
{
    for (const auto &[n, theme] : kSounds)
        if (name == QLatin1String(n))
            return QString::fromLatin1(theme);
    return {};
}

QStringList CSoundManager::defaultSoundDirs()
{
    QStringList dirs;
    for (const QString &d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        dirs.append(d + QStringLiteral("/sounds"));
    return dirs;
}

// The first existing file wins, with directory order before subfolder and subfolder before
// extension. For "copy" the theme name is "complete", so each directory is tried for
// freedesktop/stereo/complete.oga, then .ogg and .wav, then for the same three directly inside it.
QString CSoundManager::soundPath(const QString &name, const QStringList &soundDirs)
{
    const QString theme = themeSound(name);
    if (theme.isEmpty())
        return {};
    for (const QString &dir : soundDirs)
        for (const char *sub : {"/freedesktop/stereo/", "/"})
            for (const char *ext : {".oga", ".ogg", ".wav"}) {
                const QString path = dir + QLatin1String(sub) + theme + QLatin1String(ext);
                if (QFileInfo(path).isFile())
                    return path;
            }
    return {};
}

void CSoundManager::play()
{
    play(Defaults::soundsSelection.value());
}

// Signals only for a sound still marked as playing; one that ran to its end has already cleared
// playing_. The flag falls before the player stops, since that stop also reaches the state
// handler.
void CSoundManager::stop()
{
    if (!playing_)
        return;
    playing_ = false;
    if (player_)
        player_->stop();
    emit soundStopped(lastSound_);
}

void CSoundManager::play(const QString &name)
{
    stop();
    // Cleared only after stop(), which still reports the previous path. An unknown name or a sound
    // without a file leaves it empty.
    lastSound_.clear();
    const QString path = soundPath(name);
    if (path.isEmpty())
        return;
    lastSound_ = path;
    LibraryMessages::routeMediaLog();
    // With no audio output at all (a headless session, no sound server) the media
    // backend's render thread crashes on the first buffer; the choice is still kept.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        // Marked as playing without a player, so a later stop() still emits soundStopped(); this
        // is why stop() tests player_.
        playing_ = true;
        emit soundStarted(path);
        return;
    }
    if (!player_) {
        player_ = std::make_unique<QMediaPlayer>();
        output_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(output_.get());
        connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
            if (s == QMediaPlayer::StoppedState)
                playing_ = false;
        });
    }
    playing_ = true;
    player_->setSource(QUrl::fromLocalFile(path));
    player_->play();
    emit soundStarted(path);
}

} // namespace qv
