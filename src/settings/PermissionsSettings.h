#pragma once

#include "platform/Permissions.h"
#include "settings/SettingsPages.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace qv {

// One permission: its title as a button with the state symbol, "enabled" or the button
// that can grant it (when the desktop offers one), and its explanation. The title does
// what the grant button does where there is one, and otherwise checks again.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString &titleKey, const QString &descriptionKey, const QString &actionTitleKey,
                  QWidget *parent = nullptr);

    // granted: the green check and "enabled"; otherwise the orange mark and, when
    // `action` is set, its button, else "missing".
    void setState(bool granted, std::function<void()> action);
    bool isGranted() const { return granted_; }
    QPushButton *titleButton() const { return title_; }
    QPushButton *actionButton() const { return button_; }
    QString statusText() const;

signals:
    // The title was pressed where there is nothing to grant.
    void checkRequested();

private:
    QPushButton *title_;
    QLabel *status_;
    QPushButton *button_;
    std::function<void()> action_;
    bool granted_ = false;
};

// The permissions page: whether the program may read other programs' text fields and
// menus (Accessibility: the AT-SPI bus answers and toolkit accessibility is on, with a
// button that switches it on where the desktop allows) and watch and post keys (Input
// Monitoring: the X server offers XTEST and XInput 2). Both are checked again when the
// page comes on screen, when its window becomes active, on "permissions_recheck" and on
// a row's title; nothing is remembered. The desktop answers when it can (seconds on a busy
// machine): the rows show the answer to the latest check, and the GUI never waits for it.
//
// The quick-add section says why there is nothing to add the program to here: an X11
// desktop keeps no list of programs allowed to post keys or read other programs, so
// what stands in is the accessibility switch of the first row.
class PermissionsSettings : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsSettings(const SettingsPageHost &host, QWidget *parent = nullptr);

    // Asks the desktop again; the rows show its answer when it comes.
    void recheck();
    int checkCount() const { return checks_; }
    // Answers shown so far.
    int answerCount() const { return answers_; }
    PermissionRow *accessibilityRow() const { return accessibility_; }
    PermissionRow *inputMonitoringRow() const { return inputMonitoring_; }
    QPushButton *recheckButton() const { return recheck_; }
    QWidget *quickAddSection() const { return quickAdd_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showState(const Permissions::State &state);

    const SettingsServices &services_;
    PermissionRow *accessibility_;
    PermissionRow *inputMonitoring_;
    QPushButton *recheck_;
    QWidget *quickAdd_;
    QPointer<QWidget> watchedWindow_;
    QMetaObject::Connection activeWatch_;
    int checks_ = 0;
    int answers_ = 0;
};

} // namespace qv
