/*
 * Finds, through AT-SPI2, the program that has the focus, its focused element and the caret's
 * place on the screen. A search goes from the desktop through applications() to the first program
 * with an active window, then down that window to the element in the focused state; ensureInit()
 * must have succeeded before the desktop is read. Beside these searches, a listener notes focus
 * gains as they happen, and rememberFocus() fills the same note by a search when nothing was heard
 * for a process. The note is written on the AT-SPI thread and read by callers, so focusMutex_
 * guards it.
 */
#include "platform/x11/AtspiAccessibility.h"

#include "platform/x11/AtspiElement.h"
#include "platform/x11/AtspiThread.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QUuid>

#include <atspi/atspi.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcA11y, "qv.accessibility")

namespace qv {

namespace {
// The cast is unchecked: an element passed to this class must be an AtspiElement, as those made by
// AtspiElement::adopt() are. One of another implementation would be undefined behaviour.
const AtspiElement &atspi(const AccessibleElement &e)
{
    return static_cast<const AtspiElement &>(e);
}
} // namespace

AtspiAccessibility::AtspiAccessibility(int callTimeoutMs)
    : callTimeoutMs_(callTimeoutMs)
{
    // A focused element can sit deep in its window, so these limits are far wider than the 4
    // levels and 400 elements that AtspiElement::menuBar() allows itself.
    focusSearch.maxDepth = 30;
    focusSearch.maxElements = 3000;
    focusSearch.timeoutMs = 1500;
}

AtspiAccessibility::~AtspiAccessibility()
{
    // The listener carries a bare pointer to this object. run() waits for the deregistration, so
    // that is over before the members are destroyed.
    if (focusListener_) {
        AtspiThread::instance().run([listener = focusListener_] {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            g_object_unref(listener);
        });
    }
}

// Tells whether the bus can be reached, not whether a permission was granted: it finds the
// address, then tries a connection. Nothing is remembered, so a later call sees a bus that has
// started since.
bool AtspiAccessibility::isTrusted()
{
    // The bus launcher hands out the accessibility bus address (unless the session names
    // it in AT_SPI_BUS_ADDRESS, as AT-SPI itself honours); reaching that bus is what every
    // other call here needs.
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
        if (!launcher.isValid())
            return false;
        launcher.setTimeout(callTimeoutMs_);
        const QDBusReply<QString> reply = launcher.call(QStringLiteral("GetAddress"));
        if (!reply.isValid())
            return false;
        address = reply.value();
    }
    return busTakesConnections(address);
}

bool AtspiAccessibility::busTakesConnections(const QString &address)
{
    if (address.isEmpty())
        return false;
    // Qt keeps connections by name for the whole process. A fixed name could hand back a
    // connection that another thread's probe had just opened, perhaps to another address.
    const QString name = QStringLiteral("qv-a11y-probe-") + QUuid::createUuid().toString(QUuid::Id128);
    bool reachable = false;
    {
        // The inner block ends this handle's life before disconnectFromBus(): Qt closes a
        // connection only once no QDBusConnection object refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        reachable = bus.isConnected();
    }
    QDBusConnection::disconnectFromBus(name);
    return reachable;
}

bool AtspiAccessibility::ensureInit()
{
    // The caret's thread and the GUI thread (the copy stack's paste) may both be first.
    std::lock_guard lock(initMutex_);
    // The lock is held through the whole start, so a second caller waits and then finds the flag
    // set. Failures are not recorded: the next call tries again.
    if (initialised_)
        return true;
    // Tested before the AtspiThread instance is asked for below, because creating that instance
    // already starts a loop on GLib's default context.
    if (AtspiThread::usesGlibEventLoop()) {
        qCWarning(lcA11y) << "not started: the event loop runs on GLib (start with QT_NO_GLIB=1)";
        return false;
    }
    if (!isTrusted())
        return false;
    const int timeoutMs = callTimeoutMs_;
    const int rc = AtspiThread::instance().run([timeoutMs] {
        const int rc = atspi_init();
        if (rc == 0 || rc == 1) // 1: already initialised by someone else in this process
            atspi_set_timeout(timeoutMs, timeoutMs * 2);
        return rc;
    });
    if (rc != 0 && rc != 1) {
        qCWarning(lcA11y) << "AT-SPI initialisation failed with" << rc;
        return false;
    }
    initialised_ = true;
    return true;
}

