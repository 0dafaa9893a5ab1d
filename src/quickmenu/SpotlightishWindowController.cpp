#include "quickmenu/SpotlightishWindowController.h"

#include "capture/Clipboard.h"
#include "capture/OutputFormatterUtils.h"
#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/HotKeyName.h"
#include "foundation/Localization.h"
#include "foundation/QV.h"
#include "foundation/Trace.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "history/ItemShareable.h"
#include "history/Lists.h"
#include "platform/Accessibility.h"
#include "platform/FrontmostAppTracker.h"
#include "platform/KeyHold.h"
#include "platform/PasteFocus.h"
#include "platform/WindowSystem.h"
#include "quickmenu/EditAliasView.h"
#include "quickmenu/FormatMenuWindow.h"
#include "quickmenu/QuickMenuContextMenu.h"
#include "quickmenu/HistoryList.h"
#include "quickmenu/OutputFormatPreference.h"
#include "quickmenu/PopupKeyHandler.h"
#include "quickmenu/PopupPlacement.h"
#include "quickmenu/QuickMenu.h"
#include "quickmenu/QuickMenuOptionsWindowController.h"
#include "quickmenu/QuickMenuSearchTextField.h"
#include "quickmenu/QuickMenuViewState.h"
#include "store/CoreDataManager.h"
#include "store/GroupItem.h"
#include "store/HistoryItem.h"
#include "store/ManagedObjectContext.h"
#include "viewkit/KeyablePanel.h"
#include "viewkit/OpenMenus.h"
#include "viewkit/Popover.h"
#include "viewkit/SharingsPicker.h"
#include "viewkit/Tip.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace qv {

// ---- the open timing -----------------------------------------------------------------

OpenTiming::OpenTiming(QString reason)
    : reason_(std::move(reason))
{
    clock_.start();
}

void OpenTiming::step(const QString &name)
{
    const qint64 now = clock_.elapsed();
    steps_.append({name, now - lastMark_});
    lastMark_ = now;
}

QString OpenTiming::stepsText() const
{
    QStringList parts;
    for (const auto &[name, ms] : steps_)
        parts << QStringLiteral("%1=%2ms").arg(name).arg(ms);
    return parts.join(QLatin1Char(' '));
}

QString OpenTiming::line(const QString &reason, qint64 totalMs, const QString &steps)
{
    return QStringLiteral("quickmenu_open reason=%1 total=%2ms %3").arg(reason).arg(totalMs).arg(steps);
}

QString OpenTiming::finish(const UsageReport &report)
{
    const qint64 total = clock_.elapsed();
    const QString steps = stepsText();
    const QString text = line(reason_, total, steps);
    AULOG(info, text);
    printTrace(text);
    if (total >= kReportThresholdMs) {
        report.logLine(text);
        report.set(QStringLiteral("quickmenu_open_last_ms"), total);
        report.set(QStringLiteral("quickmenu_open_last_reason"), reason_);
        report.set(QStringLiteral("quickmenu_open_last_steps"), steps);
    }
    return text;
}

// ---- the format menu -----------------------------------------------------------------

namespace {

// Enough for every key between one reaching the window and its copy reaching the widget.
constexpr std::size_t kKeyStampsKept = 32;

// The format menu window as the view state drives it: opened for an item by identifier,
// its choice handed back as the format's name.
class FormatMenuWindowPresenter : public FormatMenuPresenter {
public:
    FormatMenuWindowPresenter(FormatMenuWindowController &menu, CoreDataManager &store)
        : menu_(menu)
        , store_(store)
    {
        menu_.onMenuClosed = [this] {
            if (onMenuClosed)
                onMenuClosed();
        };
        menu_.onItemSelected = [this](Formatter f) {
            if (onItemSelected)
                onItemSelected(Formatters::rawValue(f));
        };
    }
    ~FormatMenuWindowPresenter() override
    {
        menu_.onMenuClosed = {};
        menu_.onItemSelected = {};
    }
    bool showing() const override { return menu_.showing(); }
    void show(const ObjectId &item, const QPoint &topLeft) override
    {
        ManagedObjectContext *ctx = store_.viewContext();
        if (HistoryItem *h = ctx ? ctx->existing<HistoryItem>(item) : nullptr; h && !h->isDeleted())
            menu_.show(*h, topLeft);
    }
    void close() override { menu_.close(); }

private:
    FormatMenuWindowController &menu_;
    CoreDataManager &store_;
};

} // namespace

// ---- the controller ------------------------------------------------------------------

