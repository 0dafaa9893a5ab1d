/*
 * Builds two views of the quick menu's settings: a full page that scrolls, and a compact popover
 * that repeats part of it. Both make their controls with the same small helpers, which bind a
 * control to a setting, so an edit goes straight to UserDefaults and comes back to every control
 * that follows the same name. The page also follows the popup position to show or hide its
 * fallback picker, and the popover follows two option switches to call its hooks. Neither view
 * keeps a copy of a value.
 */
#include "settings/QuickMenuSettings.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/SettingsLimits.h"
#include "settings/OCRSettings.h"
#include "settings/SettingsBinding.h"
#include "settings/SettingsForm.h"
#include "viewkit/TextStyles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qv {

namespace {

// The box has no parent yet; the row or layout it is put in takes it over. Binding fills it and
// selects the stored value, so the caller only has to place it.
QComboBox *picker(const QString &objectName, const QList<QPair<QString, QVariant>> &entries, const Bound<QVariant> &b,
                  UserDefaults &d)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    bindCombo(box, entries, b, d);
    return box;
}

// False comes first in the list. For quickMenuAlwaysExpand, false carries the text of
// quickmenu_appr_always_expand_5 and true that of quickmenu_appr_always_expand_10.
QList<QPair<QString, QVariant>> flagEntries(const char *falseKey, const char *trueKey)
{
    return {{settingsText(falseKey), false}, {settingsText(trueKey), true}};
}

// What choosing an item does: pasting it comes first, copying it only second.
QList<QPair<QString, QVariant>> defaultActionEntries()
{
    return {{settingsText("quickmenu_general_default_action_auto_paste"), true},
            {settingsText("quickmenu_general_default_action_copy"), false}};
}

QList<QPair<QString, QVariant>> lineEntries()
{
    QList<QPair<QString, QVariant>> out;
    // Only the labels are text, the values stay qint64: choosing "3" writes the number 3. A stored
    // 7 matches no entry, so the picker shows no selection and the 7 stays until the user chooses.
    for (qint64 n = 1; n <= 4; ++n)
        out.append({QString::number(n), n});
    return out;
}

QSlider *spacingSlider(const Bound<double> &b, UserDefaults &d, int from, int to)
{
    auto *s = new QSlider(Qt::Horizontal);
    s->setObjectName(b.name);
    // The range has to be set before the binding. Set afterwards, it could move the value with
    // signals live, and merely building the view would write a setting. A stored 9.4 rounds to 9
    // and shows at the end of a 1 to 8 slider, while 9.4 stays stored.
    s->setRange(from, to);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setTickPosition(QSlider::TicksBelow);
    s->setMinimumWidth(200);
    // With a step of 1.0 the position is the value itself: 6.0 sits at position 6.
    bindSlider(s, 1.0, b, d);
    return s;
}

QSpinBox *delayField(const Bound<qint64> &b, UserDefaults &d, qint64 min, qint64 max, int step)
{
    auto *spin = new QSpinBox;
    spin->setObjectName(b.name);
    // Also set before the binding, which clamps the stored value to the field's limits; with Qt's
    // default range of 0 to 99 a delay of 500 would show as 99. The step only governs the arrows,
    // so a typed value between two steps is accepted.
    spin->setRange(int(min), int(max));
    spin->setSingleStep(step);
    spin->setSuffix(QStringLiteral(" ms"));
    bindSpin(spin, b, d);
    return spin;
}

// Bound by name, with the default 6.0 given at each use. The page and the popover must pass the
// same number, or they would show different spacings while nothing is stored.
const QString kQuickMenuSpacing = QStringLiteral("quickmenu_spacing");

} // namespace

// The first text of a pair is what gets stored, so renaming one leaves settings already saved
// without a matching entry. "auto" is also tested by name in the constructor and in
// updateFallback().
QList<QPair<QString, QString>> QuickMenuSettings::popupPositions()
{
    return {{QStringLiteral("auto"), QStringLiteral("text_cursor")},
            {QStringLiteral("cursor"), QStringLiteral("mouse_cursor")},
            {QStringLiteral("window"), QStringLiteral("window_center")},
            {QStringLiteral("center"), QStringLiteral("screen_center")}};
}

