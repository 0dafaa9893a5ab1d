/*
 * Turns one accessible object of another program into plain Qt values. A read moves to the AT-SPI
 * thread, asks the library, releases what it was handed and reports failure as an empty optional,
 * -1, false or null. Related objects found by children() and menuBar() are wrapped by adopt(), so
 * ownership of library references follows one path, which ends in the destructor. The element
 * itself stores no answers except the menu shortcut, which is read once and then serves the three
 * menuItemCmd getters.
 */
#include "platform/x11/AtspiElement.h"

#include "platform/AXMenuKit.h"
#include "platform/x11/AtspiThread.h"

#include <atspi/atspi.h>

namespace qv {

namespace {

// Takes a g_malloc'ed string and its error; no value when the read failed.
std::optional<QString> takeString(gchar *s, GError *error)
{
    // Both arguments are used up on every path. The error comes by value, so the caller's pointer
    // still holds the freed address: a caller that goes on using it must set it to null first.
    if (error) {
        g_error_free(error);
        g_free(s);
        return std::nullopt;
    }
    if (!s)
        return std::nullopt;
    QString out = QString::fromUtf8(s);
    g_free(s);
    return out;
}

} // namespace

AtspiElement::AtspiElement(_AtspiAccessible *accessible)
    : acc_(accessible)
{
}

// Posted rather than run, so dropping an element never waits for a slow read in progress. The job
// captures the bare pointer, not this, because the element is gone by the time it runs.
AtspiElement::~AtspiElement()
{
    // The last reference may tear down the library's cache entries: on its own thread.
    if (acc_)
        AtspiThread::instance().post([acc = acc_] { g_object_unref(acc); });
}

// The caller must own the reference it passes in. A borrowed pointer needs g_object_ref() first,
// as in menuBar(), or the destructor would release a reference that belongs to someone else. Null
// gives a null element, so callers have one test to make.
AccessibleElementPtr AtspiElement::adopt(_AtspiAccessible *accessible)
{
    if (!accessible)
        return nullptr;
    return std::make_shared<AtspiElement>(accessible);
}

// Capturing by reference works here and in the other reads because run() returns only after the
// job has finished, so the caller's stack frame is still there.
std::optional<QString> AtspiElement::identifier() const
{
    return AtspiThread::instance().run([&]() -> std::optional<QString> {
        if (!acc_)
            return std::nullopt;
        GError *err = nullptr;
        gchar *raw = atspi_accessible_get_accessible_id(acc_, &err);
        auto id = takeString(raw, err);
        if (id && id->isEmpty())
            return std::nullopt; // toolkits that set no identifier send an empty one
        return id;
    });
}

std::optional<QString> AtspiElement::title() const
{
    return AtspiThread::instance().run([&]() -> std::optional<QString> {
        if (!acc_)
            return std::nullopt;
        GError *err = nullptr;
        gchar *raw = atspi_accessible_get_name(acc_, &err);
        return takeString(raw, err);
    });
}

// False also stands for a state set that could not be had; enabled() keeps the two apart by
// returning no value.
bool AtspiElement::hasState(int state) const
{
    return AtspiThread::instance().run([&]() -> bool {
        if (!acc_)
            return false;
        AtspiStateSet *set = atspi_accessible_get_state_set(acc_);
        if (!set)
            return false;
        const bool has = atspi_state_set_contains(set, static_cast<AtspiStateType>(state));
        g_object_unref(set);
        return has;
    });
}

std::optional<bool> AtspiElement::enabled() const
{
    return AtspiThread::instance().run([&]() -> std::optional<bool> {
        if (!acc_)
            return std::nullopt;
        AtspiStateSet *set = atspi_accessible_get_state_set(acc_);
        if (!set)
            return std::nullopt;
        // Either state is enough: an element that reports only SENSITIVE counts as enabled, and
        // one with neither gives false.
        const bool on = atspi_state_set_contains(set, ATSPI_STATE_ENABLED) ||
                        atspi_state_set_contains(set, ATSPI_STATE_SENSITIVE);
        g_object_unref(set);
        return on;
    });
}

int AtspiElement::role() const
{
    return AtspiThread::instance().run([&]() -> int {
        if (!acc_)
            return -1;
        GError *err = nullptr;
        const AtspiRole r = atspi_accessible_get_role(acc_, &err);
        if (err) {
            g_error_free(err);
            // No AtspiRole value is negative, so -1 cannot be mistaken for a role; isWindow()
            // relies on this to tell a failed read from another kind of element.
            return -1;
        }
        return static_cast<int>(r);
    });
}

qint64 AtspiElement::processId() const
{
    return AtspiThread::instance().run([&]() -> qint64 {
        if (!acc_)
            return -1;
        GError *err = nullptr;
        const guint pid = atspi_accessible_get_process_id(acc_, &err);
        if (err) {
            g_error_free(err);
            return -1;
        }
        // Widening the unsigned id to 64 bits keeps it from turning negative, which leaves -1 free
        // to mean failure.
        return static_cast<qint64>(pid);
    });
}

std::optional<QRect> AtspiElement::extents() const
{
    return AtspiThread::instance().run([&]() -> std::optional<QRect> {
        if (!acc_)
            return std::nullopt;
        // Not every accessible implements the component interface; one without it has no place on
        // the screen to report.
        AtspiComponent *component = atspi_accessible_get_component_iface(acc_);
        if (!component)
            return std::nullopt;
        GError *err = nullptr;
        AtspiRect *r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &err);
        g_object_unref(component);
        if (err || !r) {
            if (err)
                g_error_free(err);
            g_free(r);
            return std::nullopt;
        }
        // The size is passed on as received, even when it is zero, so a caller that needs a
        // visible area has to check, as the caret code does with the height.
        const QRect rect(r->x, r->y, r->width, r->height);
        g_free(r);
        return rect;
    });
}

