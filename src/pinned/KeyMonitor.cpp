#include "pinned/KeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qv {

KeyMonitor::KeyMonitor(Handler handler, QObject *parent) : QObject(parent), handler_(std::move(handler)) {}

KeyMonitor::~KeyMonitor()
{
    remove();
}

void KeyMonitor::install()
{
    // Installing again first removes the one installed: never two.
    remove();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        installed_ = true;
    }
}

void KeyMonitor::remove()
{
    if (!installed_)
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    installed_ = false;
    current_ = nullptr;
    currentReceiver_.clear();
}

bool KeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    if (!installed_ || event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    // An open menu or popover keeps its keys: Return chooses the menu's entry, letters go
    // into the popover's field.
    if (static_cast<QWidget *>(watched)->window()->windowType() == Qt::Popup)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    auto *widget = static_cast<QWidget *>(watched);
    // The same event passed on to the next widget up: answered as the first time. A new
    // event may come at the same address with the same stamp (the same key typed again, a
    // copy without a time): it starts below where the last one went, never above.
    const quint64 stamp = key->timestamp() ^ (quint64(key->key()) << 32) ^ quint64(key->nativeScanCode());
    if (key == current_ && stamp == currentStamp_ && currentReceiver_ && widget != currentReceiver_
        && widget->isAncestorOf(currentReceiver_)) {
        currentReceiver_ = widget;
        return currentAnswer_;
    }
    current_ = key;
    currentStamp_ = stamp;
    currentReceiver_ = widget;
    currentAnswer_ = handler_ && handler_(*key);
    return currentAnswer_;
}

} // namespace qv
