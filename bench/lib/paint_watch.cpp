// Times what a user waits for in a window of the program, from outside: it presses keys
// through XTest (as a keyboard does), then watches the window's contents (every change
// the X server reports through the Damage extension, each followed by a copy of the
// window's pixels) until they have settled, and prints how long after the last key the
// window first showed what it finally shows:
//   ms=<from the last key to the settled contents painted> frames=<copies taken>
//   changed=<0 when the window never changed after the last key>
// A caret that blinks (a change no more than a few pixels wide) counts neither as a
// change nor against settling; its pixels are left out of every comparison.
//
// Usage: qv_paint_watch --window NAME [--appear] [--keys "KEY ..."] [--type TEXT]
//                       [--delay MS] [--settle MS] [--timeout MS]
//   --window NAME  the window (its WM_NAME, exactly) whose contents are watched
//   --appear       the window is not on screen before the keys: it is waited for (and
//                  watched from the moment it maps) after them
//   --keys         key presses before the text, as xdotool names them ("super+semicolon",
//                  "ctrl+a BackSpace")
//   --type         a text typed after them, one key per character (ASCII letters,
//                  digits, blanks and the punctuation of an unshifted key)
//   --delay        milliseconds between two keys (default 15)
//   --settle       how long the contents must stay as they are (default 1200 ms)
//   --timeout      the longest wait for the window and for the contents to settle
//                  (default 30000 ms); then it exits 1
// The time is the first copy from which on the contents stayed as they finally are; a
// copy is taken as soon as the server reports a change, so the figure is late by at
// most the time one copy takes (about a millisecond).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void sleepMs(double ms)
{
    if (ms > 0)
        usleep(useconds_t(ms * 1000));
}

