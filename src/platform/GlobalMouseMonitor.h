#pragma once

#include <QObject>
#include <QPoint>

namespace qv {

// Watches the mouse buttons anywhere on the desktop without taking anything from the
// programs under the pointer: every click still reaches them.
class GlobalMouseMonitor : public QObject {
    Q_OBJECT
public:
    enum class EventType {
        Press,
        Release,
        LeftDragged, // the pointer moved while the primary button is held
    };
    Q_ENUM(EventType)

    struct Event {
        EventType type = EventType::Press;
        Qt::MouseButton button = Qt::NoButton; // the logical button (the user's mapping applied)
        QPoint position;                       // on the desktop, in device pixels
    };

    using QObject::QObject;
    ~GlobalMouseMonitor() override = default;

    // Whether the desktop reports button events at all (on X11: XInput 2.2).
    virtual bool isAvailable() const = 0;

signals:
    void mouseEvent(const qv::GlobalMouseMonitor::Event &event);
};

} // namespace qv

Q_DECLARE_METATYPE(qv::GlobalMouseMonitor::Event)
