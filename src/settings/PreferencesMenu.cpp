/*
 * Draws the gear button with its menu and badge, and the legend page of the help. The menu's
 * content comes from two functions held for the whole program, an entries provider and an opener
 * for the update page, which are set through static methods and shared by all gear buttons. The
 * menu is rebuilt each time it is about to open, so it shows what they give at that moment. The
 * updater's state decides whether the badge is painted and, together with the opener, whether the
 * update entry leads the menu.
 */
#include "settings/PreferencesMenu.h"

#include "foundation/Localization.h"
#include "foundation/NamedColors.h"
#include "updater/AppUpdater.h"
#include "viewkit/MenuRowAction.h"
#include "viewkit/PlainLabel.h"
#include "viewkit/SymbolIcons.h"
#include "viewkit/ViewEnvironment.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>

namespace qv {

namespace {

// Created on first use, so the provider can be set before or after a button exists. Until then it
// is empty, and entries() tests for that.
PreferencesMenu::EntriesProvider &provider()
{
    static PreferencesMenu::EntriesProvider p;
    return p;
}

std::function<void()> &updateOpener()
{
    static std::function<void()> f;
    return f;
}

// The update entry: an orange dot of 12 points, the title and the orange paper plane,
// 2 points apart, in a row of the menu.
QAction *updateAction(const QString &title, QMenu *menu)
{
    return new MenuRowAction(title, [title](QWidget *parent) {
        const QColor orange(255, 149, 0);
        auto *row = new QWidget(parent);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        const qreal dpr = row->devicePixelRatioF();
        // The pixmap is sized in device pixels and then given the ratio, so the painting below
        // works in points: at a ratio of 2 it has 24 by 24 pixels, and the circle is still drawn
        // as 12 by 12.
        QPixmap dot(QSize(12, 12) * dpr);
        dot.setDevicePixelRatio(dpr);
        dot.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label, as a
            // pixmap should not be copied while it is being painted on.
            QPainter p(&dot);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(orange);
            p.drawEllipse(QRectF(0, 0, 12, 12));
        }
        auto *dotLabel = new QLabel(row);
        dotLabel->setObjectName(QStringLiteral("updateDot"));
        dotLabel->setPixmap(dot);
        h->addWidget(dotLabel);
        auto *text = new QLabel(title, row);
        text->setTextFormat(Qt::PlainText);
        h->addWidget(text);
        auto *plane = new QLabel(row);
        plane->setObjectName(QStringLiteral("updateSymbol"));
        plane->setPixmap(SymbolIcons::tinted(QStringLiteral("paperplane.fill"), QSize(12, 12), orange, dpr));
        h->addWidget(plane);
        h->addStretch();
        return row;
    }, menu);
}

} // namespace

void PreferencesMenu::setEntriesProvider(EntriesProvider p)
{
    provider() = std::move(p);
}

void PreferencesMenu::setUpdatePageOpener(std::function<void()> open)
{
    updateOpener() = std::move(open);
}

PreferencesMenu::PreferencesMenu(AppUpdater *updater, QWidget *parent) : QToolButton(parent), updater_(updater)
{
    setObjectName(QStringLiteral("gear"));
    setIcon(SymbolIcons::icon(QStringLiteral("gear")));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(this);
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &PreferencesMenu::rebuild);
    // A change of the updater's state only repaints the button, for the badge. The menu picks it
    // up the next time it opens.
    if (updater_)
        connect(updater_, &AppUpdater::stateChanged, this, qOverload<>(&QWidget::update));
}

bool PreferencesMenu::showsBadge() const
{
    return updater_ && updater_->badgeVisible();
}