QuickMenuSettings::QuickMenuSettings(const SettingsPageHost &host, QWidget *parent)
    : QWidget(parent), defaults_(host.services.userDefaults())
{
    // The page holds this object by reference, and its bindings do too, so it must outlive the
    // page.
    UserDefaults &d = defaults_;
    SettingsForm *form = addScrollingForm(this);

    // 1. Where the popup opens.
    FormSection *general = form->addSection(settingsText("preferences_general"));
    QList<QPair<QString, QVariant>> positions, fallbacks;
    for (const auto &[value, key] : popupPositions()) {
        positions.append({Localization::localized(key), value});
        // The fallback stands in for "auto" and so cannot be "auto" itself: of the four
        // placements, cursor, window and center remain.
        if (value != QLatin1String("auto"))
            fallbacks.append({Localization::localized(key), value});
    }
    popupAt_ = picker(QStringLiteral("popupPosition"), positions, asVariant(bound(Defaults::popupPosition, d)), d);
    general->addRow(settingsText("popup_at"), popupAt_);
    fallback_ = new QWidget;
    auto *fv = new QVBoxLayout(fallback_);
    fv->setContentsMargins(0, 0, 0, 0);
    auto *fh = new QHBoxLayout;
    fh->addWidget(new QLabel(settingsText("popup_at_fallback_title")), 1);
    fh->addWidget(picker(QStringLiteral("textFallbackPosition"), fallbacks, asVariant(bound(Defaults::textFallbackPosition, d)), d));
    // The inner layout has no widget until it joins fv; here its label and picker become children
    // of fallback_, so hiding fallback_ hides them as well.
    fv->addLayout(fh);
    QLabel *note = secondaryLabel(settingsText("popup_at_fallback"));
    note->setFont(TextStyles::footnote());
    fv->addWidget(note);
    general->addRow(fallback_);
    // Following the stored setting rather than the picker also catches a change written elsewhere.
    // The direct call below sets the first state, as no notice comes for a value that is already
    // there. Both come after addRow, since showing fallback_ without a parent would open it as a
    // window of its own.
    followSetting(d, Defaults::popupPosition.name(), this, [this] { updateFallback(); });
    updateFallback();

    // 2. The long press.
    FormSection *press = form->addSection();
    addToggle(press, "quick_menu_long_press_show_window", bound(Defaults::quickMenuLongPressShowMenu, d), d);
    longPressDelay_ = delayField(bound(Defaults::quickMenuLongPressShowMenuDelay, d), d, SettingsLimits::kLongPressDelayMinMs,
                                 SettingsLimits::kLongPressDelayMaxMs, 50);
    press->addRow(settingsText("quick_menu_long_press_show_window_delay"), longPressDelay_);

    // 3. What choosing does, and the hover preview.
    FormSection *use = form->addSection();
    use->addRow(settingsText("quickmenu_general_default_action"),
                picker(QStringLiteral("quickMenuAutoPaste"), defaultActionEntries(),
                       asVariant(bound(Defaults::quickMenuAutoPaste, d)), d));
    addToggle(use, "quickmenu_general_preview_on_hover", bound(Defaults::quickMenuPreviewOnHover, d), d);
    previewDelay_ = delayField(bound(Defaults::quickMenuPreviewOnHoverDelay, d), d, SettingsLimits::kPreviewOnHoverDelayMinMs,
                               SettingsLimits::kPreviewOnHoverDelayMaxMs, 100);
    use->addRow(settingsText("quickmenu_general_preview_on_hover_delay"), previewDelay_);

    // 4.
    addToggle(form->addSection(), "quickmenu_general_move_to_top", bound(Defaults::quickMenuMoveToTop, d), d);

    // 5. Appearance.
    FormSection *look = form->addSection(settingsText("pin_bottom_appearence"));
    look->addRow(settingsText("quickmenu_appr_always_expand"),
                 picker(QStringLiteral("quickMenuAlwaysExpand"),
                        flagEntries("quickmenu_appr_always_expand_5", "quickmenu_appr_always_expand_10"),
                        asVariant(bound(Defaults::quickMenuAlwaysExpand, d)), d));
    look->addRow(settingsText("pin_bottom_appearence_line_spacing"), spacingSlider(viewBoundReal(kQuickMenuSpacing, 6.0, d), d, 1, 8));
    look->addRow(settingsText("quickmenu_appr_max_lines"),
                 picker(QStringLiteral("quickMenuMaxLines"), lineEntries(), asVariant(bound(Defaults::quickMenuMaxLines, d)), d));

    // 6., 7.
    addToggle(form->addSection(), "quick_menu_disable_all_animations", bound(Defaults::quickMenuDisableAllAnimations, d), d);
    FormSection *shown = form->addSection();
    addToggle(shown, "quick_menu_always_show_application_icon", bound(Defaults::quickMenuAlwaysShowApplicationIcon, d), d);
    addToggle(shown, "quick_menu_always_show_lists", bound(Defaults::quickMenuAlwaysShowLists, d), d);
    addToggle(shown, "quick_menu_always_show_footer", bound(Defaults::quickMenuAlwaysShowFooter, d), d);

    // 8. The options window.
    FormSection *options = form->addSection(settingsText("quickmenu_option"));
    addToggle(options, "quickmenu_option_show_when_hover", bound(Defaults::quickMenuOptionShowWhenHovered, d), d);
    addToggle(options, "quickmenu_option_show_when_cmd_down", bound(Defaults::quickMenuOptionShowWhenCmdDown, d), d);
    addToggle(options, "quickmenu_option_show_shortcut", bound(Defaults::quickMenuOptionShowShortcut, d), d);
    // Takes up the spare height when the page is shorter than its window, so the sections stay
    // together at the top.
    form->addStretch();
}

