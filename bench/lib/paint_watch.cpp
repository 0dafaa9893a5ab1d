// Times what a user waits for in a window of the program, from outside: it presses keys
// and clicks through XTest (as a keyboard and a mouse do), then watches the window's
// contents (every change the X server reports through the Damage extension, and every
// change of the window's size, each followed by a copy of the window's pixels) until they
// have settled, and prints how long
// after the last key or click the window first showed what it finally shows:
//   ms=<from the last key to the settled contents painted> frames=<copies taken>
//   changed=<0 when the window never changed after the last key>
// A caret that blinks (a change no more than a few pixels wide) counts neither as a
// change nor against settling; its pixels are left out of every comparison.
//
// Usage: qv_paint_watch --window NAME [--appear] [ACTION...] [--gate FILE OFFSET TEXT]...
//                       [--delay MS] [--settle MS] [--timeout MS] [--verbose] [--dump DIR]
//   --window NAME  the window (its WM_NAME, exactly) whose contents are watched
//   --appear       the window is not on screen before the actions: it is waited for (and
//                  watched from the moment it maps) after them
//   ACTION         in the order given: --keys "KEY ..." (key presses as xdotool names
//                  them: "super+semicolon", "ctrl+a BackSpace"), --type TEXT (a key a
//                  character of printable ASCII, with Shift where the keyboard needs it),
//                  --click X Y (the pointer moved to the screen's X,Y and its first button
//                  clicked)
//   --gate         the contents count as settled only once TEXT has appeared in FILE after
//                  its first OFFSET bytes (several gates: each after the one before). A
//                  bench names what tells it that the whole answer has come (the one item
//                  a query matches was found, say); the time is still the pixels'.
//   --delay        milliseconds between two actions (default 15)
//   --settle       how long the contents must stay as they are (default 1200 ms)
//   --timeout      the longest wait for the window and for the contents to settle
//                  (default 30000 ms); then it exits 1
//   --verbose      every copy's time and what changed, on standard error
//   --dump DIR     every copy kept as DIR/<n>.ppm
// The time is that of the first copy from which on the window stayed as it finally is; a
// copy is taken as soon as the server reports a change, so the figure is late by at most
// the time one copy takes (about a millisecond).
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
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

// The first viewable window named `name`, searched from `from` down, the topmost first.
Window findViewable(Display *dpy, Window from, const std::string &name)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, from, &a) || a.map_state != IsViewable)
        return 0;
    if (windowName(dpy, from) == name)
        return from;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, from, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = count; i-- > 0 && !found;)
        found = findViewable(dpy, children[i], name);
    if (children)
        XFree(children);
    return found;
}