std::optional<AccessibleElement::TextRange> AtspiElement::selectedTextRange() const
{
    return AtspiThread::instance().run([&]() -> std::optional<AccessibleElement::TextRange> {
        if (!acc_)
            return std::nullopt;
        AtspiText *text = atspi_accessible_get_text_iface(acc_);
        if (!text)
            return std::nullopt;
        GError *err = nullptr;
        std::optional<TextRange> out;
        const gint caret = atspi_text_get_caret_offset(text, &err);
        if (!err && caret >= 0) {
            // The caret counts as an empty range until a selection replaces it: caret 7 with
            // nothing selected gives {7, 0}, while a selection from 3 to 7 gives {3, 4}.
            out = TextRange{caret, 0};
            const gint selections = atspi_text_get_n_selections(text, &err);
            if (!err && selections > 0) {
                // Only the first selection is reported, and one whose end does not lie after its
                // start leaves the caret's range in place.
                AtspiRange *r = atspi_text_get_selection(text, 0, &err);
                if (!err && r && r->end_offset > r->start_offset)
                    out = TextRange{r->start_offset, r->end_offset - r->start_offset};
                g_free(r);
            }
        }
        if (err) {
            g_error_free(err);
            // A caret read before the selection failed is still the caret.
        }
        g_object_unref(text);
        return out;
    });
}

std::optional<QRect> AtspiElement::boundsForRange(int location, int length) const
{
    return AtspiThread::instance().run([&]() -> std::optional<QRect> {
        // An empty range has no box, so the length must be at least 1; a caret's {7, 0} gives no
        // value here.
        if (!acc_ || location < 0 || length < 1)
            return std::nullopt;
        AtspiText *text = atspi_accessible_get_text_iface(acc_);
        if (!text)
            return std::nullopt;
        GError *err = nullptr;
        std::optional<QRect> out;
        const gint count = atspi_text_get_character_count(text, &err);
        // Past the end there is no character to measure.
        if (!err && location + length <= count) {
            // The range call takes an end offset that is not included: location 2 and length 3 ask
            // for 2 to 5. In a text of 10 characters, location 9 with length 1 is the last that
            // gets here.
            AtspiRect *r = length == 1
                ? atspi_text_get_character_extents(text, location, ATSPI_COORD_TYPE_SCREEN, &err)
                : atspi_text_get_range_extents(text, location, location + length, ATSPI_COORD_TYPE_SCREEN, &err);
            // One dimension above zero is enough, so a character without width but with a height
            // still yields a rectangle.
            if (!err && r && (r->width > 0 || r->height > 0))
                out = QRect(r->x, r->y, r->width, r->height);
            g_free(r);
        }
        if (err)
            g_error_free(err);
        g_object_unref(text);
        return out;
    });
}

std::optional<bool> AtspiElement::isWindow() const
{
    const int r = role();
    // An unreadable role gives no value instead of false, so the caller can tell "not a window"
    // from "not known".
    if (r < 0)
        return std::nullopt;
    return r == ATSPI_ROLE_FRAME || r == ATSPI_ROLE_WINDOW || r == ATSPI_ROLE_DIALOG;
}

std::optional<std::vector<AccessibleElementPtr>> AtspiElement::children() const
{
    return AtspiThread::instance().run([&]() -> std::optional<std::vector<AccessibleElementPtr>> {
        if (!acc_)
            return std::nullopt;
        GError *err = nullptr;
        const gint n = atspi_accessible_get_child_count(acc_, &err);
        if (err) {
            g_error_free(err);
            return std::nullopt;
        }
        std::vector<AccessibleElementPtr> out;
        // A negative count would become a huge number in the cast to size_t; it is taken as 0, and
        // the loop then does not run either.
        out.reserve(static_cast<std::size_t>(std::max(n, 0)));
        for (gint i = 0; i < n; ++i) {
            AtspiAccessible *child = atspi_accessible_get_child_at_index(acc_, i, &err);
            // A child that fails is left out and the others are still read, so the list can be
            // shorter than the count and a position in it need not be the child's index. The error
            // is cleared because the next call needs an empty one.
            if (err) {
                g_error_free(err);
                err = nullptr;
                continue;
            }
            if (child)
                out.push_back(adopt(child));
        }
        return out;
    });
}

