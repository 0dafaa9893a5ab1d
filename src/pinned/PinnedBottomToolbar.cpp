/*
 * Builds a row of symbol buttons whose look is worked out from the view model and the user
 * defaults. A click writes a setting, calls the view model or calls a hook from the parts; it does
 * not recolour its button. The change comes back as a signal of the view model or the defaults and
 * ends in refresh(), so a change made elsewhere shows in the same way. Palette and accent events
 * lead to refresh() too.
 */
#include "pinned/PinnedBottomToolbar.h"

#include "foundation/Defaults.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "pinned/PinnedSettings.h"
#include "pinned/PinnedViewModel.h"
#include "pinned/SymbolButton.h"
#include "quickmenu/OutputFormatPreference.h"
#include "viewkit/Popover.h"
#include "viewkit/ViewEnvironment.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace qv {

namespace {
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(10);
    return line;
}
} // namespace

// The view model is kept by reference, so it must outlive the bar. The order matters: refresh()
// uses the buttons, the stretch and the opacity effect without null checks, so it is called last.
PinnedBottomToolbar::PinnedBottomToolbar(PinnedViewModel &vm, Parts parts, QWidget *parent)
    : QWidget(parent), vm_(vm), parts_(std::move(parts))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    pin_ = new SymbolButton(QStringLiteral("pin.fill"), 14, this);
    pin_->setScale(1.0, 0.8);
    pin_->setToolTip(Localization::localized(QStringLiteral("pin_bottom_pin_tooltip")));
    // The stored value is read at the click and written back inverted; the button holds no state
    // of its own that could drift from the setting.
    connect(pin_, &QAbstractButton::clicked, this,
            [this] { Defaults::pinAlwaysFront.set(vm_.defaults(), !Defaults::pinAlwaysFront.value(vm_.defaults())); });
    collapse_ = new SymbolButton(QStringLiteral("rectangle.bottomhalf.inset.filled"), 14, this);
    collapse_->setScale(0.6, 1.0);
    collapse_->setToolTip(Localization::localized(QStringLiteral("pin_bottom_collapse_or_expand_tooltip")));
    // The hook is optional, and calling an empty std::function would throw.
    connect(collapse_, &QAbstractButton::clicked, this, [this] {
        if (parts_.toggleFullMode)
            parts_.toggleFullMode();
    });
    scrollTop_ = new SymbolButton(QStringLiteral("arrow.up.to.line.compact"), 14, this);
    scrollTop_->setToolTip(Localization::localized(QStringLiteral("pin_bottom_scroll_to_top_tooltip")));
    connect(scrollTop_, &QAbstractButton::clicked, &vm_, &PinnedViewModel::scrollToTop);
    collect_ = new SymbolButton(QStringLiteral("point.bottomleft.filled.forward.to.point.topright.scurvepath"), 14, this);
    collect_->setScale(1.0, 0.8);
    collect_->setToolTip(Localization::localized(QStringLiteral("pin_bottom_auto_collect_tooltip")));
    connect(collect_, &QAbstractButton::clicked, this, [this] { vm_.setCollectToCurrentList(!vm_.collectToCurrentList()); });
    // The output formats: the quick menu's brush and its popover, its state the view model's.
    brush_ = new FormatBrushButton(this);
    // This pair of connections works in both directions: opening the popover at the brush reaches
    // the view model, and a change made in the view model reaches the brush.
    connect(brush_, &FormatBrushButton::outputPreferencePresentChanged, &vm_, &PinnedViewModel::setOutputPreferencePresent);
    connect(&vm_, &PinnedViewModel::outputPreferencePresentChanged, brush_, &FormatBrushButton::setOutputPreferencePresent);
    settings_ = new SymbolButton(QStringLiteral("switch.2"), 14, this);
    settings_->setToolTip(Localization::localized(QStringLiteral("pin_bottom_setting_tooltip")));
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        if (vm_.services().openSettings)
            vm_.services().openSettings(QStringLiteral("mainWindow"));
    });
    // Without a picker the default context menu policy stays, and a right click asks for nothing
    // here.
    if (parts_.appearancePicker) {
        settings_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(settings_, &QWidget::customContextMenuRequested, this, [this] { setAppearancePickerPresented(true); });
    }

    row->addWidget(pin_);
    row->addWidget(collapse_);
    row->addWidget(divider(this));
    row->addWidget(scrollTop_);
    row->addWidget(collect_);
    row->addWidget(divider(this));
    row->addWidget(brush_);
    row->addWidget(settings_);
    // The menu can be absent in two ways: no factory was given, or the factory returned null.
    if (parts_.preferencesMenu)
        if (std::unique_ptr<QWidget> menu = parts_.preferencesMenu())
            row->addWidget(menu.release()); // from here the toolbar's child
    // While visible, this empty widget takes the width left over and keeps the buttons at the
    // leading end; while hidden, the layout gives it no room.
    stretch_ = new QWidget(this);
    stretch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(stretch_, 1);

    // The widget owns the effect. refresh() casts graphicsEffect() to this type unchecked, so
    // another kind of effect must not replace it.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    connect(&vm_, &PinnedViewModel::windowActiveChanged, this, &PinnedBottomToolbar::refresh);
    connect(&vm_, &PinnedViewModel::scopeChanged, this, &PinnedBottomToolbar::refresh);
    connect(&vm_, &PinnedViewModel::collectToCurrentListChanged, this, &PinnedBottomToolbar::refresh);
    // These are the two settings refresh() reads from the defaults; a further one read there has
    // to be named here as well.
    connect(&vm_.defaults(), &UserDefaults::changed, this, [this](const QString &name) {
        if (name == QLatin1String("pinAlwaysFront") || name == QLatin1String(PinnedSettings::kFullMode))
            refresh();
    });
    refresh();
}