void QuickMenuSettings::updateFallback()
{
    // Reads the stored value anew, so it can be called at any time after fallback_ exists.
    fallback_->setVisible(Defaults::popupPosition.value(defaults_) == QLatin1String("auto"));
}

QuickMenuPreferences::QuickMenuPreferences(const SettingsServices &services, Hooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks))
{
    UserDefaults &d = services.userDefaults();
    // This form is not in a scroll area, so the popover has to be tall enough for all its rows.
    auto *form = new SettingsForm(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(form);

    // The popover repeats the page's settings: the same keys with the same defaults, so
    // both show what the quick menu does.
    FormSection *general = form->addSection(settingsText("preferences_general"));
    general->addRow(settingsText("quickmenu_general_default_action"),
                    picker(QStringLiteral("quickMenuAutoPaste"), defaultActionEntries(),
                           asVariant(bound(Defaults::quickMenuAutoPaste, d)), d));
    addToggle(general, "quickmenu_general_preview_on_hover", bound(Defaults::quickMenuPreviewOnHover, d), d);

    FormSection *look = form->addSection(settingsText("pin_bottom_appearence"));
    look->addRow(settingsText("quickmenu_appr_always_expand"),
                 picker(QStringLiteral("quickMenuAlwaysExpand"),
                        flagEntries("quickmenu_appr_always_expand_5", "quickmenu_appr_always_expand_10"),
                        asVariant(bound(Defaults::quickMenuAlwaysExpand, d)), d));
    QSlider *spacing = spacingSlider(viewBoundReal(kQuickMenuSpacing, 6.0, d), d, 1, 8);
    // Lifts the 200 points the helper asks for, so the slider does not widen the narrow popover.
    spacing->setMinimumWidth(0);
    look->addRow(settingsText("pin_bottom_appearence_line_spacing"), spacing);

    FormSection *options = form->addSection(settingsText("quickmenu_option"));
    addToggle(options, "quickmenu_option_show_when_hover", bound(Defaults::quickMenuOptionShowWhenHovered, d), d);
    addToggle(options, "quickmenu_option_show_shortcut", bound(Defaults::quickMenuOptionShowShortcut, d), d);
    // Leaves a visible options window alone and otherwise asks for it through updateHover. Each
    // hook may be empty: without optionsWindowVisible the window counts as closed, and without
    // updateHover nothing happens.
    auto showAgain = [this] {
        if (hooks_.optionsWindowVisible && hooks_.optionsWindowVisible())
            return;
        if (hooks_.updateHover)
            hooks_.updateHover();
    };
    // Runs when the shortcut switch goes on and when it goes off; the new value itself is not
    // looked at.
    followSetting(d, QStringLiteral("quickMenuOptionShowShortcut"), this, showAgain);
    // Switched on, this brings the window back as above. Switched off, it closes the window only
    // if the hook reports it visible and a close hook is there. The capture of d refers to the
    // UserDefaults object itself, which must outlive the popover.
    followSetting(d, QStringLiteral("quickMenuOptionShowWhenHovered"), this, [this, showAgain, &d] {
        if (d.boolValue(QStringLiteral("quickMenuOptionShowWhenHovered"))) {
            showAgain();
        } else if (hooks_.optionsWindowVisible && hooks_.optionsWindowVisible() && hooks_.closeOptionsWindow) {
            hooks_.closeOptionsWindow();
        }
    });

    // Has to be added before the width is fixed below, as the size hint counts only the rows
    // present then. A hint of 260 gives 300, a hint of 340 gives 340.
    FormSection *ocr = form->addSection();
    ocr->addRow(new OCRPreferences(services));
    // 300 wide unless the texts of the current language need more.
    setFixedWidth(std::max(300, sizeHint().width()));
}

} // namespace qv
