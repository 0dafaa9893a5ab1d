/*
 * Builds the pinned window's settings page and the smaller popover with the same core controls.
 * Both views take those from the MainWindowControls functions, so a control uses the same key and
 * fallback in either place. The views keep no setting values themselves: each control reads from
 * and writes to the UserDefaults passed in. Pickers, toggles and the slider go through the binding
 * helpers, while the swatches are wired by hand in both directions because a colour has to be
 * translated to and from a ListsColors raw value.
 */
#include "settings/MainWindowSettings.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "history/ListsColors.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsForm.h"
#include "viewkit/ColorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace qv {

namespace {

const QString kAutoCollapse = QStringLiteral("autoCollapse");
const QString kFullMode = QStringLiteral("fullMode");
const QString kUseSystemAccentColor = QStringLiteral("useSystemAccentColor");
const QString kCustomAccentColor = QStringLiteral("customAccentColor");
const QString kSpacing = QStringLiteral("spacing");
const QString kAllAsDefaultFilter = QStringLiteral("allAsDefaultFilter");

// One colour per ListsColors case, in allCases order. accentSwatches finds the case for a picked
// colour by searching the same cases, so each swatch offered has a value to store.
QList<QColor> listColors()
{
    QList<QColor> out;
    for (ListsColors c : allCases<ListsColors>())
        out << listsColor(c);
    return out;
}

} // namespace

namespace MainWindowControls {

QComboBox *filterPicker(UserDefaults &d)
{
    auto *box = new QComboBox;
    box->setObjectName(kAllAsDefaultFilter);
    // The entries hold bools, so the flag's binding is wrapped as a QVariant one to match them.
    // The fallback is true, which selects the first entry.
    bindCombo(box, {{settingsText("pin_apps_all"), true}, {settingsText("pin_apps_frontmost"), false}},
              asVariant(viewBoundFlag(kAllAsDefaultFilter, true, d)), d);
    return box;
}

ColorView *accentSwatches(UserDefaults &d)
{
    auto *view = new ColorView(listColors(), 16);
    view->setObjectName(kCustomAccentColor);
    // The lambdas below outlive this call and carry this pointer, so the store has to live at
    // least as long as the view.
    UserDefaults *defaults = &d;
    auto selected = [defaults] {
        const QString raw = viewBoundText(kCustomAccentColor, rawValue(ListsColors::pink), *defaults).read();
        // A stored text that matches no case gives pink, the same as the fallback for the key, so
        // the selection is a list colour whatever the store holds.
        return listsColor(fromRawValue<ListsColors>(raw).value_or(ListsColors::pink));
    };
    auto refresh = [view, selected, defaults] {
        view->setSelection(selected());
        const bool system = viewBoundFlag(kUseSystemAccentColor, false, *defaults).read();
        view->setEnabled(!system);
        // A widget holds one graphics effect and deletes the old one when another is set, so
        // building a new effect on each refresh does not pile them up.
        auto *fade = new QGraphicsOpacityEffect(view);
        fade->setOpacity(system ? 0.5 : 1.0);
        view->setGraphicsEffect(fade);
    };
    // Runs before selectionChanged is connected, so putting the initial selection in place cannot
    // write to the store.
    refresh();
    // Stores the raw value of the first case whose colour equals the picked one; a colour that
    // equals none leaves the store as it was.
    QObject::connect(view, &ColorView::selectionChanged, view, [defaults](const QColor &c) {
        for (ListsColors lc : allCases<ListsColors>())
            if (listsColor(lc) == c) {
                defaults->set(kCustomAccentColor, rawValue(lc));
                return;
            }
    });
    // Both keys lead to the same refresh, since one decides the selection and the other the fading
    // and whether clicks count.
    followSetting(d, kCustomAccentColor, view, refresh);
    followSetting(d, kUseSystemAccentColor, view, refresh);
    return view;
}

QSlider *spacingSlider(UserDefaults &d)
{
    auto *s = new QSlider(Qt::Horizontal);
    s->setObjectName(kSpacing);
    s->setRange(0, 5);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    // One slider step stands for 2.0 stored units: the fallback 4.0 is position 2, and the last
    // position, 5, is 10.0.
    bindSlider(s, 2.0, viewBoundReal(kSpacing, 4.0, d), d);
    return s;
}

} // namespace MainWindowControls

MainWindowSettings::MainWindowSettings(const SettingsPageHost &host, QWidget *parent) : QWidget(parent)
{
    UserDefaults &d = host.services.userDefaults();
    SettingsForm *form = addScrollingForm(this);

    form->addSection(settingsText("preferences_general"))->addRow(settingsText("pin_bottom_all_as_default_filter"), MainWindowControls::filterPicker(d));

    FormSection *mode = form->addSection(settingsText("pin_bottom_appearence"));
    addToggle(mode, "main_window_auto_collapse", viewBoundFlag(kAutoCollapse, false, d), d);
    addToggle(mode, "main_window_full_mode", viewBoundFlag(kFullMode, true, d), d);
    FormSection *accent = form->addSection();
    // The toggle and the swatches are not connected to each other. The toggle writes its key, and
    // the swatches follow that key.
    systemAccent_ = addToggle(accent, "pin_bottom_accent_color_system", viewBoundFlag(kUseSystemAccentColor, false, d), d);
    swatches_ = MainWindowControls::accentSwatches(d);
    accent->addRow(swatches_);
    FormSection *rows = form->addSection();
    QSlider *spacing = MainWindowControls::spacingSlider(d);
    spacing->setMinimumWidth(200);
    rows->addRow(settingsText("pin_bottom_appearence_line_spacing"), spacing);
    auto *lines = new QComboBox;
    lines->setObjectName(QStringLiteral("pinMaxLines"));
    QList<QPair<QString, QVariant>> lineEntries;
    for (qint64 n = 1; n <= 4; ++n)
        lineEntries.append({QString::number(n), n});
    bindCombo(lines, lineEntries, asVariant(bound(Defaults::pinMaxLines, d)), d);
    rows->addRow(settingsText("pin_appr_max_lines"), lines);
    addToggle(rows, "pin_always_show_application_icon", bound(Defaults::pinAlwaysShowApplicationIcon, d), d);

    addToggle(form->addSection(settingsText("preferences_monitors")), "main_window_auto_follow_focus",
           bound(Defaults::pinAutoMoveToFocusingScreen, d), d);
    form->addStretch();
}

AccentColorPickerView::AccentColorPickerView(const SettingsServices &services, QWidget *parent) : QWidget(parent)
{
    UserDefaults &d = services.userDefaults();
    auto *form = new SettingsForm(this);
    auto *outer = new QVBoxLayout(this);
    // The form sits directly in a layout without margins, not in addScrollingForm as on the page,
    // so the popover's size hint comes from the form itself.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form);
    form->addSection(settingsText("pin_bottom_content"))->addRow(settingsText("pin_bottom_all_as_default_filter"), MainWindowControls::filterPicker(d));
    FormSection *look = form->addSection(settingsText("pin_bottom_appearence"));
    addToggle(look, "pin_bottom_accent_color_system", viewBoundFlag(kUseSystemAccentColor, false, d), d);
    swatches_ = MainWindowControls::accentSwatches(d);
    look->addRow(swatches_);
    look->addRow(settingsText("pin_bottom_appearence_line_spacing"), MainWindowControls::spacingSlider(d));
}

} // namespace qv
