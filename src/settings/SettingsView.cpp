/*
 * Builds the root of the settings window and keeps it in step with the page history. Control runs
 * in a circle: a row the user selects is pushed to the NavigationContext, its changed signal calls
 * showCurrent, and that updates the title, the selected row, the toolbar and the page widget. The
 * syncing_ flag breaks the circle when the code itself moves the selection. A change in the
 * registry rebuilds both the sidebar and the page, a change in the updater only the sidebar.
 */
#include "settings/SettingsView.h"

#include "foundation/Localization.h"
#include "foundation/Trace.h"
#include "updater/AppUpdater.h"
#include "viewkit/AppearanceFollower.h"
#include "viewkit/DerivedPalette.h"
#include "viewkit/IconTile.h"
#include "viewkit/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {

using P = SettingsViewKeys::Page;
// Marks the gap rows between sections. Page values start at 0, so a gap never matches a page when
// rows are searched by their stored number.
constexpr int kNotAPage = -1;

// The red badge of the update row, always reading "1".
class Badge : public QWidget {
public:
    explicit Badge(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 59, 48));
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        QFont f = font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("1"));
    }
};

// The list of pages with room above its first row and below its last, in the list's
// own colour.
class SidebarList : public QListWidget {
public:
    explicit SidebarList(QWidget *parent) : QListWidget(parent) { setViewportMargins(0, 12, 0, 12); }
};

// The widget is made without a parent; setItemWidget hands it to the list.
QWidget *rowLabel(const SettingsViewKeys &key)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(6, 0, 6, 0);
    h->setSpacing(6);
    if (key.page() == P::appUpdates) {
        h->addWidget(new QLabel(key.title()));
        h->addWidget(new Badge);
    } else {
        h->addWidget(new IconTile(key.icon(), key.color()));
        h->addWidget(new QLabel(key.title()));
    }
    h->addStretch(1);
    // Clicks must fall through to the list beneath, or a row could not be selected by clicking on
    // its label.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

QToolButton *toolButton(const char *symbol, const char *name)
{
    auto *b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(SymbolIcons::icon(QString::fromLatin1(symbol)));
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    return b;
}

} // namespace

QList<QList<SettingsViewKeys::Page>> SettingsView::sidebarSections()
{
    return {{P::appUpdates},
            {P::general, P::permissions, P::shortcuts},
            {P::quickMenu, P::mainWindow, P::pasteStack},
            {P::pasteFormat, P::lists, P::ocr},
            {P::ignore, P::storage, P::backup},
            {P::about}};
}

// These are the same four pages for which tutorialKey and previewWindow return something. The
// three must change together, because updateToolbar asks this one before it shows either button.
bool SettingsView::hasHelpAndPreview(SettingsViewKeys::Page page)
{
    return page == P::quickMenu || page == P::mainWindow || page == P::pasteStack || page == P::pasteFormat;
}

QString SettingsView::tutorialKey(SettingsViewKeys::Page page)
{
    switch (page) {
    case P::quickMenu: return QStringLiteral("quick_menu");
    case P::pasteFormat: return QStringLiteral("quick_paste_format");
    case P::mainWindow: return QStringLiteral("main_window");
    case P::pasteStack: return QStringLiteral("paste_stack");
    default: return {};
    }
}

QString SettingsView::previewWindow(SettingsViewKeys::Page page)
{
    // The window identifiers of the program's window manager.
    switch (page) {
    case P::quickMenu: return QStringLiteral("quickMenu");
    case P::mainWindow:
    case P::pasteFormat: return QStringLiteral("pinnedWindow");
    case P::pasteStack: return QStringLiteral("copyStack");
    default: return {};
    }
}

