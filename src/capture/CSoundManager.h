#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSoundEffect;

namespace qv {

class UserDefaults;

// Plays the copy sound. History.add decides when (its services' playSound); the
// general settings page plays it as a preview.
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
    bool hasSound() const { return lastSound_ != nullptr; }

    // The WAV file of a sound name: the program's own sounds first, then the sound
    // theme folders of the system; empty when none. The name is a plain file name:
    // one with a path separator or a leading dot names nothing.
    static QString soundPath(const QString &name, const QStringList &systemDirs = defaultSystemDirs());
    static QStringList defaultSystemDirs();

private:
    std::unique_ptr<QSoundEffect> lastSound_;
};

} // namespace qv
