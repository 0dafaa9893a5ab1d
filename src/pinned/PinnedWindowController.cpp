#include "pinned/PinnedWindowController.h"

#include "foundation/AULog.h"
#include "foundation/Defaults.h"
#include "foundation/UserDefaults.h"
#include "foundation/VisibleLists.h"
#include "foundation/WindowTimers.h"
#include "pinned/ApplicationInfoCache.h"
#include "pinned/KeyMonitor.h"
#include "pinned/PinnedItemsModel.h"
#include "pinned/PinnedMetrics.h"
#include "pinned/PinnedViewModel.h"
#include "pinned/PinnedWindow.h"
#include "pinned/UserActions.h"
#include "platform/KeyHold.h"
#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace qv {

namespace {
// The panel's frame as stored: "x y width height".
std::optional<QRect> readFrame(const UserDefaults &d, const char *key)
{
    const QStringList parts = d.stringValue(QString::fromLatin1(key)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[2] < 100 || v[3] < 100 || v[2] > 20000 || v[3] > 20000)
        return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}
} // namespace

PinnedWindowController::PinnedWindowController(Services services, QObject *parent)
    : QObject(parent), s_(std::move(services)),
      keys_(new KeyMonitor([this](const QKeyEvent &e) { return s_.vm.handleKeyEvent(e); }, this))
{
    PinnedViewModel &vm = s_.vm;
    vm.isWindowVisible = [this] { return isVisible(); };
    vm.closeWindow = [this] { close(); };
    vm.orderOut = [this] {
        if (window_)
            window_->hide();
    };
    // After a paste that gives the keyboard back, the program pasted into has it (the
    // paste focus handed it over): a panel that is not kept in front closes as it would
    // on any other loss of the focus.
    vm.resignKey = [this] { resignKey(); };
    vm.becomeKeyAgain = [this](std::shared_ptr<KeyHold> hold) { becomeKeyAgain(std::move(hold)); };
    UserDefaults &d = s_.defaults ? *s_.defaults : vm.defaults();
    connect(&d, &UserDefaults::changed, this, [this](const QString &name) {
        if (name == QLatin1String("pinAlwaysFront"))
            applyAlwaysFront();
        else if (name == QLatin1String("pinAutoMoveToFocusingScreen"))
            applyFollowScreen();
    });
}

PinnedWindowController::~PinnedWindowController()
{
    keys_->remove();
    if (window_ && window_->windowHandle())
        WindowTimers::scheduleRepeatingTimer(window_->windowHandle(), false);
    s_.vm.isWindowVisible = {};
    s_.vm.closeWindow = {};
    s_.vm.orderOut = {};
    s_.vm.resignKey = {};
    s_.vm.becomeKeyAgain = {};
    if (keysBack_)
        keysBack_->letGo();
}

bool PinnedWindowController::resignKey(QWindow *keysComeBackTo)
{
    handingOn_.reset();
    if (!isVisible())
        return false;
    const bool comingBack = keysComeBackTo && keysComeBackTo == window_->windowHandle();
    // Made active again by the user (a click into it right after its own paste): it keeps
    // the keys.
    if (!comingBack && window_->isActiveWindow())
        return false;
    handleResignKey();
    if (!comingBack || !isVisible() || !s_.handFocusBack)
        return false;
    // Kept in front, it stays, but the keys must not: typing goes on in the program the
    // user works in, never into this window's key monitor. They go there straight from
    // the popup, never through this window. Where they could not be handed on now, they
    // are when they come back; and on a busy machine the window manager may make this
    // window active again long after, behind the request: they are handed on again then.
    handingOn_ = QDeadlineTimer(kHandOnLimitMs);
    return s_.handFocusBack(window_->windowHandle());
}

