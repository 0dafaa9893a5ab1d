/*
 * Builds the widget of output-format controls and the tool button that shows it in a popover. Each
 * control is tied to one formatter flag by name: toggling it writes the flag through
 * OutputFormatterUtils, and the change signal of UserDefaults brings the stored value back to the
 * control. Two copies of the widget therefore agree without knowing of each other. The button
 * follows the set of enabled formatters for its tint and makes a new options widget each time it
 * opens the popover.
 */
#include "quickmenu/OutputFormatPreference.h"

#include "capture/OutputFormatterUtils.h"
#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "foundation/UserDefaults.h"
#include "viewkit/AppearanceFollower.h"
#include "viewkit/Popover.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/TextStyles.h"
#include "viewkit/Tip.h"
#include "viewkit/UnPresentTip.h"

#include <QPointer>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

using F = OutputFormatterUtils;

QString localizedText(const char *key)
{
    return Localization::localized(QString::fromLatin1(key));
}

} // namespace

// --- the options ---

OutputFormatPreference::OutputFormatPreference(bool showDesc, QWidget *parent) : QWidget(parent), showDesc_(showDesc)
{
    auto *layout = new QVBoxLayout(this);
    if (showDesc_) {
        auto *title = new QLabel(localizedText("output_format_desc"), this);
        title->setFont(TextStyles::headline());
        title->setWordWrap(true);
        title->setMaximumWidth(300);
        layout->addWidget(title);
    }
    addToggle(layout, QStringLiteral("pin_context_paste_as_plain"), QLatin1String(F::kPlainMode));
    addToggle(layout, QStringLiteral("preview"), QLatin1String(F::kOutputPreview));

    // The frame only groups the boxes. A QCheckBox is not exclusive by default, so ticking one
    // here does not untick another.
    auto *cases = new QGroupBox(this);
    auto *casesLayout = new QVBoxLayout(cases);
    addCheckBox(casesLayout, QStringLiteral("make_lower_case"), QLatin1String(F::kLowerCase));
    addCheckBox(casesLayout, QStringLiteral("make_upper_case"), QLatin1String(F::kUpperCase));
    addCheckBox(casesLayout, QStringLiteral("capitalize_words"), QLatin1String(F::kCapitalizeWords));
    addCheckBox(casesLayout, QStringLiteral("make_title_case"), QLatin1String(F::kTitleCase));
    addCheckBox(casesLayout, QStringLiteral("make_sentence_case"), QLatin1String(F::kSentenceCase));
    layout->addWidget(cases);

    auto *spaces = new QGroupBox(this);
    auto *spacesLayout = new QVBoxLayout(spaces);
    addCheckBox(spacesLayout, QStringLiteral("strip_all_whitespaces"), QLatin1String(F::kStripAllWhiteSpaces));
    addCheckBox(spacesLayout, QStringLiteral("remove_extra_spaces"), QLatin1String(F::kRemoveExtraSpaces));
    layout->addWidget(spaces);

    // Written anywhere (the other place these options are shown, a menu, a script):
    // shown here at once.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &OutputFormatPreference::refresh);
}

QAbstractButton *OutputFormatPreference::addToggle(QBoxLayout *layout, const QString &titleKey, const QString &name)
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(Localization::localized(titleKey), this));
    row->addStretch(1);
    auto *button = new QPushButton(this);
    button->setCheckable(true);
    // As narrow as its longer word: the options also live in a small popover.
    const QFontMetrics fm(button->font());
    const int textWidth = std::max(fm.horizontalAdvance(localizedText("on")), fm.horizontalAdvance(localizedText("off")));
    // Fixed, so that the button keeps its size when the text flips between on and off. With a
    // longer word of 24 pixels and an average character of 7, the width is 24 + 14 + 8 = 46.
    button->setFixedWidth(textWidth + 2 * fm.averageCharWidth() + 8);
    row->addWidget(button);
    layout->addLayout(row);
    bind(button, name);
    return button;
}

QAbstractButton *OutputFormatPreference::addCheckBox(QBoxLayout *layout, const QString &titleKey, const QString &name)
{
    auto *box = new QCheckBox(Localization::localized(titleKey), this);
    layout->addWidget(box);
    bind(box, name);
    return box;
}