SpotlightishWindowController::SpotlightishWindowController(Services services, QObject *parent)
    : QObject(parent)
    , s_(std::move(services))
{
    automation_ = s_.automationTraces.value_or(UserDefaults::launchArguments().contains(QLatin1String(kAutomationArgument)));
    Scheduler &scheduler = s_.scheduler ? *s_.scheduler : s_.store.scheduler();

    if (!s_.enabledFormatters)
        s_.enabledFormatters = [] { return OutputFormatterUtils::shared().enabledFormatters(); };
    QuickMenuViewState::Services vs(s_.store);
    vs.scheduler = &scheduler;
    vs.defaults = &defaults();
    vs.report = s_.report;
    vs.enabledFormatters = s_.enabledFormatters;
    vs.displayPlugin = s_.displayPlugin;
    vs.canPreview = bool(s_.previewPane);
    vs.openSettings = s_.openSettings;
    vs.searchIndex = s_.searchIndex;
    vs.copy = [this](const QuickMenuCopy &c) { copy(c.item, c.removeFormatting, c.formats, c.moveToTop, c.paste, pasteTarget_); };
    state_ = std::make_unique<QuickMenuViewState>(vs);
    state_->onSelected = [this](const ObjectId &item) {
        // Held before the panel goes: what the user types right after the choice follows
        // the paste, and nothing typed meanwhile goes to the closing panel.
        std::shared_ptr<KeyHold> hold = holdKeysForPaste();
        closePanel();
        performSelection(item, pasteTarget_, std::move(hold));
    };
    state_->close = [this] { closePanel(); };
    // A card's menu belongs to the list it was opened on.
    connect(state_.get(), &QuickMenuViewState::currentTabChanged, this, &SpotlightishWindowController::closeMenus);
    if (automation_) {
        connect(state_.get(), &QuickMenuViewState::changed, this, [this, wasPreview = false]() mutable {
            if (std::exchange(wasPreview, state_->previewMode()) != state_->previewMode())
                automation(QStringLiteral("preview mode %1, %2 rows").arg(state_->previewMode() ? QStringLiteral("on") : QStringLiteral("off")).arg(state_->historyItems().size()));
        });
    }
    state_->onFormatterMenuClosed = [this] {
        QPointer<SpotlightishWindowController> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (!self)
                return;
            printTrace(QStringLiteral("onFormatterMenuClosed %1").arg(self->showing() ? QStringLiteral("true") : QStringLiteral("false")));
            // The format menu hands the keyboard back to the panel; without it the popup
            // cannot be used and goes.
            if (self->panel_ && self->panel_->isVisible() && !self->panel_->hasKeyboard() && self->s_.windows
                && !self->s_.windows->keyboardGrabWindow()) {
                printTrace(QStringLiteral("onFormatterMenuClosed close"));
                self->closePanel();
            }
        }, Qt::QueuedConnection);
    };
    state_->popupShowing = [this] { return showing(); };
    state_->cardScreenRect = [this](const QRect &card) -> std::optional<QRect> {
        if (!view_ || !panel_ || !panel_->isVisible())
            return std::nullopt;
        return QRect(view_->mapToGlobal(card.topLeft()), card.size());
    };
    options_ = std::make_unique<QuickMenuOptionsWindowController>(defaults());
    state_->setOptionsWindow(options_.get());
    formatMenu_ = std::make_unique<FormatMenuWindowController>(FormatMenuWindowController::Services{s_.windows, s_.mouse});
    formatPresenter_ = std::make_unique<FormatMenuWindowPresenter>(*formatMenu_, s_.store);
    state_->setFormatMenu(formatPresenter_.get());

    // The panel.
    panel_ = std::make_unique<KeyablePanel>(KeyablePanel::Services{s_.windows, s_.mouse});
    panel_->setWindowTitle(QString::fromLatin1(kWindowTitle));
    panel_->setObjectName(QStringLiteral("QuickMenuPanel"));
    auto *layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    view_ = new QuickMenu(*state_, defaults(), scheduler, panel_.get());
    layout->addWidget(view_);
    panel_->resize(QuickMenu::kWidth + 1, 150);
    // The native window and the style's polish are made now rather than on the first
    // hot key, which then only maps the window.
    panel_->createWinId();
    options_->setOpener(panel_->windowHandle());
    view_->ensurePolished();
    {
        QPointer<SpotlightishWindowController> self(this);
        scheduler.schedule(kPrepareDelay, [self] {
            if (self)
                self->prepare();
        });
    }
    connect(view_, &QuickMenu::heightChanged, this, [this](int h) { fitToContent(QuickMenu::kWidth + 1, h); });
    connect(panel_.get(), &KeyablePanel::keyboardTaken, this, &SpotlightishWindowController::installKeys);
    connect(panel_.get(), &KeyablePanel::closedByOutsideClick, this, &SpotlightishWindowController::resignKey);
    connect(panel_.get(), &KeyablePanel::keyResigned, this, &SpotlightishWindowController::resignKey);
    connect(panel_.get(), &KeyablePanel::keyboardRefused, this, &SpotlightishWindowController::keyboardRefused);
    // However the panel went (a click outside, a window of ours closing it), the popup is
    // closed with it: keys, menus, the closed signal.
    connect(panel_.get(), &KeyablePanel::hidden, this, [this] { close(true); });

    // The output formats' button and its options popover in the footer.
    auto *brush = new FormatBrushButton(OutputFormatterUtils::shared());
    view_->addFooterControl(brush, [brush] { return brush->isOutputPreferencePresent(); });
    connect(brush, &FormatBrushButton::outputPreferencePresentChanged, view_, &QuickMenu::render);
    connect(state_.get(), &QuickMenuViewState::changed, brush, [this, brush] { brush->setHelpShown(state_->showHelpSheet()); });

    // The settings button: a click opens the quick-menu page (the popup steps aside for
    // the settings window), a right click the compact preferences beside it.
    QuickMenuPreferencesButton::PaneFactory pane;
    if (s_.preferencesPane) {
        pane = [this] {
            QuickMenuPreferencesHooks hooks;
            hooks.optionsWindowVisible = [this] { return options_->isVisible(); };
            hooks.updateHover = [this] { state_->updateHover(state_->userIndex()); };
            hooks.closeOptionsWindow = [this] { options_->close(); };
            return s_.preferencesPane(hooks);
        };
    }
    preferences_ = new QuickMenuPreferencesButton(
        [this] {
            closePanel();
            if (s_.openSettings)
                s_.openSettings(QStringLiteral("quickMenu"));
        },
        std::move(pane));
    view_->addFooterControl(preferences_, [button = preferences_] { return button->isPreferencesPresent(); });
    connect(preferences_, &QuickMenuPreferencesButton::preferencesPresentChanged, view_, &QuickMenu::render);
    connect(state_.get(), &QuickMenuViewState::changed, preferences_,
            [this] { preferences_->setHelpShown(state_->showHelpSheet()); });

    // The gear menu: the tray's commands. Its menu has the keyboard while open, and the
    // panel gets it back as it goes; a chosen command opens windows or acts elsewhere, so
    // the popup goes first.
    if (s_.gearMenu)
        gear_ = s_.gearMenu().release();
    if (gear_) {
        QMenu *menu = qobject_cast<QToolButton *>(gear_) ? static_cast<QToolButton *>(gear_)->menu() : nullptr;
        view_->addFooterControl(gear_, [menu = QPointer<QMenu>(menu)] { return menu && menu->isVisible(); });
        if (menu) {
            connect(menu, &QMenu::aboutToShow, view_, &QuickMenu::render);
            connect(menu, &QMenu::aboutToHide, view_, &QuickMenu::render, Qt::QueuedConnection);
            connect(menu, &QMenu::triggered, this, [this] { closePanel(); });
        }
    }
    if (s_.helpPage)
        view_->helpFactory = s_.helpPage;
    // For scripts: where the legend, each of its parts and each tip (its window, body and
    // arrow) stand on screen.
    connect(view_, &QuickMenu::helpArranged, this, [this] {
        if (!automation_)
            return;
        const auto text = [](const QRect &r) { return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
        QStringList parts, tips;
        QString legend;
        if (Popover *help = view_->helpPopover(); help && help->isVisible() && help->content()) {
            legend = text(help->geometry());
            for (QWidget *part : help->content()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (part->isVisible())
                    parts << text(QRect(part->mapToGlobal(QPoint(0, 0)), part->size()));
        }
        for (Tip *tip : view_->shownHelpTips()) {
            const Popover::Placement p = tip->popover()->shownPlacement();
            tips << text(p.frame) + QLatin1Char('|') + text(p.body) + QLatin1Char('|') + text(p.stem);
        }
        automation(QStringLiteral("help legend=%1 parts=%2 tips=%3").arg(legend, parts.join(QLatin1Char(' ')), tips.join(QLatin1Char(' '))));
    });

    HistoryList *list = view_->historyList();
    CoreDataManager *store = &s_.store;
    list->onContextMenu = [this](const ObjectId &item, const QPoint &at) { showContextMenu(item, at); };
    if (s_.previewPane) {
        list->previewFactory = [this](const ObjectId &item) {
            // The button pastes the item the preview shows: a preview torn off outlives
            // the popup, whose highlighted card is then another one or none.
            QPointer<SpotlightishWindowController> self(this);
            return s_.previewPane(item, state_->masterAppBundleId, [self, item] {
                if (self)
                    self->pasteShownItem(item);
            });
        };
    }
    if (s_.textEditor)
        list->editorFactory = s_.textEditor;
    list->aliasFactory = [store](const ObjectId &item, std::function<void()> done) -> std::unique_ptr<QWidget> {
        return std::make_unique<EditAliasView>(*store, item, std::move(done));
    };

    keys_ = std::make_unique<PopupKeyHandler>(*state_);
    keys_->showing = [this] { return showing(); };
    keys_->optionsWindowVisible = [this] { return options_->isVisible(); };
    keys_->typeIntoSearchField = [this] { return typeIntoSearchField(); };
    keys_->openSettings = [this] {
        if (s_.openSettings)
            s_.openSettings(QString());
    };

    // Placement. The caret is read on a thread of its own while the items load here.
    if (s_.accessibility) {
        std::function<void(const QString &)> trace;
        if (automation_)
            trace = [](const QString &m) {
                std::fprintf(stderr, "QuickMenu automation cursor %s\n", m.toUtf8().constData());
                std::fflush(stderr);
            };
        caret_ = std::make_unique<CaretProbe>(*s_.accessibility, std::move(trace));
        if (s_.frontmost) {
            CaretProbe *caret = caret_.get();
            connect(s_.frontmost, &FrontmostAppTracker::applicationActivated, this,
                    [caret](const RunningApplication &app) { caret->applicationActivated(app.processId); });
            if (const auto app = s_.frontmost->frontmostApplication())
                caret->applicationActivated(app->processId);
        }
    }
    PopupPlacement::Desktop d;
    d.screens = [] {
        QList<PopupPlacement::Screen> out;
        QList<QScreen *> screens = QGuiApplication::screens();
        // The primary screen first.
        if (QScreen *primary = QGuiApplication::primaryScreen()) {
            screens.removeAll(primary);
            screens.prepend(primary);
        }
        for (QScreen *s : screens)
            out << PopupPlacement::Screen{s->geometry(), s->availableGeometry()};
        return out;
    };
    d.mainScreen = [] {
        QScreen *at = QGuiApplication::screenAt(QCursor::pos());
        QList<QScreen *> screens = QGuiApplication::screens();
        if (QScreen *primary = QGuiApplication::primaryScreen()) {
            screens.removeAll(primary);
            screens.prepend(primary);
        }
        return at ? int(screens.indexOf(at)) : 0;
    };
    d.mousePosition = [] { return QCursor::pos(); };
    d.frontmostWindowFrame = [this]() -> std::optional<QRect> {
        const auto app = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;
        if (!s_.windowList || !app)
            return std::nullopt;
        return FormatMenuWindowController::frontmostWindowFrame(*s_.windowList, app->processId);
    };
    d.frontmostBundleId = [this] {
        const auto app = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;
        return app ? app->bundleIdentifier : QString();
    };
    // The caret as the probe read it for this opening.
    d.insertionPoint = [this]() -> std::optional<QPoint> { return caretReading_ ? caretReading_->insertionPoint : std::nullopt; };
    d.focusedElementAnchor = [this]() -> std::optional<std::pair<QPoint, QSize>> {
        return caretReading_ ? caretReading_->focusedElement : std::nullopt;
    };
    if (automation_)
        d.automationTrace = [](const QString &line) {
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
            std::fflush(stderr);
        };
    placement_ = std::make_unique<PopupPlacement>(std::move(d), defaults());
}

SpotlightishWindowController::~SpotlightishWindowController()
{
    disconnect(panel_.get(), nullptr, this, nullptr);
    if (openingKeys_)
        openingKeys_->letGo();
    removeKeys();
    // The view state's closures point here.
    state_->setFormatMenu(nullptr);
    state_->onSelected = {};
    state_->close = {};
    state_->onFormatterMenuClosed = {};
    state_->popupShowing = {};
}

UserDefaults &SpotlightishWindowController::defaults() const
{
    return s_.defaults ? *s_.defaults : UserDefaults::standard();
}

void SpotlightishWindowController::automation(const QString &line) const
{
    if (!automation_)
        return;
    std::fprintf(stderr, "QuickMenu automation %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void SpotlightishWindowController::showContextMenu(const ObjectId &id, const QPoint &globalPos)
{
    // The user works in the card's menu: no preview opens beside it for the pointer that
    // rested on the card to open it.
    state_->stopHoverPreviewTimer();
    const QuickMenuTab tab = state_->currentTab();
    QuickMenuContextMenu::Hooks hooks;
    QuickMenuViewState *state = state_.get();
    hooks.close = [this] { closePanel(); };
    hooks.reload = [state] { state->reload({}, true); };
    hooks.setAliasId = [state](const QString &id) { state->setAliasId(id); };
    hooks.setEditingId = [state](const QString &id) { state->setEditingId(id); };
    hooks.deleteItem = [state](const ObjectId &item) { state->deleteItem(item); };
    hooks.share = [this, id] {
        // The items are read when the menu of the picker is built, from the item of now.
        CoreDataManager *store = &s_.store;
        sharing_ = std::make_unique<SharingsPicker>(view_, [store, id]() -> QVariantList {
            ManagedObjectContext *ctx = store->viewContext();
            HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
            return item && !item->isDeleted() ? shareItems(ItemShareable(*item)) : QVariantList{};
        });
        // Like every menu of a card, it is the panel's.
        connect(sharing_.get(), &SharingsPicker::menuAboutToPopup, this,
                [this](QMenu *menu) { KeyablePanel::adoptPopup(menu, s_.windows); });
        sharing_->setPresented(true);
    };
    hooks.openListsSettings = [this] {
        // The settings window takes the keyboard: the popup steps aside for it.
        closePanel();
        if (s_.openSettings)
            s_.openSettings(QStringLiteral("lists?action=add"));
    };
    hooks.currentTab = tab.id;
    QuickMenuContextMenu::Actions actions =
        QuickMenuContextMenu::standardActions({s_.clipboard, &s_.store}, id, std::move(hooks));
    // Pastes from the menu go where the popup's own pastes go: only into the window that
    // was active when it opened; and only the card still shown there.
    auto pasteWith = [this, id](bool removeFormatting, const QStringList &formats) {
        if (!showing() || !state_->visibleSlice().contains(id))
            return;
        copy(id, removeFormatting, formats, Defaults::quickMenuMoveToTop.value(defaults()), true, pasteTarget_);
        closePanel();
    };
    actions.paste = [pasteWith] { pasteWith(false, {}); };
    actions.pasteAsPlain = [pasteWith] { pasteWith(true, {}); };
    actions.pasteAs = [pasteWith](Formatter f) { pasteWith(false, {Formatters::rawValue(f)}); };
    auto menu = QuickMenuContextMenu::build({tab.presetId, tab.isSmartList}, std::move(actions));
    QuickMenuContextMenu::popup(std::move(menu), globalPos, s_.windows);
}

std::optional<QPoint> SpotlightishWindowController::anchor() const
{
    if (!anchorTop_ || !anchorLeft_)
        return std::nullopt;
    return QPoint(*anchorLeft_, *anchorTop_);
}

std::optional<ObjectId> SpotlightishWindowController::selectedItem() const
{
    if (!panel_->isVisible())
        return std::nullopt;
    const ObjectId item = state_->currentItem();
    if (item.isNull())
        return std::nullopt;
    return item;
}

void SpotlightishWindowController::showPanel(std::optional<ObjectId> list)
{
    if (s_.requestPull)
        s_.requestPull();
    automation(QStringLiteral("showPanel entered"));
    show(QStringLiteral("showPanel"), list, false);
}

void SpotlightishWindowController::showSimplePopup()
{
    printTrace(QStringLiteral("simplepopup===========Start"));
    if (s_.requestPull)
        s_.requestPull();
    printTrace(QStringLiteral("simplepopup==========="));
    show(QStringLiteral("simplepopup"), std::nullopt, true);
}

void SpotlightishWindowController::show(const QString &reason, std::optional<ObjectId> list, bool atPointer)
{
    // A menu or popover of ours still open (the pinned window's row menu, the tray's) gets
    // every key Qt delivers while it is up: it goes first.
    closeOpenMenus([](const QWidget &) { return true; });
    // From the hot key on, what the user types is the popup's, however long the caret
    // takes to come: it is held until the panel shows and takes the keyboard, and typed
    // into its search then. Searching right away would otherwise type into the other
    // program. A window of ours that has the keyboard already keeps it until then.
    if (!openingKeys_ && s_.clipboard && s_.windows && !s_.windows->keyboardGrabWindow()) {
        openingKeys_ = s_.clipboard->holdKeys();
        if (openingKeys_) {
            openingKeys_->intoNextGrab = true;
            automation(QStringLiteral("keys held for the popup"));
        }
    }
    timing_.emplace(reason);
    opening_ = true;
    const quint64 generation = ++showGeneration_;
    const auto app = s_.frontmost ? s_.frontmost->frontmostApplication() : std::nullopt;

    // The caret is asked for first: the other program answers while the items load.
    const bool readCaret = !atPointer && caret_ && placement_->searchesCaret();
    if (readCaret) {
        CaretProbe::Desktop desktop;
        for (QScreen *screen : QGuiApplication::screens())
            desktop.screens << QRectF(screen->geometry());
        QScreen *primary = QGuiApplication::primaryScreen();
        desktop.devicePixelRatio = primary ? primary->devicePixelRatio() : 1.0;
        desktop.frontmostProcess = app ? app->processId : 0;
        QPointer<SpotlightishWindowController> self(this);
        const auto answered = caret_->read(desktop, [self, generation](const CaretProbe::Reading &r) {
            if (self)
                self->place(generation, r, false);
        });
        // A program that has answered nothing in time gets the fallback placement; one
        // that has answered is alive and only slow (a loaded machine), and is given
        // longer for its caret.
        Scheduler *scheduler = s_.scheduler ? s_.scheduler : &s_.store.scheduler();
        const auto fallBack = [self, generation] {
            if (self && self->placedGeneration_ != generation && self->showGeneration_ == generation) {
                self->automation(QStringLiteral("cursor deadline passed"));
                self->place(generation, std::nullopt, false);
            }
        };
        scheduler->schedule(kCaretDeadline, [self, generation, answered, scheduler, fallBack] {
            if (!self || self->placedGeneration_ == generation || self->showGeneration_ != generation)
                return;
            if (!answered->load())
                return fallBack();
            self->automation(QStringLiteral("cursor deadline extended"));
            scheduler->schedule(kCaretPatience - kCaretDeadline, fallBack);
        });
    }

    state_->prepareForShow();
    timing_->step(QStringLiteral("reset"));
    load(list);
    timing_->step(QStringLiteral("loadData"));

    // Where a paste goes: the program the user works in now.
    state_->masterAppBundleId = app ? app->name : QString();
    state_->masterAppIcon = app ? app->icon : QIcon();
    pasteTarget_ = s_.pasteFocus ? s_.pasteFocus->currentTarget() : 0;
    timing_->step(QStringLiteral("frontmostApp"));

    if (!readCaret)
        place(generation, std::nullopt, atPointer);
}

void SpotlightishWindowController::load(std::optional<ObjectId> list)
{
    // The list to show: the one given, else "all" (made again when it is missing).
    QuickMenuTab tab;
    if (list) {
        ManagedObjectContext *ctx = s_.store.viewContext();
        if (GroupItem *g = ctx ? ctx->existing<GroupItem>(*list) : nullptr; g && !g->isDeleted())
            tab = QuickMenuTab::of(*g);
    }
    if (!tab.isValid())
        tab = state_->tabs().value(0);
    if (tab.isValid() && tab != state_->currentTab()) {
        state_->suppressNextCurrentTabLoad = true;
        state_->setCurrentTab(tab);
        state_->syncScopeTab();
    }
    state_->loadCurrentTab(tab, false);
    view_->render();
}

void SpotlightishWindowController::prepare()
{
    if (showing())
        return;
    // What the first press would do for the first time: the store's pages read, the
    // cards laid out and painted once (fonts, icons), all while the panel stays hidden.
    state_->prepareForShow();
    load(std::nullopt);
    state_->recountIfDue();
    view_->grab();
    state_->prepareForShow();
}

void SpotlightishWindowController::place(quint64 generation, std::optional<CaretProbe::Reading> reading, bool atPointer)
{
    // Only the opening still under way, and only once.
    if (generation != showGeneration_ || placedGeneration_ == generation || !opening_ || !timing_)
        return;
    placedGeneration_ = generation;
    caretReading_ = std::move(reading);
    const QSize size(QuickMenu::kWidth + 1, std::max(1, view_->contentHeight()));
    const QPoint origin = atPointer
        ? placement_->positionPanel(PopupPositionTarget::cursorAt(QCursor::pos()), size)
        : placement_->positionPanel(std::nullopt, size);
    caretReading_.reset();
    timing_->step(QStringLiteral("position"));
    panel_->setGeometry(QRect(origin, size));
    anchorTop_ = origin.y();
    anchorLeft_ = origin.x();
    fitToContent(size.width(), size.height());
    panel_->show();
    panel_->raise();
    // From now on the panel's own visibility says whether the popup is open.
    opening_ = false;
    timing_->step(QStringLiteral("orderFront"));
    AULOG(error, "position", origin, size.height());
    timing_->finish(s_.report);
    timing_.reset();
    state_->recountIfDue();
    emit shown();
}

bool SpotlightishWindowController::showing() const
{
    return opening_ || panel_->isVisible();
}

void SpotlightishWindowController::closePanel()
{
    close(showing());
}

void SpotlightishWindowController::close(bool wasShowing)
{
    if (closing_)
        return;
    const QScopedValueRollback<bool> closing(closing_, true);
    // Closed by a key of its own (Escape, Ctrl+C): the keys typed right after it may be on
    // their way to the panel already, sent by the server before it takes the panel's
    // ungrab, or read and not yet delivered. They are held from here, and the panel may
    // go; they are typed into the program the popup was open over once they have all come
    // (the key handling lets them go). A choice that pastes holds them itself.
    if (keyBeingHandled_ && !closingKeys_ && s_.clipboard && panel_->hasKeyboard())
        closingKeys_ = s_.clipboard->holdKeys();
    opening_ = false;
    // An opening given up before its panel took the keys: they go where they would have
    // gone, and the keyboard with them.
    if (const std::shared_ptr<KeyHold> keys = std::exchange(openingKeys_, nullptr))
        keys->letGo();
    state_->prepareForShow();
    anchorTop_.reset();
    anchorLeft_.reset();
    removeKeys();
    closeMenus();
    if (FormatMenuPresenter *menu = state_->formatMenu(); menu && menu->showing())
        menu->close();
    QWindow *keysComeBackTo = panel_->isVisible() ? panel_->givesFocusBackTo() : nullptr;
    // Asked before the panel goes: were the keys to come back to the pinned window, which
    // hands them on, the window manager could make it active after the other program.
    const bool handedOn = s_.resignPinnedKey && s_.resignPinnedKey(keysComeBackTo);
    if (handedOn)
        panel_->forgetFocusBack();
    automation(QStringLiteral("closing: the keys come back to %1, handed on to the program before: %2")
                   .arg(keysComeBackTo ? QStringLiteral("a window of the program") : QStringLiteral("no window of the program"),
                        handedOn ? QStringLiteral("yes") : QStringLiteral("no")));
    panel_->hide();
    options_->close();
    if (wasShowing)
        emit closed();
}

void SpotlightishWindowController::closeMenus()
{
    // The panel's menus (a card's, its submenus, the share menu); none of another window.
    closeOpenMenus([this](const QWidget &popup) { return isMenu(popup) && panel_->opened(popup.windowHandle()); });
}

void SpotlightishWindowController::togglePopup()
{
    if (s_.requestPull)
        s_.requestPull();
    if (showing()) {
        // The next list as an opening shows it: Escape closes, a digit pastes, rather than
        // acting on a preview of a card of the list before.
        state_->setPreviewMode(false);
        state_->switchTab();
    } else {
        showPanel();
    }
}

void SpotlightishWindowController::showListInSpotlightWindow(std::optional<ObjectId> list)
{
    if (s_.requestPull)
        s_.requestPull();
    if (!showing()) {
        showPanel(list);
        return;
    }
    QuickMenuTab tab;
    ManagedObjectContext *ctx = s_.store.viewContext();
    if (list) {
        if (GroupItem *g = ctx ? ctx->existing<GroupItem>(*list) : nullptr; g && !g->isDeleted())
            tab = QuickMenuTab::of(*g);
    }
    if (!tab.isValid())
        tab = state_->tabs().value(0);
    // The list as an opening shows it (as the popup's own hot key does).
    state_->setPreviewMode(false);
    state_->setCurrentTab(tab);
    state_->syncScopeTab();
}

void SpotlightishWindowController::fitToContent(int width, int height)
{
    if (!panel_ || !showing())
        return;
    const QRect frame = panel_->geometry();
    QScreen *screen = QGuiApplication::screenAt(frame.topLeft());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    const int top = anchorTop_.value_or(frame.top());
    const int left = anchorLeft_.value_or(frame.left());
    // The panel grows and shrinks downward from its top-left corner, never past the
    // screen's right edge and always 16 points above its bottom.
    const int x = std::min(s.left() + s.width() - width, left);
    const int y = std::min(top, s.top() + s.height() - PopupPlacement::kBottomMargin - height);
    if (x != left || y != top) {
        anchorTop_ = y;
        anchorLeft_ = x;
    }
    const QRect target(x, y, width, height);
    if (target != frame)
        panel_->setGeometry(target);
    // Rounded corners also without a compositing window manager.
    QPainterPath path;
    path.addRoundedRect(QRectF(1, 0, width - 1, height), QuickMenu::kCornerRadius, QuickMenu::kCornerRadius);
    panel_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void SpotlightishWindowController::performSelection(const ObjectId &item, quint64 target, std::shared_ptr<KeyHold> hold)
{
    const bool removeFormatting = defaults().boolValue(QStringLiteral("plainMode"))
        || QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    const bool moveToTop = Defaults::quickMenuMoveToTop.value(defaults());
    const QStringList formats = s_.enabledFormatters ? s_.enabledFormatters() : QStringList{};
    copy(item, removeFormatting, formats, moveToTop, UserDefaultsProperties(defaults()).quickMenuAutoPaste(), target,
         std::move(hold));
}

std::shared_ptr<KeyHold> SpotlightishWindowController::holdKeysForPaste()
{
    if (!s_.clipboard || !UserDefaultsProperties(defaults()).quickMenuAutoPaste())
        return nullptr;
    std::shared_ptr<KeyHold> hold = s_.clipboard->holdKeys();
    if (hold && keyBeingHandled_)
        keyTakenByHold_ = hold->take(*keyBeingHandled_);
    return hold;
}

void SpotlightishWindowController::pasteShownItem(const ObjectId &item)
{
    // From the popup's own preview the paste goes where the popup was opened; from a torn-off
    // one, once the popup is gone, into the window of another program that was active last.
    const bool fromPopup = showing();
    if (fromPopup)
        closePanel();
    performSelection(item, fromPopup ? pasteTarget_ : 0);
}

void SpotlightishWindowController::copy(const ObjectId &id, bool removeFormatting, const QStringList &formats,
                                        bool moveToTop, bool paste, quint64 target, std::shared_ptr<KeyHold> hold)
{
    ManagedObjectContext *ctx = s_.store.viewContext();
    HistoryItem *item = ctx ? ctx->existing<HistoryItem>(id) : nullptr;
    if (!item || item->isDeleted() || !s_.clipboard) {
        if (hold)
            hold->letGo();
        return;
    }
    s_.clipboard->copy(item, removeFormatting, formats, moveToTop);
    if (paste)
        s_.clipboard->paste(target, {}, std::move(hold));
    else if (hold)
        hold->letGo();
}

void SpotlightishWindowController::resignKey()
{
    AULOG(node, "windowDidResignKey");
    removeKeys();
    if (std::exchange(state_->ignoreNextResign, false))
        return;
    QPointer<SpotlightishWindowController> self(this);
    Scheduler &scheduler = s_.scheduler ? *s_.scheduler : s_.store.scheduler();
    scheduler.schedule(kResignCloseDelay, [self] {
        if (self && self->showing())
            self->closePanel();
    });
}

void SpotlightishWindowController::keyboardRefused()
{
    // Another program holds the keyboard: a popup that shows without keys would float
    // over the work, so it goes, and the user is told why.
    if (!showing())
        return;
    printTrace(QStringLiteral("quick menu closed: another program holds the keyboard"));
    closePanel();
    if (s_.notice)
        s_.notice(Localization::localized(QStringLiteral("quickmenu_keyboard_refused")));
}

void SpotlightishWindowController::installKeys()
{
    AULOG(node, "observeKeyboards");
    // The keyboard came with the keys held since the opening (typed into the panel now).
    openingKeys_.reset();
    if (keysInstalled_)
        return;
    keysInstalled_ = true;
    keys_->reset();
    qApp->installEventFilter(this);
}

void SpotlightishWindowController::removeKeys()
{
    if (!keysInstalled_)
        return;
    AULOG(node, "unobserveKeyboardEvents");
    keysInstalled_ = false;
    keyStamps_.clear();
    qApp->removeEventFilter(this);
}

quint64 SpotlightishWindowController::stampOf(const QKeyEvent &key)
{
    // The widget's keys come in the order the window's did: the first stamp of the same key
    // is this one's, and those before it were keys the widget never got.
    const auto same = std::find_if(keyStamps_.begin(), keyStamps_.end(), [&](const KeyStamp &s) {
        return s.type == key.type() && s.key == key.key() && s.scanCode == key.nativeScanCode() && s.autoRepeat == key.isAutoRepeat();
    });
    if (same == keyStamps_.end())
        return key.timestamp();
    const quint64 time = same->time;
    keyStamps_.erase(keyStamps_.begin(), same + 1);
    return key.timestamp() != 0 ? key.timestamp() : time;
}

bool SpotlightishWindowController::typeIntoSearchField()
{
    if (!keyBeingHandled_ || keyBeingHandled_->type() != QEvent::KeyPress)
        return false;
    // The field as the view state has it now: made, holding the text typed so far, with
    // the focus (it takes it as it shows), rather than on the next turn of the event loop.
    if (!view_->searchField() || view_->searchField()->text() != state_->searchFieldText())
        view_->render();
    QWidget *field = view_->searchField();
    if (!field || !field->isVisible() || keyReceiver_ == field)
        return false;
    const std::unique_ptr<QEvent> copy(keyBeingHandled_->clone());
    const QScopedValueRollback<const QEvent *> forwarding(forwardedKey_, copy.get());
    QCoreApplication::sendEvent(field, copy.get());
    return true;
}

bool SpotlightishWindowController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || event == forwardedKey_)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // The key as the popup's window receives it, before the accessibility bridge: the bridge
    // keeps it for its listeners and hands the widget a copy without the server's stamp,
    // after a round trip that a busy machine draws out; how long Space was held is told by
    // the stamps, not by when the copies came.
    if (panel_ && watched == panel_->windowHandle()) {
        if (key->timestamp() != 0) {
            keyStamps_.push_back({type, key->key(), key->nativeScanCode(), key->isAutoRepeat(), key->timestamp()});
            if (keyStamps_.size() > kKeyStampsKept)
                keyStamps_.pop_front();
        }
        return false;
    }
    // Only the keys that reach the popup's own window.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != panel_.get())
        return false;
    // The panel holds the keyboard, so the "popup" hot key reaches it instead of the
    // global registry: it steps through the lists here.
    if (const auto hotKey = HotKeyNames::popup().shortcut(defaults()); hotKey && key->key() == hotKey->key
        && QV::eventModifiers(key->modifiers()) == hotKey->modifiers) {
        if (type == QEvent::KeyPress && !key->isAutoRepeat())
            togglePopup();
        return true;
    }
    PopupKey k = PopupKey::from(*key);
    k.time = stampOf(*key);
    if (k.code == PopupKey::Code::command) {
        if (!key->isAutoRepeat())
            keys_->modifierChanged(k, type == QEvent::KeyPress);
        return false;
    }
    // A digit's release waits a moment (a repeat may follow); the next key ends the wait
    // and chooses, and is then the first key typed after the choice.
    const QScopedValueRollback<const QKeyEvent *> handling(keyBeingHandled_, key);
    const QScopedValueRollback<QObject *> receiver(keyReceiver_, watched);
    const bool taken = type == QEvent::KeyPress ? keys_->keyDown(k) : keys_->keyUp(k);
    bool held = std::exchange(keyTakenByHold_, false);
    if (const std::shared_ptr<KeyHold> after = std::exchange(closingKeys_, nullptr)) {
        // Passed on, the key came after what closed the popup (it ended a digit's wait):
        // it is the first of the keys typed after.
        if (!taken && !held)
            held = after->take(*key);
        // Once the keys Qt read for the panel have all come, and none is half typed, they
        // go where the focus is: the program the popup was open over.
        after->whenKeysUp([after] { after->letGo(); });
    }
    return held || taken;
}

} // namespace qv