bool PinnedWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A press in the panel: the user turns to it, and it keeps the keys from now on. The
    // window manager made it active for the press already, perhaps while the keys were
    // handed on once more: it asks again, after that.
    if (event->type() == QEvent::MouseButtonPress && window_ && watched == window_->windowHandle()
        && std::exchange(handingOn_, std::nullopt)) {
        window_->activateWindow();
        // The toolkit counts it active already: it would not say so again.
        if (window_->isActiveWindow())
            handleBecomeKey();
    }
    return QObject::eventFilter(watched, event);
}

void PinnedWindowController::becomeKeyAgain(std::shared_ptr<KeyHold> hold)
{
    handingOn_.reset();
    // An earlier hold still waiting for the panel: its keys go where the focus is.
    if (const std::shared_ptr<KeyHold> earlier = std::exchange(keysBack_, {}))
        earlier->letGo();
    if (!isVisible()) {
        if (hold)
            hold->letGo();
        return;
    }
    window_->raise();
    window_->activateWindow();
    if (!hold || !hold->holding())
        return;
    // Once the window manager has given the panel the keyboard again (the panel may still
    // count as active here: the toolkit waits a moment before it believes a focus loss),
    // the keys held are typed into it, whole and in order: its key monitor handles them.
    keysBack_ = std::move(hold);
    keysBack_->endInto(window_->windowHandle());
}

QScreen *PinnedWindowController::mainScreen() const
{
    if (s_.mainScreen)
        return s_.mainScreen();
    if (QScreen *s = WindowTimers::mainScreen())
        return s;
    return QGuiApplication::primaryScreen();
}

QRect PinnedWindowController::firstFrame(const QRect &screen)
{
    return QRect(screen.x() + screen.width() - 420, screen.y() + 24, kWidth, kExpandedHeight);
}

QRect PinnedWindowController::positionWindowOnScreen(const QRect &f, const QRect &v)
{
    if (v.contains(f))
        return f;
    // Every test looks at the frame as it was; the size never changes.
    int x = f.x();
    if (v.left() > f.left())
        x = v.left();
    if (f.right() > v.right())
        x = v.right() + 1 - f.width();
    int y = f.y();
    if (f.top() < v.top())
        y = v.top();
    if (f.bottom() > v.bottom())
        y = v.bottom() + 1 - f.height();
    return QRect(x, y, f.width(), f.height());
}

QRect PinnedWindowController::heightChanged(const QRect &frame, int height)
{
    return QRect(frame.x(), frame.y(), frame.width(), height);
}

PinnedWindow *PinnedWindowController::window()
{
    if (!built_)
        build();
    return window_.get();
}

void PinnedWindowController::build()
{
    built_ = true;
    QScreen *screen = mainScreen();
    if (!screen)
        return; // no screen: never a window
    window_ = std::make_unique<PinnedWindow>();
    auto *layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(3, 3, 3, 3);
    PinnedView::Parts parts = s_.parts;
    parts.updateHeight = [this](bool expanded) { updateHeight(expanded); };
    view_ = new PinnedView(s_.vm, std::move(parts), window_.get());
    layout->addWidget(view_);

    restoring_ = true;
    const UserDefaults &d = s_.defaults ? *s_.defaults : s_.vm.defaults();
    window_->setGeometry(readFrame(d, kFrameKey).value_or(firstFrame(screen->geometry())));
    restoring_ = false;
    window_->onActivationChanged = [this](bool active) {
        if (active)
            handleBecomeKey();
        else
            handleResignKey();
    };
    window_->onFrameChanged = [this] { saveFrame(); };
    window_->winId();
    if (QWindow *handle = window_->windowHandle())
        handle->installEventFilter(this);
    if (s_.windows && window_->windowHandle())
        s_.windows->setOnAllSpaces(window_->windowHandle(), true);
    applyAlwaysFront();
    applyFollowScreen();
    connect(s_.vm.model(), &QAbstractItemModel::modelReset, this, [] { PinnedMetrics::shared().published(); });
    connect(s_.vm.model(), &QAbstractItemModel::rowsInserted, this, [] { PinnedMetrics::shared().published(); });
}