int onXError(Display *, XErrorEvent *)
{
    return 0; // a window that went away while it was looked at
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
    for (;;) {
        std::size_t plus = combo.find('+', start);
        if (plus == start && plus + 1 == combo.size()) // the key "+" itself
            plus = std::string::npos;
        const bool last = plus == std::string::npos;
        const std::string part = combo.substr(start, last ? std::string::npos : plus - start);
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

void click(Display *dpy, int x, int y)
{
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
}

// The key that types the character c (ASCII; its keysym is its code), with Shift when
// the keyboard has it on the key's second level.
bool typeChar(Display *dpy, char c)
{
    const KeySym sym = KeySym(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code) {
        std::fprintf(stderr, "no key types '%c'\n", c);
        return false;
    }
    const bool shifted = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym;
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    XSync(dpy, False);
    return true;
}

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

struct Action {
    enum Kind { Key, Char, Click } kind = Key;
    std::string key; // a Key's combination, a Char's character
    int x = 0, y = 0;
};

struct Gate {
    std::string file;
    std::size_t offset = 0;
    std::string text;
};

// Whether every gate's text has appeared, each after the one before.
bool gatesOpen(const std::vector<Gate> &gates)
{
    std::size_t after = 0; // in the file of the gate before
    std::string lastFile;
    for (const Gate &g : gates) {
        std::ifstream in(g.file, std::ios::binary);
        if (!in)
            return false;
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t from = std::max(g.offset, g.file == lastFile ? after : 0);
        if (from > content.size())
            return false;
        const std::size_t at = content.find(g.text, from);
        if (at == std::string::npos)
            return false;
        after = at + g.text.size();
        lastFile = g.file;
    }
    return true;
}

void dumpFrames(const std::vector<Frame> &frames, const std::string &dir)
{
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        const std::string path = dir + "/" + std::to_string(i) + ".ppm";
        FILE *out = std::fopen(path.c_str(), "wb");
        if (!out)
            continue;
        std::fprintf(out, "P6\n%d %d\n255\n", f.width, f.height);
        for (std::uint32_t p : f.pixels) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, out);
        }
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string windowTitle, dump;
    bool appear = false, verbose = false;
    double delay = 15, settle = 1200, timeout = 30000;
    std::vector<Action> actions;
    std::vector<Gate> gates;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--window") {
            windowTitle = value();
        } else if (a == "--appear") {
            appear = true;
        } else if (a == "--keys") {
            for (const std::string &k : words(value()))
                actions.push_back({Action::Key, k});
        } else if (a == "--type") {
            for (char c : value())
                actions.push_back({Action::Char, std::string(1, c)});
        } else if (a == "--click") {
            Action c{Action::Click, {}};
            c.x = std::atoi(value().c_str());
            c.y = std::atoi(value().c_str());
            actions.push_back(c);
        } else if (a == "--gate") {
            Gate g;
            g.file = value();
            g.offset = std::size_t(std::atoll(value().c_str()));
            g.text = value();
            gates.push_back(g);
        } else if (a == "--delay") {
            delay = std::atof(value().c_str());
        } else if (a == "--settle") {
            settle = std::atof(value().c_str());
        } else if (a == "--timeout") {
            timeout = std::atof(value().c_str());
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--dump") {
            dump = value();
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (windowTitle.empty()) {
        std::fprintf(stderr, "usage: %s --window NAME [--appear] [--keys KEYS] [--type TEXT] [--click X Y] "
                             "[--gate FILE OFFSET TEXT] [--delay MS] [--settle MS] [--timeout MS] [--verbose] [--dump DIR]\n",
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
    const double deadline = nowMs() + timeout;

    std::vector<Frame> frames;
    Window w = 0;
    Damage damage = 0;
    const auto watch = [&](Window target) {
        w = target;
        damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
        // A new size shows at once, before the program has drawn anything for it (the old
        // pixels cut off or the new room empty): a change the user sees too.
        XSelectInput(dpy, w, StructureNotifyMask);
        XSync(dpy, False);
        if (auto f = grab(dpy, w, nowMs()))
            frames.push_back(std::move(*f));
    };
    if (!appear) {
        const Window target = findViewable(dpy, root, windowTitle);
        if (!target) {
            std::fprintf(stderr, "no window '%s' on screen\n", windowTitle.c_str());
            return 1;
        }
        watch(target);
    }

    // The actions; the time of the last one.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (i > 0)
            sleepMs(delay);
        const Action &a = actions[i];
        const bool done = a.kind == Action::Click ? (click(dpy, a.x, a.y), true)
                          : a.kind == Action::Char ? typeChar(dpy, a.key[0])
                                                   : press(dpy, a.key);
        if (!done)
            return 2;
    }
    const double lastAction = nowMs();
    const std::size_t before = frames.size(); // copies taken before the last action

    while (appear && !w) {
        if (const Window target = findViewable(dpy, root, windowTitle)) {
            watch(target);
            break;
        }
        if (nowMs() > deadline) {
            std::fprintf(stderr, "the window '%s' never appeared\n", windowTitle.c_str());
            return 1;
        }
        sleepMs(2);
    }

    // Copies at every change, until nothing but a caret changed for the settle time and
    // the gates are open.
    std::vector<Box> carets;
    double lastChange = nowMs();
    bool open = gates.empty();
    const int fd = ConnectionNumber(dpy);
    while (nowMs() - lastChange < settle || !open) {
        if (nowMs() > deadline) {
            std::fprintf(stderr, open ? "the window never settled\n" : "a gate never opened\n");
            if (!dump.empty())
                dumpFrames(frames, dump);
            return 1;
        }
        if (!open)
            open = gatesOpen(gates);
        pollfd p{fd, POLLIN, 0};
        if (!XPending(dpy))
            poll(&p, 1, 20);
        bool damaged = false;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == damageEvent + XDamageNotify || (e.type == ConfigureNotify && e.xconfigure.window == w))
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
            if (verbose)
                std::fprintf(stderr, "%+.1f ms: %dx%d changed %dx%d at %d,%d\n", at - lastAction, f->width, f->height, d.width(),
                             d.height(), d.x0, d.y0);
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
    if (!dump.empty())
        dumpFrames(frames, dump);
    // The first copy from which on the window stayed as it finally is.
    const Frame &last = frames.back();
    std::size_t from = frames.size() - 1;
    while (from > 0 && difference(frames[from - 1], last, carets).empty())
        --from;
    const bool changed = from >= before;
    const double ms = changed ? std::max(0.0, frames[from].at - lastAction) : 0.0;
    std::printf("ms=%.1f frames=%zu changed=%d\n", ms, frames.size(), changed ? 1 : 0);
    XDamageDestroy(dpy, damage);
    XCloseDisplay(dpy);
    return 0;
}
