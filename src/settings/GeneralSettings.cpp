/*
 * Builds the general settings page: a header with icon, name and version, then form sections for
 * launch at login, sounds, the tray and the appearance. The constructor makes every control once
 * and ties most of them to the user defaults through the binding helpers. Launch at login differs:
 * its box reads and writes the autostart entry directly, with no default behind it. The sound row
 * also depends on another setting, so it is enabled or disabled whenever playSounds changes.
 */
#include "settings/GeneralSettings.h"

#include "capture/CSoundManager.h"
#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaultsProperties.h"
#include "platform/AppIdentity.h"
#include "platform/AppPaths.h"
#include "platform/LaunchAtLogin.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsForm.h"
#include "updater/InstalledTree.h"
#include "viewkit/SymbolIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

GeneralInfo::GeneralInfo(QWidget *parent) : QWidget(parent)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 28, 0, 8);
    v->setSpacing(4);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(QApplication::windowIcon().pixmap(80, 80));
    icon->setFixedSize(80, 80);
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto *name = new QLabel(QString::fromLatin1(kApplicationName), this);
    QFont f = name->font();
    // Relative to the inherited font, so a 10 pt default becomes 14.5 pt.
    f.setPointSizeF(f.pointSizeF() * 1.45);
    name->setFont(f);
    v->addWidget(name, 0, Qt::AlignHCenter);
    auto *version = new QLabel(versionText(QString::fromLatin1(kApplicationVersion), QString::fromLatin1(kApplicationBuild)), this);
    version->setObjectName(QStringLiteral("version"));
    v->addWidget(version, 0, Qt::AlignHCenter);
}

QString GeneralInfo::versionText(const QString &version, const QString &build)
{
    // Both values go into one arg() call, so a percent sign in the version is not taken for a
    // placeholder. "1.2" and "34" give "1.2 (34)"; "1.2" with an empty build stays "1.2".
    return build.isEmpty() ? version : QStringLiteral("%1 (%2)").arg(version, build);
}

QString GeneralSettings::launchAtLoginProgram(const QString &executablePath)
{
    if (const std::optional<InstalledTree> tree = InstalledTree::locate(executablePath)) {
        // <root> is ~/.local/lib/quorvella; its launcher is ~/.local/bin/quorvella.
        const QString launcher = QDir::cleanPath(tree->root() + QStringLiteral("/../../bin/quorvella"));
        // The root's parent folders are stripped by cleanPath: /home/u/.local/lib/quorvella
        // becomes /home/u/.local/bin/quorvella. The launcher is chosen only if it exists and can
        // be run.
        if (QFileInfo(launcher).isExecutable())
            return launcher;
        // Without a usable launcher the entry names the executable below current/ in the tree, not
        // the path that was passed in.
        return QDir(tree->root()).filePath(QStringLiteral("current/") + QLatin1String(InstalledTree::kExecutable));
    }
    return executablePath;
}