AccessibleElementPtr AtspiElement::menuBar() const
{
    return AtspiThread::instance().run([&]() -> AccessibleElementPtr {
        const int r = role();
        // acc_ stays owned by this element, so the new element gets a reference of its own.
        if (r == ATSPI_ROLE_MENU_BAR)
            return adopt(static_cast<AtspiAccessible *>(g_object_ref(acc_)));
        // Of an application: the menu bar of its active window, else of its first window with one.
        std::vector<AccessibleElementPtr> windows;
        if (r == ATSPI_ROLE_APPLICATION) {
            windows = AXMenuKit::childElements(*this);
            // The active window moves to the front and the others keep their order: A, B, C with B
            // active are searched as B, A, C.
            std::stable_partition(windows.begin(), windows.end(), [](const AccessibleElementPtr &w) {
                return static_cast<const AtspiElement &>(*w).hasState(ATSPI_STATE_ACTIVE);
            });
        } else {
            // An element that is not an application is itself the root of the search.
            windows.push_back(adopt(static_cast<AtspiAccessible *>(g_object_ref(acc_))));
        }
        MenuSearchBounds bounds;
        bounds.maxDepth = 4; // a menu bar sits near the top of its window
        bounds.maxElements = 400;
        bounds.timeoutMs = 1000;
        for (const AccessibleElementPtr &w : windows) {
            AccessibleElementPtr bar = AXMenuKit::firstDescendant(
                w, [](const AccessibleElement &e) { return static_cast<const AtspiElement &>(e).role() == ATSPI_ROLE_MENU_BAR; },
                bounds);
            if (bar)
                return bar;
        }
        return nullptr;
    });
}

const std::optional<MenuShortcut> &AtspiElement::shortcut() const
{
    if (shortcutRead_)
        return shortcut_;
    // Set before the read, so an item without a shortcut, or one that failed, is not asked again
    // over D-Bus. A shortcut that the program changes later is not noticed by this element.
    shortcutRead_ = true;
    if (!acc_)
        return shortcut_;
    AtspiThread::instance().run([this] { readShortcut(); });
    return shortcut_;
}

void AtspiElement::readShortcut() const
{
    AtspiAction *action = atspi_accessible_get_action_iface(acc_);
    if (!action)
        return;
    GError *err = nullptr;
    const gint n = atspi_action_get_n_actions(action, &err);
    // Goes through the actions until one of them yields a shortcut; a binding that cannot be read
    // is passed over.
    for (gint i = 0; !err && i < n && !shortcut_; ++i) {
        gchar *raw = atspi_action_get_key_binding(action, i, &err);
        const auto binding = takeString(raw, err);
        // takeString() has already freed this error. Left set, it would end the loop and be freed
        // a second time below.
        err = nullptr;
        if (binding)
            shortcut_ = MenuShortcut::fromKeyBinding(*binding);
    }
    if (err)
        g_error_free(err);
    g_object_unref(action);
}

// This getter and the next two share the single read in shortcut(), so their values belong to the
// same key binding, and all three are empty when there is none.
std::optional<QString> AtspiElement::menuItemCmdChar() const
{
    const auto &s = shortcut();
    return s ? std::optional<QString>(s->cmdChar) : std::nullopt;
}

std::optional<int> AtspiElement::menuItemCmdModifiers() const
{
    const auto &s = shortcut();
    return s ? std::optional<int>(s->modifiers) : std::nullopt;
}

std::optional<int> AtspiElement::menuItemCmdVirtualKey() const
{
    const auto &s = shortcut();
    return s ? std::optional<int>(s->virtualKey) : std::nullopt;
}

bool AtspiElement::press()
{
    return AtspiThread::instance().run([&]() -> bool {
        if (!acc_)
            return false;
        AtspiAction *action = atspi_accessible_get_action_iface(acc_);
        if (!action)
            return false;
        GError *err = nullptr;
        const gint n = atspi_action_get_n_actions(action, &err);
        // The first action is the fallback when no name matches: a lone "expand" is run as index
        // 0, while "showMenu" followed by "Press" picks index 1. Without actions, -1 means that
        // nothing is run.
        gint chosen = n > 0 ? 0 : -1;
        // Toolkits name it differently: Qt "Press", GTK "click", others "activate".
        for (gint i = 0; !err && i < n; ++i) {
            gchar *raw = atspi_action_get_action_name(action, i, &err);
            const auto name = takeString(raw, err);
            err = nullptr;
            const QString lower = name.value_or(QString()).toLower();
            // The name was put in lower case above, so "Press" and "press" both match; the first
            // match wins.
            if (lower == QLatin1String("press") || lower == QLatin1String("click") || lower == QLatin1String("activate")) {
                chosen = i;
                break;
            }
        }
        if (err) {
            g_error_free(err);
            err = nullptr;
        }
        bool done = false;
        if (chosen >= 0) {
            done = atspi_action_do_action(action, chosen, &err);
            // An error overrides whatever result the call returned.
            if (err) {
                g_error_free(err);
                done = false;
            }
        }
        g_object_unref(action);
        return done;
    });
}

} // namespace qv
