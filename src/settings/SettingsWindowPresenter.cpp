#include "settings/SettingsWindowPresenter.h"

#include "foundation/AppURLScheme.h"
#include "foundation/Localization.h"
#include "foundation/UserDefaults.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHideEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace qv {

SettingsWindow::SettingsWindow(const SettingsServices &services, NavigationContext &navigation, SettingsPages &pages)
    : QWidget(nullptr, Qt::Window), services_(services), navigation_(navigation)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(Localization::localized(QStringLiteral("Settings")));
    setWindowIcon(QApplication::windowIcon());
    setFixedSize(width, height);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(services_, navigation_, pages, this);
    v->addWidget(view_);
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // The user's close (through the window manager) only hides the window, which keeps
    // it whole for the next show. Any other close, quitting included, is let through:
    // it hides the window all the same, and a refused close would stop the quit.
    if (event->spontaneous()) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

void SettingsWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // Where the user left it, for the next start.
    UserDefaults &d = services_.defaults ? *services_.defaults : UserDefaults::standard();
    const QRect f = frameGeometry();
    const QString frame = QStringLiteral("%1 %2").arg(f.x()).arg(f.y());
    if (d.stringValue(QLatin1String(SettingsWindowPresenter::kFrameKey)) != frame)
        d.set(QLatin1String(SettingsWindowPresenter::kFrameKey), frame);
    // Like the split layout leaving the screen: the next show starts at the general page
    // unless it asks for another.
    navigation_.reset();
}

SettingsWindowPresenter::SettingsWindowPresenter(SettingsServices services, SettingsPages &pages, QObject *parent)
    : QObject(parent), services_(std::move(services)), pages_(pages)
{
}

SettingsWindowPresenter::~SettingsWindowPresenter()
{
    delete window_.data();
}

UserDefaults &SettingsWindowPresenter::defaults() const
{
    return services_.defaults ? *services_.defaults : UserDefaults::standard();
}

std::optional<SettingsViewKeys> SettingsWindowPresenter::pageForRoute(const QString &route)
{
    if (route.isEmpty())
        return std::nullopt;
    if (route.contains(QStringLiteral("://")))
        return SettingsViewKeys::from(QUrl(route));
    // A route of the program itself reads like the path and query of a link.
    return SettingsViewKeys::from(QUrl(QStringLiteral("qv://settings/") + route));
}

void SettingsWindowPresenter::show(const QString &route)
{
    show(pageForRoute(route));
}

void SettingsWindowPresenter::show(std::optional<SettingsViewKeys> page)
{
    if (!window_)
        makeWindow();
    if (page) {
        // After the window has come forward, as its own step.
        QPointer<SettingsWindowPresenter> self(this);
        QMetaObject::invokeMethod(
            this, [self, p = *page] {
                if (self)
                    self->navigation_.push(p);
            },
            Qt::QueuedConnection);
    }
    ensureWindowOnScreen();
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (QWindow *w = window_->windowHandle())
        w->requestActivate();
}

void SettingsWindowPresenter::makeWindow()
{
    window_ = new SettingsWindow(services_, navigation_, pages_);
    // The last position, when there is one; else centred on the screen under the mouse.
    const QStringList saved = defaults().stringValue(QLatin1String(kFrameKey)).split(QLatin1Char(' '));
    bool okX = false, okY = false;
    const int x = saved.size() == 2 ? saved[0].toInt(&okX) : 0;
    const int y = saved.size() == 2 ? saved[1].toInt(&okY) : 0;
    if (okX && okY) {
        window_->move(x, y);
    } else {
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            window_->move(centeredPosition(screen->availableGeometry(), window_->frameGeometry().size()));
    }
}

QPoint SettingsWindowPresenter::centeredPosition(const QRect &available, const QSize &size)
{
    int x = available.center().x() + 1 - size.width() / 2;
    int y = available.center().y() + 1 - size.height() / 2;
    x = std::max(x, available.left());
    x = std::min(x, available.right() + 1 - size.width());
    // The title bar stays reachable: the top edge wins over the bottom one.
    y = std::min(y, available.bottom() + 1 - size.height());
    y = std::max(y, available.top());
    return {x, y};
}

bool SettingsWindowPresenter::isOnScreen(const QRect &frame, const QRect &available)
{
    const QRect overlap = frame.intersected(available);
    return overlap.width() >= minimumVisible && overlap.height() >= minimumVisible;
}

void SettingsWindowPresenter::ensureWindowOnScreen()
{
    const QRect frame(window_->pos(), window_->frameGeometry().size());
    for (QScreen *s : QGuiApplication::screens())
        if (isOnScreen(frame, s->availableGeometry()))
            return;
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window_->move(centeredPosition(screen->availableGeometry(), frame.size()));
}

} // namespace qv