// The services, the history and the registry are kept as references, so they must outlive the
// view.
SettingsView::SettingsView(const SettingsServices &services, NavigationContext &navigation, SettingsPages &pages, QWidget *parent)
    : QWidget(parent), services_(services), navigation_(navigation), pages_(pages)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    sidebar_ = new SidebarList(this);
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFixedWidth(sidebarWidth);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setSpacing(0);
    // The shade is worked out again when the scheme changes (a style sheet would fix the
    // list's and its rows' colours at the scheme they were made in).
    DerivedPalette::follow(sidebar_, [](const QPalette &from, QPalette &own) {
        // darker() divides the brightness by the factor over 100: a light window grey of 240
        // becomes about 230 with 104. A dark scheme gets the stronger 115.
        const QColor shade = from.color(QPalette::Window).darker(AppearanceFollower::isDark(from) ? 115 : 104);
        own.setColor(QPalette::Base, shade);
        own.setColor(QPalette::Window, shade);
    });
    // The strips that the viewport margins leave above and below the rows belong to the list
    // widget itself, so it has to fill them with the Window shade set above.
    sidebar_->setAutoFillBackground(true);
    h->addWidget(sidebar_);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    DerivedPalette::dimText(line, 0.15);
    h->addWidget(line);

    auto *right = new QWidget(this);
    auto *v = new QVBoxLayout(right);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(2);
    back_ = toolButton("chevron.backward", "back");
    forward_ = toolButton("chevron.right", "forward");
    // The buttons touch only the history; the page follows through its changed signal, just as it
    // does for a sidebar row.
    connect(back_, &QToolButton::clicked, &navigation_, &NavigationContext::goBack);
    connect(forward_, &QToolButton::clicked, &navigation_, &NavigationContext::goForward);
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addSpacing(8);
    title_ = new QLabel(right);
    title_->setObjectName(QStringLiteral("title"));
    QFont tf = title_->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.15);
    title_->setFont(tf);
    bar->addWidget(title_, 1);
    help_ = toolButton("questionmark.circle.fill", "help");
    help_->setToolTip(Localization::localized(QStringLiteral("settings_help")));
    preview_ = toolButton("eye.fill", "preview");
    preview_->setToolTip(Localization::localized(QStringLiteral("settings_preview")));
    connect(help_, &QToolButton::clicked, this, [this] {
        // The page is looked up at the moment of the click, so one connection serves whatever page
        // the route names by then.
        const QString key = tutorialKey(navigation_.currentRouter().page());
        if (services_.showTutorial && !key.isEmpty())
            services_.showTutorial(key);
    });
    connect(preview_, &QToolButton::clicked, this, [this] {
        const QString id = previewWindow(navigation_.currentRouter().page());
        if (services_.openWindow && !id.isEmpty())
            services_.openWindow(id);
    });
    bar->addWidget(help_);
    bar->addWidget(preview_);
    // The buttons were made without a parent; joining the layout of the right-hand widget gives
    // them one.
    v->addLayout(bar);
    auto *rule = new QFrame(right);
    rule->setFrameShape(QFrame::HLine);
    DerivedPalette::dimText(rule, 0.15);
    v->addWidget(rule);
    detail_ = new QVBoxLayout;
    detail_->setContentsMargins(0, 0, 0, 0);
    v->addLayout(detail_, 1);
    h->addWidget(right, 1);

    // A row the user picks (a click, or the keys moving to it) is selected: that is the
    // way to its page. The current row alone is no choice: while a page without a row is
    // shown (a link to it) the list has none, and the list's first focus, which comes when
    // the window does, makes its first row current without selecting it.
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        // Selection changes made by rebuildSidebar and syncSelection are not choices of the user
        // and must not add to the history.
        if (syncing_)
            return;
        if (const std::optional<P> page = selectedSidebarPage())
            navigation_.push(SettingsViewKeys(*page));
    });
    connect(&navigation_, &NavigationContext::changed, this, [this] { showCurrent(); });
    // The page is rebuilt even if its key stays the same, because its factory may have been
    // replaced or removed.
    connect(&pages_, &SettingsPages::pagesChanged, this, [this] {
        rebuildSidebar();
        showCurrent(true);
    });
    if (services_.updater)
        connect(services_.updater, &AppUpdater::stateChanged, this, [this] { rebuildSidebar(); });

    // This comes last, since both calls use the widgets made above. The second one builds the
    // first page.
    rebuildSidebar();
    showCurrent(true);
}

SettingsView::~SettingsView() = default;

bool SettingsView::hasUpdateRow() const
{
    return services_.updater && services_.updater->stateKind() != AppUpdater::StateKind::none
        && pages_.contains(P::appUpdates);
}

// Applies the same filter as rebuildSidebar, so the two must change together for this list to
// match the rows on screen.
QList<SettingsViewKeys::Page> SettingsView::sidebarPages() const
{
    QList<P> out;
    for (const QList<P> &section : sidebarSections())
        for (P page : section)
            if (page == P::appUpdates ? hasUpdateRow() : pages_.contains(page))
                out << page;
    return out;
}

// Sections with nothing to show are skipped, and a gap goes before each shown section but the
// first. With just the nine standard pages and no update row, five sections remain, which makes
// nine page rows and four gaps.
void SettingsView::rebuildSidebar()
{
    syncing_ = true;
    sidebar_->clear();
    bool first = true;
    for (const QList<P> &section : sidebarSections()) {
        QList<P> shown;
        for (P page : section)
            if (page == P::appUpdates ? hasUpdateRow() : pages_.contains(page))
                shown << page;
        if (shown.isEmpty())
            continue;
        if (!first) {
            auto *gap = new QListWidgetItem(sidebar_);
            // Without flags the gap can be neither selected nor enabled, so clicks and keys do not
            // choose it.
            gap->setFlags(Qt::NoItemFlags);
            gap->setData(Qt::UserRole, kNotAPage);
            gap->setSizeHint(QSize(sidebarWidth, 10));
        }
        first = false;
        for (P page : shown) {
            auto *item = new QListWidgetItem(sidebar_);
            item->setData(Qt::UserRole, int(page));
            item->setSizeHint(QSize(sidebarWidth - 8, 28));
            sidebar_->setItemWidget(item, rowLabel(SettingsViewKeys(page)));
        }
    }
    // syncing_ is a plain flag, not a counter: syncSelection raises it again and leaves it false,
    // so that call has to follow the rebuilding rather than sit inside it.
    syncing_ = false;
    syncSelection();
}

