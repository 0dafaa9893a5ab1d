// Prints what a screen reader sees of one program: every showing element of the
// program whose process id is given, one a line, tab-separated:
//   depth role name description identifier x y width height states text
// (screen coordinates; states: f focused, a active, e enabled, c checked, s selected; text:
// what an editable text element holds, empty for every other element).
// scripts/monkey finds the windows' controls with it. Bounded: 40 levels, 300 children
// an element, 6000 elements. With a TITLE, only the top-level windows of that name.
//
// Usage: qv_a11y_tree PID [TITLE]
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kMaxDepth = 40;
constexpr int kMaxChildren = 300;
constexpr int kMaxElements = 6000;
int printed = 0;
const char *onlyWindow = nullptr;

std::string clean(gchar *raw)
{
    std::string s = raw ? raw : "";
    g_free(raw);
    for (char &c : s)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return s;
}

void walk(AtspiAccessible *acc, int depth)
{
    if (depth > kMaxDepth || printed >= kMaxElements)
        return;
    AtspiStateSet *states = atspi_accessible_get_state_set(acc);
    const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    std::string flags;
    if (states) {
        const std::pair<AtspiStateType, char> wanted[] = {{ATSPI_STATE_FOCUSED, 'f'}, {ATSPI_STATE_ACTIVE, 'a'},
                                                          {ATSPI_STATE_ENABLED, 'e'}, {ATSPI_STATE_CHECKED, 'c'},
                                                          {ATSPI_STATE_SELECTED, 's'}};
        for (const auto &[state, letter] : wanted)
            if (atspi_state_set_contains(states, state))
                flags += letter;
        g_object_unref(states);
    }
    if (depth > 1 && !showing)
        return; // the application and its windows are listed even when hidden
    GError *err = nullptr;
    const std::string role = clean(atspi_accessible_get_role_name(acc, &err));
    g_clear_error(&err);
    const std::string name = clean(atspi_accessible_get_name(acc, &err));
    g_clear_error(&err);
    const std::string description = clean(atspi_accessible_get_description(acc, &err));
    g_clear_error(&err);
    const std::string id = clean(atspi_accessible_get_accessible_id(acc, &err));
    g_clear_error(&err);
    int x = 0, y = 0, w = 0, h = 0;
    if (AtspiComponent *component = atspi_accessible_get_component_iface(acc)) {
        if (AtspiRect *r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &err)) {
            x = r->x, y = r->y, w = r->width, h = r->height;
            g_free(r);
        }
        g_clear_error(&err);
        g_object_unref(component);
    }
    if (depth == 1 && onlyWindow && name != onlyWindow)
        return;
    std::string text;
    if (AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(acc)) {
        g_object_unref(editable);
        if (AtspiText *t = atspi_accessible_get_text_iface(acc)) {
            text = clean(atspi_text_get_text(t, 0, -1, &err));
            g_clear_error(&err);
            g_object_unref(t);
        }
    }
    std::printf("%d\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%d\t%s\t%s\n", depth, role.c_str(), name.c_str(), description.c_str(),
                id.c_str(), x, y, w, h, flags.c_str(), text.c_str());
    ++printed;
    const gint n = atspi_accessible_get_child_count(acc, &err);
    g_clear_error(&err);
    for (gint i = 0; i < n && i < kMaxChildren; ++i) {
        AtspiAccessible *child = atspi_accessible_get_child_at_index(acc, i, &err);
        g_clear_error(&err);
        if (!child)
            continue;
        walk(child, depth + 1);
        g_object_unref(child);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: qv_a11y_tree PID [TITLE]\n");
        return 2;
    }
    if (argc == 3)
        onlyWindow = argv[2];
    const guint pid = guint(std::strtoul(argv[1], nullptr, 10));
    if (atspi_init() < 0) {
        std::fprintf(stderr, "qv_a11y_tree: no accessibility bus\n");
        return 1;
    }
    atspi_set_timeout(2000, 5000);
    AtspiAccessible *desktop = atspi_get_desktop(0);
    GError *err = nullptr;
    const gint apps = desktop ? atspi_accessible_get_child_count(desktop, &err) : 0;
    g_clear_error(&err);
    int found = 0;
    for (gint i = 0; i < apps; ++i) {
        AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, &err);
        g_clear_error(&err);
        if (!app)
            continue;
        const guint appPid = atspi_accessible_get_process_id(app, &err);
        g_clear_error(&err);
        if (appPid == pid) {
            ++found;
            walk(app, 0);
        }
        g_object_unref(app);
    }
    if (desktop)
        g_object_unref(desktop);
    return found ? 0 : 1;
}