std::vector<AccessibleElementPtr> AtspiAccessibility::applications()
{
    if (!ensureInit())
        return {};
    // The whole listing is one job on the AT-SPI thread; the element reads inside it find
    // themselves on that thread and run at once instead of queueing.
    return AtspiThread::instance().run([] {
        std::vector<AccessibleElementPtr> out;
        AccessibleElementPtr desktop = AtspiElement::adopt(atspi_get_desktop(0));
        if (!desktop)
            return out;
        const qint64 self = getpid();
        for (AccessibleElementPtr &app : AXMenuKit::childElements(*desktop)) {
            // A program whose process id cannot be read gives -1 and stays in the list:
            // focusedApplication() can still find it, while applicationForProcess() cannot, as it
            // looks for positive ids only.
            if (atspi(*app).processId() != self)
                out.push_back(std::move(app));
        }
        return out;
    });
}

AccessibleElementPtr AtspiAccessibility::activeWindow(const AccessibleElement &app)
{
    return AtspiThread::instance().run([&app]() -> AccessibleElementPtr {
        for (AccessibleElementPtr &w : AXMenuKit::childElements(app)) {
            if (atspi(*w).hasState(ATSPI_STATE_ACTIVE))
                return std::move(w);
        }
        return nullptr;
    });
}

AccessibleElementPtr AtspiAccessibility::focusedApplication()
{
    for (AccessibleElementPtr &app : applications()) {
        if (activeWindow(*app))
            return std::move(app);
    }
    return nullptr;
}

AccessibleElementPtr AtspiAccessibility::applicationForProcess(qint64 pid)
{
    if (pid <= 0 || pid == getpid())
        return nullptr;
    for (AccessibleElementPtr &app : applications()) {
        if (atspi(*app).processId() == pid)
            return std::move(app);
    }
    return nullptr;
}

AccessibleElementPtr AtspiAccessibility::focusedElement()
{
    AccessibleElementPtr app = focusedApplication();
    return app ? focusedElement(*app) : nullptr;
}

AccessibleElementPtr AtspiAccessibility::focusedElement(const AccessibleElement &application)
{
    return AtspiThread::instance().run([this, &application]() -> AccessibleElementPtr {
        AccessibleElementPtr window = activeWindow(application);
        if (!window)
            return nullptr;
        return AXMenuKit::firstDescendant(
            window, [](const AccessibleElement &e) { return atspi(e).hasState(ATSPI_STATE_FOCUSED); }, focusSearch);
    });
}

std::optional<QRect> AtspiAccessibility::caretRect()
{
    AccessibleElementPtr focused = focusedElement();
    if (!focused)
        return std::nullopt;
    return AtspiThread::instance().run([&focused] { return caretRectOf(atspi(*focused)); });
}

std::optional<QRect> AtspiAccessibility::caretRectOf(const AtspiElement &focused)
{
    AtspiText *text = atspi_accessible_get_text_iface(focused.raw());
    if (!text)
        return std::nullopt;
    GError *err = nullptr;
    const gint count = atspi_text_get_character_count(text, &err);
    // GLib calls want an empty error on entry, so after a failed count the caret is not asked for,
    // and -1 skips the measuring below.
    gint caret = err ? -1 : atspi_text_get_caret_offset(text, &err);
    auto charRect = [&](gint offset) -> std::optional<QRect> {
        if (err)
            return std::nullopt;
        AtspiRect *r = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &err);
        std::optional<QRect> out;
        if (!err && r && r->height > 0)
            out = QRect(r->x, r->y, r->width, r->height);
        g_free(r);
        return out;
    };
    std::optional<QRect> result;
    if (!err && caret >= 0) {
        if (caret < count) {
            // The caret stands before the character at its offset, so it takes that character's
            // left edge, one pixel wide.
            if (auto r = charRect(caret))
                result = QRect(r->left(), r->top(), 1, r->height());
        } else if (count > 0) {
            // At the end of the text there is no character to measure, so the right edge of the
            // last one is used. With 5 characters, caret 5 and character 4 at x 100, 8 wide, the
            // caret is at x 108; QRect::right() would give 107.
            if (auto r = charRect(count - 1))
                result = QRect(r->left() + r->width(), r->top(), 1, r->height());
        } else if (auto field = focused.extents(); field && field->height() > 0) {
            // Empty text has no character at all: the field's left edge and full height stand in
            // for the caret.
            result = QRect(field->left(), field->top(), 1, field->height());
        }
    }
    if (err)
        g_error_free(err);
    g_object_unref(text);
    return result;
}

} // namespace qv

