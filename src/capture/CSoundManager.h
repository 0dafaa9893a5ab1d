#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace qv {

class UserDefaults;

// Plays the copy sound and the settings' previews, one at a time: every sound stops
// the one started before it, whether that was a copy sound or a preview. History.add
// decides when a copy sounds (its services' playSound).
//
// The sounds are named as the settings store them ("copy", "kb", ...); one table maps
// each name to a sound of the freedesktop sound theme (Debian's sound-theme-freedesktop),
// played through Qt Multimedia.
class CSoundManager : public QObject {
    Q_OBJECT
public:
    static CSoundManager &shared();
    explicit CSoundManager(QObject *parent = nullptr);
    ~CSoundManager() override;

    // Seconds since 1970 of the last sound the copy hook let through; 0 at first.
    double lastPasteTime = 0;

    // Stops the sound playing and plays the one named by "soundsSelection"; nothing
    // plays when no sound has that name.
    void play();
    void play(const QString &name);
    // Whether a sound was started (and not refused for its name).
    bool hasSound() const { return !lastSound_.isEmpty(); }
    // The file of the sound started last; empty when none.
    QString lastSound() const { return lastSound_; }

    // The names the settings offer, in their order.
    static const QStringList &soundNames();
    // The freedesktop sound a name plays ("complete" for "copy"); empty for other names.
    static QString themeSound(const QString &name);
    // The file of a name's sound: its freedesktop sound in the sound folders, searched
    // in order (each folder's freedesktop/stereo, then the folder itself); empty when
    // the name is not in the table or no folder has the file.
    static QString soundPath(const QString &name, const QStringList &soundDirs = defaultSoundDirs());
    // <data folder>/sounds for every XDG data folder.
    static QStringList defaultSoundDirs();

signals:
    // A sound started, and the one it cut off (or that was stopped), by file.
    void soundStarted(const QString &path);
    void soundStopped(const QString &path);

private:
    void stop();

    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
    QString lastSound_;
    bool playing_ = false;
};

} // namespace qv
