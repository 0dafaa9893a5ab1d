/*
 * Builds the pinned window's view model and controller from the delegate's services and ties both
 * to the rest of the program. News reaches the view model through a signal and two hooks; requests
 * to open the window or to give up the keyboard reach the controller through callables handed to
 * the window manager and the delegate. The controller works on the view model by reference, so the
 * model is made first and destroyed last.
 */
#include "app/PinnedWindowWiring.h"

#include "app/AppDelegate.h"
#include "app/ApplicationListUtils.h"
#include "app/WindowManager.h"
#include "capture/Clipboard.h"
#include "capture/FrontmostAppManager.h"
#include "capture/OutputFormatterUtils.h"
#include "history/History.h"
#include "pinned/PinnedViewModel.h"
#include "pinned/PinnedWindowController.h"
#include "platform/PasteFocus.h"
#include "settings/MainWindowSettings.h"
#include "settings/PreferencesMenu.h"
#include "settings/SettingsServices.h"
#include "updater/AppUpdater.h"

#include <QPointer>

namespace qv {

struct PinnedWindowWiring::Parts {
    std::unique_ptr<PinnedViewModel> vm;
    std::unique_ptr<PinnedWindowController> controller;
};

PinnedWindowWiring::PinnedWindowWiring(AppDelegate &delegate, WindowSystem *windows) : p_(std::make_unique<Parts>())
{
    WindowManager *manager = &delegate.windows();
    FrontmostAppManager *frontmost = delegate.frontmostApps();
    PinnedViewModel::Services s(delegate.store());
    s.clipboard = delegate.clipboard();
    s.plugins = delegate.plugins();
    // The tracker may be null; the active application is then the empty string.
    s.activeApp = [frontmost] { return frontmost ? frontmost->activeApp() : QString(); };
    s.openSettings = [manager](const QString &route) { manager->open(QLatin1String(WindowManager::kSettings), route); };
    s.enabledFormatters = [] { return OutputFormatterUtils::shared().enabledFormatters(); };
    s.searchIndex = delegate.searchIndex();
    p_->vm = std::make_unique<PinnedViewModel>(std::move(s));
    // The two hooks below are stored by the clipboard and the history. The QPointer turns null
    // once the view model is deleted, which makes a later call do nothing.
    QPointer<PinnedViewModel> vm(p_->vm.get());
    // With the view model as receiver, Qt drops this connection when the model is destroyed, so it
    // needs no check of its own.
    if (frontmost)
        QObject::connect(frontmost, &FrontmostAppManager::activeAppChanged, vm, &PinnedViewModel::activeAppChanged);
    if (Clipboard *clipboard = delegate.clipboard())
        clipboard->addNewCopyHook([vm](const QList<HistoryItem *> &items) {
            if (vm)
                vm->collectNewCopies(items);
        });
    if (History *history = delegate.history())
        history->onItemRemovedHooks.push_back([vm] {
            if (vm)
                vm->itemsRemoved();
        });

    PinnedView::Parts parts;
    ApplicationListUtils *apps = delegate.applications();
    // Asks the service on each call instead of keeping a copy; without the service the list is
    // empty.
    parts.applications = [apps] {
        QList<PinnedApplication> out;
        if (apps)
            for (const AppInfo &a : apps->apps())
                out << PinnedApplication{a.bundleId, a.appName};
        return out;
    };
    parts.updater = delegate.updater();
    AppUpdater *updater = delegate.updater();
    parts.preferencesMenu = [updater]() -> std::unique_ptr<QWidget> {
        return std::make_unique<PreferencesMenu>(updater);
    };
    parts.appearancePicker = []() -> std::unique_ptr<QWidget> {
        // The standard settings: the popover binds the same keys as the settings page.
        return std::make_unique<AccentColorPickerView>(SettingsServices{});
    };
    // Through the registry: without a copy stack the request opens nothing.
    parts.openWindow = [manager](const QString &identifier) { manager->open(identifier); };
    PasteFocus *focus = delegate.pasteFocus();
    // Answers false when there is no PasteFocus, just as when the hand-back itself reports false.
    auto handBack = [focus](QWindow *from) { return focus && focus->handBack(from); };
    p_->controller =
        std::make_unique<PinnedWindowController>(PinnedWindowController::Services{*p_->vm, windows, nullptr, parts, {}, handBack});
    PinnedWindowController *controller = p_->controller.get();
    manager->registerWindow(QLatin1String(WindowManager::kPinnedWindow), [controller](const QString &route) { controller->open(route); });
    delegate.pinnedWindowResignKey = [controller](QWindow *keysComeBackTo) { return controller->resignKey(keysComeBackTo); };
    delegate_ = &delegate;
}

PinnedWindowWiring::~PinnedWindowWiring()
{
    // The callable holds a bare pointer to the controller, so it is emptied before the controller
    // goes.
    delegate_->pinnedWindowResignKey = {};
    p_->controller.reset();
    p_->vm.reset();
}

} // namespace qv
