#include "quickmenu/FormatMenuWindow.h"

#include "history/ItemText.h"
#include "foundation/Trace.h"
#include "platform/GlobalMouseMonitor.h"
#include "platform/WindowList.h"
#include "platform/WindowSystem.h"
#include "store/HistoryItem.h"
#include "viewkit/KeyablePanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace qv {

namespace {
constexpr int kGrabRetryIntervalMs = 20;
constexpr int kGrabRetryMs = 500;
} // namespace

FormatMenuWindow::FormatMenuWindow(FormatterMenu::ViewState &state, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Format Menu"));
    setObjectName(QStringLiteral("FormatMenuWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Only the menu's rounded background is seen.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    menu_ = new FormatterMenu(state, this);
    layout->addWidget(menu_);
    setFixedSize(menu_->size());
}

FormatMenuWindowController::FormatMenuWindowController(Services services, FormatterMenu::ViewState &state,
                                                       QObject *parent)
    : QObject(parent)
    , s_(services)
    , state_(state)
{
    retry_ = new QTimer(this);
    retry_->setInterval(kGrabRetryIntervalMs);
    connect(retry_, &QTimer::timeout, this, &FormatMenuWindowController::tryGrab);
    state_.onItemSelected = [this](Formatter f) {
        close();
        if (onItemSelected)
            onItemSelected(f);
    };
    if (s_.windows) {
        // The keyboard went elsewhere: the menu is no longer the key window.
        connect(s_.windows, &WindowSystem::keyboardGrabLost, this, [this] {
            if (std::exchange(grabbed_, false) && showing_)
                close();
        });
    }
    if (s_.mouse) {
        connect(s_.mouse, &GlobalMouseMonitor::mouseEvent, this, [this](const GlobalMouseMonitor::Event &e) {
            if (e.type != GlobalMouseMonitor::EventType::Press || !showing_ || !window_)
                return;
            // The monitor speaks device pixels.
            const qreal dpr = window_->devicePixelRatio();
            const QRect frame(window_->mapToGlobal(QPoint(0, 0)) * dpr, window_->size() * dpr);
            if (!frame.contains(e.position))
                close();
        });
    }
}

FormatMenuWindowController::FormatMenuWindowController() : FormatMenuWindowController(Services{}) {}

FormatMenuWindowController::~FormatMenuWindowController()
{
    unobserveKeyboardEvents();
    if (showing_)
        handBackKeyboard();
    if (state_.onItemSelected)
        state_.onItemSelected = nullptr;
}

FormatMenuWindow *FormatMenuWindowController::window()
{
    if (!window_)
        window_ = std::make_unique<FormatMenuWindow>(state_);
    return window_.get();
}

void FormatMenuWindowController::show(const HistoryItem &item, const QPoint &topLeft)
{
    // Each row previews the title through its format: only what a row can show.
    show(item.objectId(), ItemText::shown(item.title()), topLeft);
}

void FormatMenuWindowController::show(std::optional<ObjectId> item, const QString &title, const QPoint &topLeft)
{
    FormatMenuWindow *w = window();
    // The menu belongs to the popup it is opened from: a click in it is one in the popup.
    if (!grabbed_)
        KeyablePanel::adoptPopup(w, s_.windows);
    showing_ = true;
    state_.setHighlightIndex(0);
    state_.setPreviewMode(false);
    state_.setHistoryItem(std::move(item), title);

    QPoint at = topLeft;
    if (QScreen *screen = QGuiApplication::screenAt(topLeft)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - w->width())));
        at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - w->height())));
    }
    w->move(at);
    w->show();
    w->raise();

    if (!s_.windows) {
        becomeKey();
        return;
    }
    // The window that holds the keyboard now gets it back when the menu closes (shown
    // again while open, the menu keeps the one it had).
    if (!grabbed_)
        previousGrab_ = s_.windows->keyboardGrabWindow();
    attempts_ = 0;
    // At once, right after the window was mapped, as the popup's panel takes it: left to
    // a later turn of the event loop, a key typed the moment the menu appears went to the
    // popup beneath (its digit chose a card). A grab refused now is tried again for a while.
    tryGrab();
}

void FormatMenuWindowController::tryGrab()
{
    if (!showing_ || !window_ || !window_->isVisible() || grabbed_) {
        retry_->stop();
        return;
    }
    if (s_.windows->grabKeyboard(window_->windowHandle())) {
        retry_->stop();
        grabbed_ = true;
        becomeKey();
        return;
    }
    if (++attempts_ * kGrabRetryIntervalMs >= kGrabRetryMs) {
        // The keyboard could not be had: the menu cannot be worked and would leave the
        // popup without keys.
        retry_->stop();
        close();
        return;
    }
    if (!retry_->isActive())
        retry_->start();
}