struct Frame {
    double at = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1; // inclusive; empty when x1 < x0
    bool empty() const { return x1 < x0; }
    int width() const { return empty() ? 0 : x1 - x0 + 1; }
    int height() const { return empty() ? 0 : y1 - y0 + 1; }
    void add(int x, int y)
    {
        if (empty()) {
            *this = {x, y, x, y};
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    bool holds(int x, int y) const { return !empty() && x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// A caret: a change at most this wide (a text cursor is a line of a pixel or two).
constexpr int kCaretWidth = 3;

// Where two frames differ, leaving out the masked boxes; a frame of another size differs
// everywhere.
Box difference(const Frame &a, const Frame &b, const std::vector<Box> &mask)
{
    Box d;
    if (a.width != b.width || a.height != b.height) {
        d = {0, 0, std::max(a.width, b.width) - 1, std::max(a.height, b.height) - 1};
        return d;
    }
    for (int y = 0; y < a.height; ++y) {
        const std::uint32_t *pa = a.pixels.data() + std::size_t(y) * std::size_t(a.width);
        const std::uint32_t *pb = b.pixels.data() + std::size_t(y) * std::size_t(b.width);
        if (std::memcmp(pa, pb, std::size_t(a.width) * 4) == 0)
            continue;
        for (int x = 0; x < a.width; ++x) {
            if (pa[x] == pb[x])
                continue;
            bool masked = false;
            for (const Box &m : mask)
                masked = masked || m.holds(x, y);
            if (!masked)
                d.add(x, y);
        }
    }
    return d;
}

bool isCaret(const Box &d)
{
    return !d.empty() && d.width() <= kCaretWidth;
}

std::optional<Frame> grab(Display *dpy, Window w, double at)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable)
        return std::nullopt;
    XImage *image = XGetImage(dpy, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    Frame f;
    f.at = at;
    f.width = a.width;
    f.height = a.height;
    f.pixels.resize(std::size_t(a.width) * std::size_t(a.height));
    for (int y = 0; y < a.height; ++y) {
        std::uint32_t *row = f.pixels.data() + std::size_t(y) * std::size_t(a.width);
        if (image->bits_per_pixel == 32) {
            std::memcpy(row, image->data + std::size_t(y) * std::size_t(image->bytes_per_line), std::size_t(a.width) * 4);
            continue;
        }
        for (int x = 0; x < a.width; ++x)
            row[x] = std::uint32_t(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return f;
}

std::optional<std::string> windowName(Display *dpy, Window w)
{
    char *name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        std::string out(name);
        XFree(name);
        return out;
    }
    return std::nullopt;
}

// The first viewable window named `name`, searched from `from` down.
Window findViewable(Display *dpy, Window from, const std::string &name)
{
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, from, &a) && a.map_state == IsViewable && windowName(dpy, from) == name)
        return from;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, from, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    // The topmost first: the last child is on top.
    for (unsigned i = count; i-- > 0 && !found;)
        found = findViewable(dpy, children[i], name);
    if (children)
        XFree(children);
    return found;
}

int xErrors = 0;
int onXError(Display *, XErrorEvent *)
{
    ++xErrors; // a window that went away while it was looked at
    return 0;
}

KeyCode keycodeOf(Display *dpy, const std::string &name)
{
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol && name.size() == 1)
        sym = KeySym(static_cast<unsigned char>(name[0]));
    if (sym == NoSymbol)
        return 0;
    return XKeysymToKeycode(dpy, sym);
}

std::string modifierKey(const std::string &m)
{
    if (m == "super")
        return "Super_L";
    if (m == "ctrl" || m == "control")
        return "Control_L";
    if (m == "shift")
        return "Shift_L";
    if (m == "alt")
        return "Alt_L";
    return m;
}

// One press of a combination such as "super+semicolon": the modifiers down, the key down
// and up, the modifiers up.
bool press(Display *dpy, const std::string &combo)
{
    std::vector<KeyCode> codes;
    std::size_t start = 0;
    while (start <= combo.size()) {
        std::size_t plus = combo.find('+', start);
        if (plus == start && plus + 1 == combo.size()) // the key "+" itself
            plus = std::string::npos;
        const std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        const bool last = plus == std::string::npos;
        const KeyCode code = keycodeOf(dpy, last ? part : modifierKey(part));
        if (!code) {
            std::fprintf(stderr, "no key for '%s'\n", part.c_str());
            return false;
        }
        codes.push_back(code);
        if (last)
            break;
        start = plus + 1;
    }
    for (KeyCode c : codes)
        XTestFakeKeyEvent(dpy, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    XSync(dpy, False);
    return true;
}

std::string keyOfChar(char c)
{
    if (c == ' ')
        return "space";
    static const struct {
        char c;
        const char *name;
    } punctuation[] = {{'-', "minus"}, {'=', "equal"}, {'.', "period"}, {',', "comma"}, {'/', "slash"},
                       {';', "semicolon"}, {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"},
                       {'\\', "backslash"}, {'`', "grave"}};
    for (const auto &p : punctuation)
        if (p.c == c)
            return p.name;
    return std::string(1, c);
}

struct Options {
    std::string window;
    bool appear = false;
    std::vector<std::string> keys;
    std::string text;
    double delay = 15, settle = 1200, timeout = 30000;
};

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ')
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--window")
            o.window = value();
        else if (a == "--appear")
            o.appear = true;
        else if (a == "--keys")
            o.keys = words(value());
        else if (a == "--type")
            o.text = value();
        else if (a == "--delay")
            o.delay = std::atof(value().c_str());
        else if (a == "--settle")
            o.settle = std::atof(value().c_str());
        else if (a == "--timeout")
            o.timeout = std::atof(value().c_str());
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (o.window.empty()) {
        std::fprintf(stderr, "usage: %s --window NAME [--appear] [--keys KEYS] [--type TEXT] [--delay MS] [--settle MS] [--timeout MS]\n",
                     argv[0]);
        return 2;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(onXError);
    int damageEvent = 0, damageError = 0, xtestEvent = 0, xtestError = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &damageError) || !XTestQueryExtension(dpy, &xtestEvent, &xtestError, &major, &minor)) {
        std::fprintf(stderr, "the X server lacks the Damage or XTest extension\n");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    const double deadline = nowMs() + o.timeout;

    std::vector<Frame> frames;
    Window w = 0;
    Damage damage = 0;
    const auto watch = [&](Window target) {
        w = target;
        damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
        XSync(dpy, False);
        if (auto f = grab(dpy, w, nowMs()))
            frames.push_back(std::move(*f));
    };
    if (!o.appear) {
        const Window target = findViewable(dpy, root, o.window);
        if (!target) {
            std::fprintf(stderr, "no window '%s' on screen\n", o.window.c_str());
            return 1;
        }
        watch(target);
    }

    // The keys, then the text; the time of the last one.
    bool first = true;
    for (const std::string &k : o.keys) {
        if (!first)
            sleepMs(o.delay);
        first = false;
        if (!press(dpy, k))
            return 2;
    }
    for (char c : o.text) {
        if (!first)
            sleepMs(o.delay);
        first = false;
        if (!press(dpy, keyOfChar(c)))
            return 2;
    }
    const double lastKey = nowMs();
    const std::size_t before = frames.size(); // copies taken before the last key

    while (o.appear && !w) {
        if (const Window target = findViewable(dpy, root, o.window)) {
            watch(target);
            break;
        }
        if (nowMs() > deadline) {
            std::fprintf(stderr, "the window '%s' never appeared\n", o.window.c_str());
            return 1;
        }
        sleepMs(2);
    }

    // Copies at every change until nothing but a caret changed for the settle time.
    std::vector<Box> carets;
    double lastChange = nowMs();
    const int fd = ConnectionNumber(dpy);
    while (nowMs() - lastChange < o.settle) {
        if (nowMs() > deadline) {
            std::fprintf(stderr, "the window never settled\n");
            return 1;
        }
        pollfd p{fd, POLLIN, 0};
        if (!XPending(dpy))
            poll(&p, 1, 20);
        bool damaged = false;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == damageEvent + XDamageNotify)
                damaged = true;
        }
        if (!damaged)
            continue;
        const double at = nowMs();
        XDamageSubtract(dpy, damage, None, None);
        std::optional<Frame> f = grab(dpy, w, at);
        if (!f)
            continue; // unmapped for now
        if (!frames.empty()) {
            const Box d = difference(frames.back(), *f, carets);
            if (d.empty())
                continue;
            if (isCaret(d))
                carets.push_back(d);
            else
                lastChange = at;
        }
        frames.push_back(std::move(*f));
    }
    if (frames.empty()) {
        std::fprintf(stderr, "no copy of the window could be taken\n");
        return 1;
    }
    // The first copy from which on the window stayed as it finally is.
    const Frame &last = frames.back();
    std::size_t from = frames.size() - 1;
    while (from > 0 && difference(frames[from - 1], last, carets).empty())
        --from;
    const bool changed = from >= before;
    const double ms = changed ? std::max(0.0, frames[from].at - lastKey) : 0.0;
    std::printf("ms=%.1f frames=%zu changed=%d\n", ms, frames.size(), changed ? 1 : 0);
    XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);
    return 0;
}