std::optional<SettingsViewKeys::Page> SettingsView::selectedSidebarPage() const
{
    const QListWidgetItem *item = sidebar_->currentItem();
    // The current item alone is not enough, because the list can make a row current on focus
    // without selecting it.
    if (!item || !item->isSelected())
        return std::nullopt;
    const int page = item->data(Qt::UserRole).toInt();
    return page == kNotAPage ? std::nullopt : std::optional<P>(P(page));
}

// Selects the row of the history's current page. If the flag were not raised here, going back
// would select the earlier page's row, and the selection handler would push that page as a new
// step.
void SettingsView::syncSelection()
{
    syncing_ = true;
    const P current = navigation_.currentRouter().page();
    QListWidgetItem *match = nullptr;
    for (int i = 0; i < sidebar_->count(); ++i)
        if (sidebar_->item(i)->data(Qt::UserRole).toInt() == int(current))
            match = sidebar_->item(i);
    if (match) {
        sidebar_->setCurrentItem(match);
    } else {
        // A page without a row must leave no highlight behind, so both the current item and the
        // selection are dropped.
        sidebar_->setCurrentItem(nullptr);
        sidebar_->clearSelection();
    }
    syncing_ = false;
}

// Leaves syncing_ alone on purpose: the selection handler then runs and pushes the page. A page
// without a row changes nothing, and a row that is already selected gives no signal and so no
// push.
void SettingsView::select(SettingsViewKeys::Page page)
{
    for (int i = 0; i < sidebar_->count(); ++i)
        if (sidebar_->item(i)->data(Qt::UserRole).toInt() == int(page))
            sidebar_->setCurrentItem(sidebar_->item(i));
}

QString SettingsView::title() const
{
    return title_->text();
}

// The title, the row and the toolbar are refreshed on every call, even when the page widget stays.
// For a route to pasteStack while it is unregistered, the title names that page, but wanted
// becomes general.
void SettingsView::showCurrent(bool force)
{
    const SettingsViewKeys route = navigation_.currentRouter();
    title_->setText(route.title());
    syncSelection();
    updateToolbar();
    // A route to a page nobody registered shows the general page under its title.
    const P wanted = pages_.contains(route.page()) ? route.page() : P::general;
    // Lists opened with new parameters keeps its widget, since only the page key is compared.
    // page_ is a QPointer, so a widget destroyed elsewhere reads as null and is built anew.
    if (!force && page_ && shownPage_ == wanted)
        return;
    if (page_) {
        detail_->removeWidget(page_);
        // The old page dies at once, and page_ turns null with it.
        delete page_.data();
    }
    // The push is queued because it can delete the very page that asked for it, while that page's
    // code is still running. The lambda copies the key and uses the history as context, so the
    // call is dropped if the history is gone. The host itself is a local, so a factory must not
    // keep a reference to it.
    const SettingsPageHost host{services_, navigation_, [nav = &navigation_](const SettingsViewKeys &k) {
                                    QMetaObject::invokeMethod(nav, [nav, k] { nav->push(k); }, Qt::QueuedConnection);
                                }};
    std::unique_ptr<QWidget> made = pages_.make(SettingsViewKeys(wanted), host);
    // Reached when even the general page has no usable factory. An empty widget keeps page_ set
    // for the code below.
    if (!made)
        made = std::make_unique<QWidget>();
    page_ = made.release();
    // The view becomes the owner here. setParent also hides the widget, hence the show() below.
    page_->setParent(this);
    detail_->addWidget(page_);
    page_->show();
    shownPage_ = wanted;
    printTrace(QStringLiteral("[Settings] page ") + SettingsViewKeys(wanted).pageKey());
}

// Goes by the route's page, as the click handlers do, and not by shownPage_, which may be the
// general page standing in. Each button also needs its service hooks; the && order keeps an unset
// hasWindow from being called.
void SettingsView::updateToolbar()
{
    back_->setEnabled(navigation_.canGoBack());
    forward_->setEnabled(navigation_.canGoForward());
    const P page = navigation_.currentRouter().page();
    const bool helpPage = hasHelpAndPreview(page);
    help_->setVisible(helpPage && services_.showTutorial);
    preview_->setVisible(helpPage && services_.hasWindow && services_.openWindow && services_.hasWindow(previewWindow(page)));
}

} // namespace qv
