#pragma once

#include "platform/GlobalMouseMonitor.h"

#include <QList>

#include <thread>

struct _XDisplay;

namespace qv {

// Mouse buttons anywhere on the desktop through XInput 2 raw events on the root window,
// over a connection of its own. Raw events are a copy for listeners: the click still
// goes to the window under the pointer, and no grab is taken.
//
// The events are read on a thread of their own, so that the pointer position of a press
// is read at once even while the GUI thread is busy (a drag that began meanwhile would
// otherwise look like a press that never moved); mouseEvent() is emitted on the thread
// the monitor lives in. While the primary button is held the raw motion events are
// followed too (only then: a moving mouse does not wake the program otherwise). Buttons
// are reported after the user's button mapping (a left-handed mouse reports its right
// button as the primary one).
class X11GlobalMouseMonitor : public GlobalMouseMonitor {
    Q_OBJECT
public:
    explicit X11GlobalMouseMonitor(QObject *parent = nullptr);
    ~X11GlobalMouseMonitor() override;

    bool isAvailable() const override { return available_; }

private:
    // On the reading thread.
    void run();
    void readEvents();
    void selectEvents(bool withMotion);
    void readButtonMapping();
    QPoint pointer() const;
    Qt::MouseButton logicalButton(int physical) const;
    void report(const Event &event);

    _XDisplay *display_ = nullptr;
    int xiOpcode_ = 0;
    bool available_ = false;
    int stopPipe_[2] = {-1, -1};
    std::thread reader_;
    // Owned by the reading thread once it runs.
    bool primaryHeld_ = false;
    QPoint lastPosition_;
    QList<unsigned char> buttonMap_;
};

} // namespace qv