void FormatMenuWindowController::becomeKey()
{
    printTrace(QStringLiteral("FormatMenu became key"));
    observeKeyboards();
}

void FormatMenuWindowController::close()
{
    showing_ = false;
    retry_->stop();
    unobserveKeyboardEvents();
    state_.setHighlightIndex(0);
    state_.setPreviewMode(false);
    state_.setHistoryItem(std::nullopt, QString());
    // The keyboard goes back before the window goes, so that no key stroke falls
    // between the two.
    handBackKeyboard();
    if (window_)
        window_->hide();
    if (onMenuClosed) {
        const auto callback = onMenuClosed;
        callback();
    }
}

void FormatMenuWindowController::handBackKeyboard()
{
    const QPointer<QWindow> previous = std::exchange(previousGrab_, nullptr);
    if (!std::exchange(grabbed_, false) || !s_.windows)
        return;
    // Only our own grab: the keyboard may have moved on by now.
    if (!window_ || s_.windows->keyboardGrabWindow() != window_->windowHandle())
        return;
    if (previous && previous->isVisible() && s_.windows->grabKeyboard(previous))
        return;
    s_.windows->releaseKeyboard();
}

void FormatMenuWindowController::observeKeyboards()
{
    printTrace(QStringLiteral("FormatMenu observe keyboards"));
    keyUpSeen_ = false;
    lastRelease_.reset();
    if (!observing_) {
        qApp->installEventFilter(this);
        observing_ = true;
    }
}

void FormatMenuWindowController::unobserveKeyboardEvents()
{
    if (!observing_)
        return;
    printTrace(QStringLiteral("FormatMenu unobserve keyboards"));
    qApp->removeEventFilter(this);
    observing_ = false;
}

bool FormatMenuWindowController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No shortcut of another window fires while the menu has the keys.
        if (!showing_)
            return false;
        event->accept();
        return true;
    case QEvent::KeyPress:
        return handleKeyDown(static_cast<const QKeyEvent &>(*event));
    case QEvent::KeyRelease:
        return handleKeyUp(static_cast<const QKeyEvent &>(*event));
    default:
        return QObject::eventFilter(watched, event);
    }
}

bool FormatMenuWindowController::handleKeyUp(const QKeyEvent &event)
{
    if (!showing_)
        return false;
    // A release inside auto-repeat is no release: the key is still held.
    if (event.isAutoRepeat())
        return true;
    lastRelease_ = LastRelease{event.key(), event.timestamp(), !keyUpSeen_};
    keyUpSeen_ = true;
    if (event.key() == Qt::Key_Space)
        state_.setPreviewMode(false);
    return true;
}

bool FormatMenuWindowController::handleKeyDown(const QKeyEvent &event)
{
    printTrace(QStringLiteral("observed in FormatMenu ") + (showing_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (!showing_)
        return false;
    // The same key again right after its release: the release was a repeat's, the key
    // is still held (the one held to open the menu, when that was the first release).
    const bool repeat = event.isAutoRepeat()
        || (lastRelease_ && lastRelease_->key == event.key() && event.timestamp() - lastRelease_->timestamp <= kRepeatPairMs);
    if (repeat && lastRelease_ && lastRelease_->key == event.key() && lastRelease_->wasFirst)
        keyUpSeen_ = false;
    lastRelease_.reset();
    if (!keyUpSeen_)
        return true;
    const int key = event.key();
    // Held arrows move on; any other held key acts once (a held Space keeps its previews).
    if (repeat && key == Qt::Key_Space)
        state_.setPreviewMode(true);
    if (repeat && key != Qt::Key_Up && key != Qt::Key_Down)
        return true;
    // Which key is never written: typed keys stay private.
    printTrace(QStringLiteral("FormatMenu key down"));
    bool isNumber = false;
    const int number = event.text().toInt(&isNumber);
    if (isNumber) {
        state_.select(number);
        return true;
    }
    switch (key) {
    case Qt::Key_Down:
        state_.moveDown();
        break;
    case Qt::Key_Up:
        state_.moveUp();
        break;
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        state_.select(state_.highlightIndex() + 1);
        break;
    case Qt::Key_Space:
        state_.setPreviewMode(true);
        break;
    default:
        break;
    }
    return true;
}

std::optional<QRect> FormatMenuWindowController::frontmostWindowFrame(const WindowList &windows, qint64 processId)
{
    if (processId <= 0)
        return std::nullopt;
    for (const WindowList::Window &w : windows.onScreenWindows())
        if (w.processId == processId && !w.frame.isEmpty())
            return w.frame;
    return std::nullopt;
}

} // namespace qv