bool PinnedBottomToolbar::isAppearancePickerPresented() const
{
    return appearance_ && appearance_->isVisible();
}

void PinnedBottomToolbar::setAppearancePickerPresented(bool presented)
{
    if (!presented) {
        if (appearance_)
            appearance_->close();
        return;
    }
    // A second request while the popover shows changes nothing.
    if (isAppearancePickerPresented() || !parts_.appearancePicker)
        return;
    // The content is made before the popover, so a factory that returns null leaves no empty
    // popover behind.
    std::unique_ptr<QWidget> content = parts_.appearancePicker();
    if (!content)
        return;
    auto *popover = new Popover(Popover::Behavior::transient, this);
    // Closing deletes the popover and so clears the guarded pointer appearance_; the next showing
    // starts with new content.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setBackgroundColor(palette().color(QPalette::Window));
    popover->setContent(std::move(content));
    appearance_ = popover;
    popover->showRelativeTo(settings_, Edge::bottom);
}

bool PinnedBottomToolbar::isScopeCollectable() const
{
    return vm_.scope().kind == PinnedScope::Kind::lists && vm_.scopeList().isCollectable();
}

void PinnedBottomToolbar::refresh()
{
    const QColor accent = ViewEnvironment::accentColor(this);
    const QColor primary = ViewEnvironment::foregroundStyle(this);
    const UserDefaults &d = vm_.defaults();
    pin_->setColor(Defaults::pinAlwaysFront.value(d) ? accent : primary);
    const bool collectable = isScopeCollectable();
    // Collecting may be switched on while the scope cannot collect: the symbol is then plain,
    // disabled and at 0.5. Back on a collectable list it takes the accent again without another
    // click.
    collect_->setColor(vm_.collectToCurrentList() && collectable ? accent : primary);
    collect_->setEnabled(collectable);
    collect_->setSymbolOpacity(collectable ? 1.0 : 0.5);
    stretch_->setVisible(PinnedSettings::flag(d, PinnedSettings::kFullMode));
    // The effect covers the children too, so a collect symbol already at 0.5 ends at 0.25 in an
    // inactive window.
    static_cast<QGraphicsOpacityEffect *>(graphicsEffect())->setOpacity(vm_.isWindowActive() ? 1.0 : 0.5);
    // Showing or hiding the stretch can change the size hint, which a surrounding layout has to be
    // told.
    updateGeometry();
}

void PinnedBottomToolbar::changeEvent(QEvent *event)
{
    // A new appearance: the symbols' colours come from the palette.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

// changeEvent() gets Qt's own change events; this custom type has to be caught here, before the
// base class hands events out.
bool PinnedBottomToolbar::event(QEvent *event)
{
    // A new accent around the bar: the switched-on symbols are drawn in it.
    if (event->type() == ViewEnvironment::changeEventType())
        refresh();
    return QWidget::event(event);
}

// The corners outside the rounded path stay unpainted. In an inactive window the fill's 0.9 is
// halved by the effect to 0.45.
void PinnedBottomToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.9f);
    p.fillPath(path, fill);
    QColor rim = palette().color(QPalette::Mid);
    rim.setAlphaF(0.35f);
    p.setPen(QPen(rim, 1));
    p.drawPath(path);
}

} // namespace qv
