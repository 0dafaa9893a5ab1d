#pragma once

#include "foundation/Scheduler.h"
#include "viewkit/ToastManager.h"

#include <QWidget>

class QLabel;

namespace qv {

// Hosts the toasts of a manager over one content widget: while the manager is
// presenting, its config is shown as an alert centred over the content (a mark, the
// title and the subtitle, all as plain text). As the presenter, the host hides the
// toast itself after a display time of 2 s or when the alert is clicked. Widgets
// inside the host find its manager with managerFor.
class ToastHost : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds displayTime{2000};

    explicit ToastHost(QWidget *content, ToastManager &manager = ToastManager::shared(),
                       Scheduler &scheduler = Scheduler::main(), QWidget *parent = nullptr);
    ~ToastHost() override;

    ToastManager &manager() const { return manager_; }
    QWidget *content() const { return content_; }
    // The alert; visible while the manager presents.
    QWidget *alert() const { return alert_; }
    QString shownTitle() const;
    QString shownSubTitle() const;

    // The manager of the nearest host around w, else the environment's default one.
    static ToastManager &managerFor(const QWidget *w);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void presentingChanged(bool presenting);
    void rebuild();
    void place();

    ToastManager &manager_;
    Scheduler &scheduler_;
    QWidget *content_;
    QWidget *alert_;
    QLabel *mark_;
    QLabel *title_;
    QLabel *subTitle_;
    Scheduler::Handle displayTimer_ = 0;
};

} // namespace qv
