#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QThread>

#include <atomic>
#include <memory>

#include <functional>
#include <optional>
#include <utility>

namespace qv {

class Accessibility;

// Finds the text caret of the program the user types in on a thread of its own, so that
// the GUI thread never waits for another program's answers: every read is a call into
// that program and may take long or time out. The thread also follows focus changes
// from the start, which keeps the focused element known while a hot key's keyboard grab
// makes some toolkits report none.
class CaretProbe : public QObject {
    Q_OBJECT
public:
    // What the GUI thread knows at the time of asking: the screens (logical pixels, and
    // device pixels per logical one) and the process of the active window.
    struct Desktop {
        QList<QRectF> screens;
        qreal devicePixelRatio = 1.0;
        qint64 frontmostProcess = 0;
    };
    struct Reading {
        // Below the caret (or the text it stands in), when one was found.
        std::optional<QPoint> insertionPoint;
        // Else the focused element's anchor point and its size.
        std::optional<std::pair<QPoint, QSize>> focusedElement;
    };

    // trace: the search's steps (the automation traces); none: silent. It is called on
    // the probe's thread.
    explicit CaretProbe(Accessibility &accessibility, std::function<void(const QString &)> trace = {},
                        QObject *parent = nullptr);
    ~CaretProbe() override;

    // Reads on the probe's thread; `done` runs on this object's thread with the reading,
    // unless this object is gone by then. Reads run one after the other. The flag
    // returned turns true as soon as the program asked has answered anything in this
    // read: it is alive, and its caret may only be slow to come.
    std::shared_ptr<const std::atomic<bool>> read(const Desktop &desktop, std::function<void(const Reading &)> done);

    // The window of process `processId` became active (or was active when this program
    // started): its focused element is looked up now and a little later, unless its own
    // focus change was heard, so that a toolkit that reports nothing focused while the
    // hot key's grab lasts still has a caret to find.
    void applicationActivated(qint64 processId);

private:
    void rememberFocus(qint64 processId, quint64 activation, size_t attempt); // on thread_

    Accessibility &a11y_;
    std::function<void(const QString &)> trace_;
    QThread thread_;
    QObject *worker_ = nullptr; // lives on thread_, deleted when it ends
    quint64 activation_ = 0;    // used on thread_ only: a newer activation ends the retries
};

} // namespace qv
