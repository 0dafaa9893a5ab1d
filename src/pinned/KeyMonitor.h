#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace qv {

// A local key-down monitor: while installed it sees every key press of the program
// before the widget it is meant for, once per key (a key travels up through the widgets
// that ignore it, and the monitor must not act on it again), and consumes it when the
// handler answers true. Keys typed into an open menu or popover are theirs alone.
// install() and remove() may be called any number of times; the monitor is removed when
// it goes.
class KeyMonitor : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(const QKeyEvent &)>;

    explicit KeyMonitor(Handler handler, QObject *parent = nullptr);
    ~KeyMonitor() override;

    void install();
    void remove();
    bool isInstalled() const { return installed_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler handler_;
    bool installed_ = false;
    // The key being delivered, the widget it reached last and the answer given for it.
    const QKeyEvent *current_ = nullptr;
    QPointer<QWidget> currentReceiver_;
    quint64 currentStamp_ = 0;
    bool currentAnswer_ = false;
};

} // namespace qv
