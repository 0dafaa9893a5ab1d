#pragma once

#include "settings/SettingsPages.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace qv {

class UserDefaults;

// The application header of the general page: icon, name, and "<version> (<build>)".
class GeneralInfo : public QWidget {
    Q_OBJECT
public:
    explicit GeneralInfo(QWidget *parent = nullptr);
    // "<version> (<build>)", or the version alone while the build has no number.
    static QString versionText(const QString &version, const QString &build);
};

// The general page: launch at login, the copy sound and its preview, the tray icon and
// the recent copy in its tooltip, and the appearance.
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettings(const SettingsPageHost &host, QWidget *parent = nullptr);

    // The program an autostart entry should start: the launcher of an installed copy
    // (~/.local/bin/quorvella, which follows its updates), else the executable itself.
    static QString launchAtLoginProgram(const QString &executablePath);

    QCheckBox *launchAtLoginToggle() const { return launchAtLogin_; }
    QCheckBox *soundsToggle() const { return sounds_; }
    QComboBox *soundPicker() const { return soundPicker_; }
    QToolButton *playButton() const { return play_; }
    QCheckBox *menuIconToggle() const { return menuIcon_; }
    QCheckBox *recentCopyToggle() const { return recentCopy_; }
    QComboBox *appearancePicker() const { return appearance_; }

private:
    void playPreview();
    void updateSoundRow();

    const SettingsServices &services_;
    UserDefaults &defaults_;
    QCheckBox *launchAtLogin_;
    QCheckBox *sounds_;
    QComboBox *soundPicker_;
    QToolButton *play_;
    QWidget *soundRow_;
    QCheckBox *menuIcon_;
    QCheckBox *recentCopy_;
    QComboBox *appearance_;
};

} // namespace qv