GeneralSettings::GeneralSettings(const SettingsPageHost &host, QWidget *parent)
    : QWidget(parent), services_(host.services), defaults_(host.services.userDefaults())
{
    SettingsForm *form = addScrollingForm(this);
    form->addWidget(new GeneralInfo);

    // Launch at login: the autostart entry itself is the state.
    launchAtLogin_ = new QCheckBox;
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLogin"));
    launchAtLogin_->setChecked(LaunchAtLogin::isEnabled());
    // clicked comes from the user alone, unlike toggled, so the setChecked calls here do not start
    // the handler again.
    connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool on) {
        // A launchExecutable given by the host wins over the program worked out from the running
        // command.
        const QString program = services_.launchExecutable.isEmpty()
                                    ? launchAtLoginProgram(AppPaths::commandPath())
                                    : services_.launchExecutable;
        LaunchAtLogin::setEnabled(on, program);
        // The box is set from the entry as it now stands. If the entry could not be written or
        // removed, the box goes back to the real state.
        launchAtLogin_->setChecked(LaunchAtLogin::isEnabled());
    });
    form->addSection()->addRow(settingsText("launch_at_login"), launchAtLogin_);

    FormSection *sound = form->addSection();
    sounds_ = new QCheckBox;
    sounds_->setObjectName(QStringLiteral("playSounds"));
    bindButton(sounds_, bound(Defaults::playSounds, defaults_), defaults_);
    sound->addRow(settingsText("sounds"), sounds_);
    // Picker and play button share one parent widget, so a single setEnabled on it switches both.
    soundRow_ = new QWidget;
    auto *h = new QHBoxLayout(soundRow_);
    h->setContentsMargins(0, 0, 0, 0);
    soundPicker_ = new QComboBox;
    soundPicker_->setObjectName(QStringLiteral("soundsSelection"));
    // Each sound name serves as both the label and the stored value.
    QList<QPair<QString, QVariant>> names;
    for (const QString &n : CSoundManager::soundNames())
        names.append({n, n});
    bindCombo(soundPicker_, names, asVariant(bound(Defaults::soundsSelection, defaults_)), defaults_);
    // activated fires for the user's choices only, also when the current entry is picked again, so
    // filling the picker plays nothing. Qt runs slots in the order of connection: keep this after
    // bindCombo, because playPreview reads the stored selection and not the picker.
    connect(soundPicker_, &QComboBox::activated, this, [this] { playPreview(); });
    play_ = new QToolButton;
    play_->setObjectName(QStringLiteral("playSound"));
    play_->setIcon(SymbolIcons::icon(QStringLiteral("play.fill")));
    play_->setToolTip(settingsText("sounds_play"));
    connect(play_, &QToolButton::clicked, this, [this] { playPreview(); });
    h->addWidget(soundPicker_);
    h->addWidget(play_);
    sound->addRow(settingsText("sounds_selection"), soundRow_);
    followSetting(defaults_, Defaults::playSounds.name(), this, [this] { updateSoundRow(); });
    // The first state is set by hand, as following a setting concerns its later changes.
    updateSoundRow();

    FormSection *tray = form->addSection();
    menuIcon_ = new QCheckBox;
    menuIcon_->setObjectName(QStringLiteral("showInStatusBar"));
    // The lambdas below outlive this constructor, so they copy this pointer instead of referring
    // to a local. The defaults must live as long as the bindings.
    UserDefaults *d = &defaults_;
    bindButton(menuIcon_,
               Bound<bool>{QStringLiteral("showInStatusBar"), [d] { return UserDefaultsProperties(*d).showInStatusBar(); },
                           [d](const bool &v) { UserDefaultsProperties(*d).setShowInStatusBar(v); }},
               defaults_);
    tray->addRow(settingsText("show_menu_icon"), menuIcon_);
    recentCopy_ = new QCheckBox;
    recentCopy_->setObjectName(QStringLiteral("showRecentCopyInMenuBar"));
    bindButton(recentCopy_,
               Bound<bool>{QStringLiteral("showRecentCopyInMenuBar"),
                           [d] { return UserDefaultsProperties(*d).showRecentCopyInMenuBar(); },
                           [d](const bool &v) { UserDefaultsProperties(*d).setShowRecentCopyInMenuBar(v); }},
               defaults_);
    tray->addRow(settingsText("show_recently_desc"), recentCopy_);

    appearance_ = new QComboBox;
    appearance_->setObjectName(QStringLiteral("appearance"));
    // Copied into both lambdas of the adapter below, which turns the typed setting into the
    // QVariant a combo box works with.
    const Bound<Appearance> look = bound(Defaults::appearance, defaults_);
    bindCombo(appearance_,
              {{settingsText("appearance_light"), rawValue(Appearance::light)},
               {settingsText("appearance_dark"), rawValue(Appearance::dark)},
               {settingsText("appearance_auto"), rawValue(Appearance::automatic)}},
              Bound<QVariant>{look.name, [look] { return QVariant(rawValue(look.read())); },
                              [look](const QVariant &v) {
                                  // A string that names no Appearance is dropped, and the stored
                                  // value stays as it was.
                                  if (const auto a = fromRawValue<Appearance>(v.toString()))
                                      look.write(*a);
                              }},
              defaults_);
    form->addSection()->addRow(settingsText("appearance"), appearance_);
    form->addStretch();
}

void GeneralSettings::updateSoundRow()
{
    // Reads the stored setting, not the check box, so a change made elsewhere counts too.
    soundRow_->setEnabled(Defaults::playSounds.value(defaults_));
}

void GeneralSettings::playPreview()
{
    // The host may supply no sound player; the preview then does nothing.
    if (services_.sounds)
        services_.sounds->play(Defaults::soundsSelection.value(defaults_));
}

} // namespace qv