// Collects the update entry and the provider's entries, then tidies the separators, so a provider
// may put them anywhere. For example, separator, A, separator, separator, B, separator becomes A,
// separator, B.
QList<GearEntry> PreferencesMenu::entries() const
{
    QList<GearEntry> raw;
    // Both are needed: without an opener the entry would have nothing to do, so only the badge
    // shows.
    if (showsBadge() && updateOpener()) {
        GearEntry update;
        update.title = Localization::localized(QStringLiteral("settings_appupdates"));
        update.action = updateOpener();
        update.update = true;
        // This separator divides the update entry from the provider's. If the provider adds
        // nothing, it ends up last and is removed below.
        raw << update << GearEntry{true, {}, {}, {}, true, {}};
    }
    if (provider())
        raw << provider()();
    QList<GearEntry> out;
    for (const GearEntry &e : raw) {
        if (e.separator && (out.isEmpty() || out.last().separator))
            continue;
        out << e;
    }
    while (!out.isEmpty() && out.last().separator)
        out.removeLast();
    return out;
}

void PreferencesMenu::rebuild()
{
    // Clearing also deletes the actions the menu owns, including the update row's, which has the
    // menu as its parent.
    menu_->clear();
    for (const GearEntry &e : entries()) {
        if (e.separator) {
            menu_->addSeparator();
            continue;
        }
        // addAction(title) creates the action and inserts it, while updateAction only creates it
        // with the menu as parent, so that one is inserted in a second step.
        QAction *a = e.update ? updateAction(e.title, menu_) : menu_->addAction(e.title);
        if (e.update)
            menu_->addAction(a);
        a->setToolTip(e.toolTip);
        a->setShortcut(e.shortcut);
        // The shortcut is shown beside the entry but works only while the menu itself has the
        // focus, so it does not compete with the same keys elsewhere in the window.
        a->setShortcutContext(Qt::WidgetShortcut);
        a->setEnabled(e.enabled);
        // The function is copied, because the list from entries() is gone by the time the entry is
        // chosen.
        connect(a, &QAction::triggered, this, [action = e.action] {
            // Once the menu has closed and focus has settled.
            if (action)
                QTimer::singleShot(50, [action] { action(); });
        });
    }
    menu_->setToolTipsVisible(true);
}

void PreferencesMenu::paintEvent(QPaintEvent *)
{
    {
        // The gear alone, without the menu's arrow. (A style sheet hiding the arrow would
        // also fix the button's colours at the scheme it was made in.)
        QStylePainter sp(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        opt.features &= ~QStyleOptionToolButton::HasMenu;
        sp.drawComplexControl(QStyle::CC_ToolButton, opt);
    }
    if (!showsBadge())
        return;
    // A second painter may start on this widget only because the style painter above ended with
    // its scope.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 59, 48));
    // On a button 30 points wide, the dot spans 22 to 27 across, leaving 3 points to the right
    // edge and 2 to the top.
    p.drawEllipse(QRectF(width() - 8, 2, 5, 5));
}

// Lays out two columns: the items as they are given, and the actions as localization keys that are
// translated here.
HelpPage::HelpPage(const QStringList &items, const QStringList &actions, QWidget *parent) : QWidget(parent)
{
    // The legend padded on every side, its surface filling the whole page: the page is
    // as large as its rows need and no larger, so a popover sized to it shows every row.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    grid->setHorizontalSpacing(kColumnSpacing);
    grid->setVerticalSpacing(0);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // The shorter list sets the number of rows, so at() stays in range: 5 items and 4 actions give
    // 4 rows.
    const qsizetype rows = std::min(items.size(), actions.size());
    for (int r = 0; r < rows; ++r) {
        grid->setRowMinimumHeight(r, kRowHeight);
        auto *key = new PlainLabel(items.at(r), this);
        key->setMaximumHeight(kRowHeight);
        grid->addWidget(key, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto *what = new QLabel(Localization::localized(actions.at(r)), this);
        what->setTextFormat(Qt::PlainText);
        what->setFixedHeight(kRowHeight);
        what->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(what, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
        rows_ << std::make_pair(static_cast<QWidget *>(key), static_cast<QWidget *>(what));
    }
}

void HelpPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour is looked up at each paint, so a repaint after a change between light and dark
    // uses the right surface.
    p.fillRect(rect(), NamedColors::onSurfaceBackground(ViewEnvironment::isDark(this)));
}

} // namespace qv
