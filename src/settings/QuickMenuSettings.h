#pragma once

#include "settings/SettingsPages.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QSpinBox;

namespace qv {

class UserDefaults;

// The quick menu's page: where the popup opens, the long press, what choosing an item
// does, the hover preview, appearance and the options window. Every control writes its
// setting at once; the quick menu reads them when it next needs them. The two delays
// take only values their readers accept (SettingsLimits).
class QuickMenuSettings : public QWidget {
    Q_OBJECT
public:
    explicit QuickMenuSettings(const SettingsPageHost &host, QWidget *parent = nullptr);

    // The offered placements (value, label key), in the picker's order; the fallback
    // picker offers the last three.
    static QList<QPair<QString, QString>> popupPositions();

    QComboBox *popupPositionPicker() const { return popupAt_; }
    QWidget *fallbackRows() const { return fallback_; }
    QSpinBox *longPressDelayField() const { return longPressDelay_; }
    QSpinBox *previewDelayField() const { return previewDelay_; }

private:
    void updateFallback();

    UserDefaults &defaults_;
    QComboBox *popupAt_;
    QWidget *fallback_;
    QSpinBox *longPressDelay_;
    QSpinBox *previewDelay_;
};

// The compact preferences popover inside the quick menu: default action and hover
// preview, page size and spacing, the options window's switches, and the OCR controls.
// The quick menu hands in what its options window needs.
class QuickMenuPreferences : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> optionsWindowVisible;
        std::function<void()> updateHover;        // shows the options window again beside its row
        std::function<void()> closeOptionsWindow; // closes it and clears its shortcut display
    };
    QuickMenuPreferences(const SettingsServices &services, Hooks hooks, QWidget *parent = nullptr);

private:
    Hooks hooks_;
};

} // namespace qv