namespace qv {

void AtspiAccessibility::focusChanged(AtspiEvent *event, void *data)
{
    auto *self = static_cast<AtspiAccessibility *>(data);
    // Only gains count: a loss leaves the element standing in for its program, which is
    // what a keyboard grab by another program looks like.
    if (event->detail1 == 1 && event->source) {
        GError *err = nullptr;
        const guint pid = atspi_accessible_get_process_id(event->source, &err);
        if (err) {
            g_error_free(err);
        } else {
            // The event keeps its own reference to the source and adopt() takes one over, so a
            // further one is added here for the element.
            AccessibleElementPtr element = AtspiElement::adopt(ATSPI_ACCESSIBLE(g_object_ref(event->source)));
            std::lock_guard lock(self->focusMutex_);
            self->lastFocused_ = std::move(element);
            self->lastFocusedProcess_ = qint64(pid);
        }
    }
    // Reached on every path, so the event is freed also for a focus loss or an unreadable process
    // id.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

bool AtspiAccessibility::trackFocus()
{
    if (focusListener_)
        return true;
    if (!ensureInit())
        return false;
    // The events are heard on the AT-SPI thread, between its reads.
    return AtspiThread::instance().run([this] {
        atspi_set_main_context(g_main_context_default());
        focusListener_ = atspi_event_listener_new(&AtspiAccessibility::focusChanged, this, nullptr);
        GError *err = nullptr;
        if (!atspi_event_listener_register(focusListener_, "object:state-changed:focused", &err)) {
            qCWarning(lcA11y) << "cannot follow the focus:" << (err ? err->message : "");
            if (err)
                g_error_free(err);
            g_object_unref(focusListener_);
            // Cleared so that a later call registers anew, and the destructor does not touch a
            // released listener.
            focusListener_ = nullptr;
            return false;
        }
        return true;
    });
}

AccessibleElementPtr AtspiAccessibility::lastFocusedElement(qint64 processId)
{
    // Turning away ids of 0 and below also keeps a caller's -1 from matching the -1 that marks an
    // empty note.
    if (processId <= 0 || processId == getpid())
        return nullptr;
    std::lock_guard lock(focusMutex_);
    return processId == lastFocusedProcess_ ? lastFocused_ : nullptr;
}

bool AtspiAccessibility::rememberFocus(qint64 processId)
{
    if (processId <= 0 || processId == getpid())
        return false;
    {
        // The lock covers only this look and is dropped before the search. focusChanged() takes it
        // on the AT-SPI thread; holding it here while waiting for that same thread would leave
        // both stuck.
        std::lock_guard lock(focusMutex_);
        if (processId == lastFocusedProcess_ && lastFocused_)
            return true;
    }
    // That program alone is asked: another one that hangs would hold this thread, and the
    // caret reads queued behind it, for the bus's time-out.
    const AccessibleElementPtr app = applicationForProcess(processId);
    AccessibleElementPtr element = app ? focusedElement(*app) : nullptr;
    if (!element)
        return false;
    std::lock_guard lock(focusMutex_);
    // A focus change heard meanwhile is newer than this reading.
    if (processId != lastFocusedProcess_ || !lastFocused_) {
        lastFocused_ = std::move(element);
        lastFocusedProcess_ = processId;
    }
    return true;
}

} // namespace qv
