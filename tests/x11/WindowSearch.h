#pragma once

// Finds windows the way `xdotool search` does, on a connection of the test's own, but
// never fails because a window went away while it looked: xdotool ends on the first
// BadWindow of a window destroyed during its walk and prints nothing, so a window that
// stays shown the whole time could seem to be gone (programs create and destroy helper
// windows all the time as they start). Here a window that vanishes is simply skipped.
#include "testmain/TestSupport.h"
#include "tools/XcbAtom.h"

#include <xcb/xcb.h>

#include <QRegularExpression>
#include <QStringList>

#include <cstdlib>
#include <functional>

namespace qvx {

struct WindowQuery {
    enum class Field { name, windowClass };
    Field field = Field::name;
    QString pattern; // a regular expression, matched case-insensitively as xdotool does
    bool onlyVisible = true;

    static WindowQuery byName(const QString &pattern, bool onlyVisible = true) { return {Field::name, pattern, onlyVisible}; }
    static WindowQuery byClass(const QString &pattern, bool onlyVisible = true) { return {Field::windowClass, pattern, onlyVisible}; }
};

// The decimal ids (as xdotool prints them) of the windows that match, in the server's
// stacking order of each level, parents before their children.
inline QStringList searchWindows(const WindowQuery &query)
{
    QStringList found;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return found;
    }
    // Replies of windows gone meanwhile are errors, freed here rather than queued as events.
    const auto reply = [](auto *r, xcb_generic_error_t *e) {
        std::free(e);
        return r;
    };
    const QRegularExpression re(query.pattern, QRegularExpression::CaseInsensitiveOption);
    const xcb_atom_t netName = internAtom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING");
    // A property's text; empty when the window is gone or has none.
    const auto text = [&](xcb_get_property_cookie_t cookie) {
        QByteArray out;
        xcb_generic_error_t *e = nullptr;
        xcb_get_property_reply_t *r = reply(xcb_get_property_reply(c, cookie, &e), e);
        if (r && r->format == 8)
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return out;
    };
    const auto property = [&](xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        return xcb_get_property(c, 0, w, name, type, 0, 4096);
    };
    // The questions about one window, asked together with its siblings' and answered after.
    struct Asked {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t first;  // _NET_WM_NAME, or WM_CLASS
        xcb_get_property_cookie_t second; // WM_NAME
    };
    const auto matches = [&](const Asked &a) {
        if (query.field == WindowQuery::Field::windowClass) {
            // WM_CLASS holds the instance and the class, each ended by a zero.
            const QList<QByteArray> parts = text(a.first).split('\0');
            for (const QByteArray &p : parts)
                if (!p.isEmpty() && re.match(QString::fromUtf8(p)).hasMatch())
                    return true;
            return false;
        }
        QByteArray name = text(a.first);
        const QByteArray plain = text(a.second);
        if (name.isEmpty())
            name = plain;
        return !name.isEmpty() && re.match(QString::fromUtf8(name)).hasMatch();
    };
    const auto viewable = [&](xcb_get_window_attributes_cookie_t cookie) {
        xcb_generic_error_t *e = nullptr;
        xcb_get_window_attributes_reply_t *a = reply(xcb_get_window_attributes_reply(c, cookie, &e), e);
        const bool v = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return v;
    };
    const std::function<void(xcb_window_t)> walk = [&](xcb_window_t parent) {
        xcb_generic_error_t *e = nullptr;
        xcb_query_tree_reply_t *t = reply(xcb_query_tree_reply(c, xcb_query_tree(c, parent), &e), e);
        if (!t)
            return; // gone meanwhile
        const xcb_window_t *children = xcb_query_tree_children(t);
        QList<Asked> asked;
        for (int i = 0; i < xcb_query_tree_children_length(t); ++i) {
            const xcb_window_t w = children[i];
            if (query.field == WindowQuery::Field::windowClass)
                asked.append({w, xcb_get_window_attributes(c, w), property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING), {}});
            else
                asked.append({w, xcb_get_window_attributes(c, w), property(w, netName, utf8),
                              property(w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)});
        }
        std::free(t);
        for (const Asked &a : asked) {
            const bool shown = viewable(a.attributes);
            if (matches(a) && (shown || !query.onlyVisible))
                found << QString::number(a.window);
            walk(a.window);
        }
    };
    walk(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
    xcb_disconnect(c);
    return found;
}

// The first window that matches, waited for up to `timeoutMs` (as `xdotool search --sync`);
// empty when none came.
inline QString waitForWindow(const WindowQuery &query, int timeoutMs = 10000)
{
    QStringList ids;
    qvtest::waitUntil([&] { return !(ids = searchWindows(query)).isEmpty(); }, timeoutMs);
    return ids.value(0);
}

} // namespace qvx