bool PinnedWindowController::isVisible() const
{
    return window_ && window_->isVisible();
}

void PinnedWindowController::saveFrame()
{
    if (restoring_ || !isVisible())
        return;
    const QRect g = window_->geometry();
    UserDefaults &d = s_.defaults ? *s_.defaults : s_.vm.defaults();
    d.set(QString::fromLatin1(kFrameKey),
          QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
}

void PinnedWindowController::applyAlwaysFront()
{
    const bool front = Defaults::pinAlwaysFront.value(s_.defaults ? *s_.defaults : s_.vm.defaults());
    AULog::log(__FILE__, "observeAlwaysFront()", LogLevel::error, "alwaysFront:", front);
    if (window_ && s_.windows && window_->windowHandle())
        s_.windows->setFloating(window_->windowHandle(), front);
}

void PinnedWindowController::applyFollowScreen()
{
    if (!window_ || !window_->windowHandle())
        return;
    const bool follow = Defaults::pinAutoMoveToFocusingScreen.value(s_.defaults ? *s_.defaults : s_.vm.defaults());
    WindowTimers::scheduleRepeatingTimer(window_->windowHandle(), follow, s_.vm.scheduler());
}

void PinnedWindowController::toggleWindow()
{
    if (isVisible()) {
        close();
        return;
    }
    PinnedMetrics::shared().begin(QStringLiteral("open"), s_.vm.model()->rowCount() == 0);
    show();
}

void PinnedWindowController::show()
{
    PinnedWindow *w = window();
    if (!w)
        return;
    QScreen *screen = mainScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    w->setGeometry(positionWindowOnScreen(w->geometry(), visible));
    ApplicationInfoCache::shared().forget();
    // Each opening starts with nothing selected: a selection kept from the last one would
    // make the first click on that row take it away again (a click on the only selected row
    // clears it), so every other opening seemed to lose that click.
    s_.vm.clearSelection();
    handingOn_.reset();
    w->show();
    w->raise();
    w->activateWindow();
    s_.vm.reload();
}

void PinnedWindowController::close()
{
    keys_->remove();
    handingOn_.reset();
    // Keys held for the panel go where the focus is.
    if (const std::shared_ptr<KeyHold> hold = std::exchange(keysBack_, {}))
        hold->letGo();
    if (window_)
        window_->hide();
}

void PinnedWindowController::showOnList(const QString &persistentId)
{
    for (const VisibleList &l : VisibleLists::fetch()) {
        if (l.persistentId && *l.persistentId == persistentId) {
            show();
            s_.vm.setScope(PinnedScope::lists(l));
            return;
        }
    }
    show();
}

void PinnedWindowController::open(const QString &route)
{
    static const QString kList = QStringLiteral("list/");
    if (route.startsWith(kList))
        showOnList(route.mid(kList.size()));
    else
        toggleWindow();
}

void PinnedWindowController::updateHeight(bool expanded)
{
    if (!window_)
        return;
    window_->setGeometry(heightChanged(window_->geometry(), expanded ? kExpandedHeight : kCollapsedHeight));
}

void PinnedWindowController::handleBecomeKey()
{
    if (handingOn_ && !handingOn_->hasExpired() && s_.handFocusBack && s_.handFocusBack(window_->windowHandle()))
        return;
    handingOn_.reset();
    s_.vm.setWindowActive(true);
    keys_->install();
    s_.vm.reload();
}

void PinnedWindowController::handleResignKey()
{
    s_.vm.setWindowActive(false);
    keys_->remove();
    s_.vm.setPreviewId({});
    const UserDefaults &d = s_.defaults ? *s_.defaults : s_.vm.defaults();
    // The panel's own paste moves the keyboard to the program pasted into; it stays then,
    // and while it waits to have the keyboard back for the keys typed meanwhile.
    if (!Defaults::pinAlwaysFront.value(d) && !s_.vm.actions().isPasting() && !(keysBack_ && keysBack_->holding()))
        close();
}

} // namespace qv
