#pragma once

#include "settings/SettingsPages.h"

#include <QList>
#include <QUuid>
#include <QWidget>

namespace qv {

class ShortcutRecorder;

// A recordable row of the shortcuts page: its title, hot-key name and second line.
struct ShortcutSetting {
    QString name;       // localisation key of the title
    QString hotKeyName; // "popup", ...
    QString desc;       // localisation key of a second line; empty for none
};

// A reference row: what a key of the quick menu does ("" for the blank rows that part
// the groups).
struct ShortcutDisplay {
    QUuid id;
    QString name;
    QString shortcutDesc;
    QString desc;
};

// The shortcuts page: recorders of the four global hot keys (the copy-stack keys are
// not here), the quick menu's fixed keys for reference, and the two recorders of every
// list (when the program hands them over).
class ShortcutsSettings : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettings(const SettingsPageHost &host, QWidget *parent = nullptr);

    static QList<ShortcutSetting> shortcuts();
    static QList<ShortcutDisplay> shortcutsDisplay();
    QList<ShortcutRecorder *> recorders() const { return recorders_; }
    // The lists' recorders, two per list in list order (quick menu, pinned window).
    QList<ShortcutRecorder *> listRecorders() const { return listRecorders_; }

private:
    QList<ShortcutRecorder *> recorders_;
    QList<ShortcutRecorder *> listRecorders_;
};

} // namespace qv
