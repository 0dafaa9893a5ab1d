#pragma once

#include "settings/SettingsPages.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QSlider;

namespace qv {

class ColorView;
class UserDefaults;

// The pinned window's page: its default filter, appearance (collapse, full mode, the
// accent colour, row spacing, line limit, application icons) and whether it follows the
// screen that has the focus. The pinned window follows each setting as it changes.
class MainWindowSettings : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowSettings(const SettingsPageHost &host, QWidget *parent = nullptr);

    ColorView *swatches() const { return swatches_; }
    QCheckBox *systemAccentToggle() const { return systemAccent_; }

private:
    ColorView *swatches_;
    QCheckBox *systemAccent_;
};

// The popover of the pinned window's settings button: the default filter, the accent
// colour and the row spacing.
class AccentColorPickerView : public QWidget {
    Q_OBJECT
public:
    explicit AccentColorPickerView(const SettingsServices &services, QWidget *parent = nullptr);
    ColorView *swatches() const { return swatches_; }

private:
    ColorView *swatches_;
};

namespace MainWindowControls {

// The default-filter picker: all items (true) or the frontmost application's (false).
QComboBox *filterPicker(UserDefaults &d);
// The twelve list colours bound to "customAccentColor", greyed out and inert while
// "useSystemAccentColor" is on.
ColorView *accentSwatches(UserDefaults &d);
// Row spacing, 0 to 10 in steps of 2.
QSlider *spacingSlider(UserDefaults &d);

} // namespace MainWindowControls

} // namespace qv