// The control must be in the map before refresh() runs, since refresh() finds it there by name.
// That first call gives the control its stored state, and a push button its first text.
void OutputFormatPreference::bind(QAbstractButton *button, const QString &name)
{
    controls_.insert(name, button);
    refresh(name);
    connect(button, &QAbstractButton::toggled, this, [name](bool on) { OutputFormatterUtils::setFlag(name, on); });
}

// Runs for the change of any setting, so a name without a control here is normal and ignored.
void OutputFormatPreference::refresh(const QString &name)
{
    QAbstractButton *button = controls_.value(name);
    if (!button)
        return;
    const bool on = OutputFormatterUtils::flag(name);
    // setChecked() would emit toggled, and the handler from bind() would write the flag again
    // while its change is still being reported.
    const QSignalBlocker block(button);
    button->setChecked(on);
    // The text is set nowhere else: after a click it follows once the written flag comes back as a
    // change.
    if (qobject_cast<QPushButton *>(button))
        button->setText(on ? localizedText("on") : localizedText("off"));
}

// --- the brush ---

FormatBrushButton::FormatBrushButton(QWidget *parent) : FormatBrushButton(OutputFormatterUtils::shared(), parent) {}

// The formatters are kept by reference and must outlive the button.
FormatBrushButton::FormatBrushButton(OutputFormatterUtils &formatters, QWidget *parent)
    : QToolButton(parent)
    , formatters_(formatters)
{
    setAutoRaise(true);
    // A click on the brush leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    const int side = QFontMetrics(TextStyles::subheadline()).height();
    setIconSize(QSize(side, side));
    updateIcon();
    connect(&formatters_, &OutputFormatterUtils::enabledFormattersChanged, this, &FormatBrushButton::updateIcon);
    connect(this, &QToolButton::clicked, this, [this] { setOutputPreferencePresent(!isOutputPreferencePresent()); });
    new UnPresentTip(this, QStringLiteral("tip_format_brush"), Edge::top);
    helpTip_ = new Tip(this, QStringLiteral("tip_format_brush"), Edge::trailing, true);
}

FormatBrushButton::~FormatBrushButton() = default;

// The colour is handed over as a function, which may be called after the button is gone; the
// QPointer then yields an invalid colour instead of a dangling access. The highlight is captured
// by value, so a new icon is needed whenever the set of enabled formatters changes.
void FormatBrushButton::updateIcon()
{
    highlighted_ = !formatters_.enabledFormatters().isEmpty();
    setIcon(SymbolIcons::tintedIcon(QStringLiteral("paintbrush"), [w = QPointer<QWidget>(this), on = highlighted_] {
        return on ? QColor(0x00, 0x7A, 0xFF) : w ? w->palette().color(QPalette::ButtonText) : QColor();
    }));
}

bool FormatBrushButton::isOutputPreferencePresent() const
{
    return popover_ && popover_->isVisible();
}

// Asking for the state already present does nothing. Opening is reported at the end of this
// method, closing through Popover::closed, so a popover that closes by itself is reported too.
void FormatBrushButton::setOutputPreferencePresent(bool present)
{
    if (present == isOutputPreferencePresent())
        return;
    if (!present) {
        // The popover exists here: the check above lets a request to close through only while it
        // is visible.
        popover_->close();
        return;
    }
    // Made on the first opening and then reused, so the closed signal is connected once per
    // popover.
    if (!popover_) {
        popover_ = new Popover(Popover::Behavior::transient, this);
        connect(popover_, &Popover::closed, this, [this] { emit outputPreferencePresentChanged(false); });
    }
    // Set at each opening, since the palette may have turned dark or light since the last one.
    popover_->setBackgroundColor(NamedColors::background(AppearanceFollower::isDark(palette())));
    auto options = std::make_unique<OutputFormatPreference>(false);
    // 200 wide unless the texts of the current language need more.
    options->setFixedWidth(std::max(kPopoverWidth, options->sizeHint().width()));
    popover_->setContent(std::move(options));
    popover_->showRelativeTo(this, Edge::top);
    emit outputPreferencePresentChanged(true);
}

void FormatBrushButton::setHelpShown(bool shown)
{
    helpTip_->setPresent(shown);
}

} // namespace qv
