// A clipboard owner that misbehaves, for tests of bounded reads.
// Usage: qv_hostile_owner MODE
//   silent     owns CLIPBOARD and never answers
//   slow       answers the target list, then each request only after 30 s
//   endless    offers text/html (answered) and UTF8_STRING as an incremental transfer
//              that never ends, and image/png as one 12 MB property
//   malformed  answers TARGETS with a STRING instead of atoms
//   badatoms   lists atoms that do not exist next to a real UTF8_STRING
//   late [FILE] offers image/png whose first answer is empty; later answers hold the data
//              ("late png bytes", or FILE's bytes sent in 256 KB pieces, as a large
//              copy is, with INCR)
//   bulk N     a well-behaved owner of an N-byte image/png (for the read benchmark)
//   image N    a well-behaved owner of an N-byte image/png (a PNG signature, then bytes that
//              do not compress), made in memory before it takes the clipboard and sent with
//              INCR in 256 KB pieces, as a large copy is
//   oneshot    offers text/html ("<i>quick</i>") and UTF8_STRING ("quick"), answers the first
//              data request and exits
//   mute       offers UTF8_STRING but never answers a data request; prints "asked" at
//              the first one (an owner that hangs or is on its way out)
//   tardy MS   offers UTF8_STRING and answers each data request MS ms late, also after it
//              lost the clipboard (it exits once it has answered); prints "asked" at the
//              first request, then "answered" when the requestor's window took the answer
//              or "requestor gone" when that window no longer existed (an owner built on
//              Xlib ends there, with its copy)
//   trickle N MS
//              offers UTF8_STRING as an incremental transfer of N chunks of 1000 bytes
//              ("chunk <k>" and dots), each sent MS ms after the last was taken, also after
//              it lost the clipboard (it exits once every transfer is done); prints "asked"
//              at the first data request (a large copy that takes long to read)
//   secret     a well-behaved password manager: UTF8_STRING "hunter2" marked with
//              x-kde-passwordManagerHint = "secret"
//   hint TEXT VALUE
//              UTF8_STRING TEXT with x-kde-passwordManagerHint = VALUE
//   uris N [MS [NAME]]
//              a file list (text/uri-list) of N URIs, file:///tmp/qv-hostile/NAME-<i>.txt
//              (NAME: "file" unless given), answered MS ms after it was asked (an owner
//              slow to make its answer ready)
//   names N LENGTH COPIES [GAP_MS [transient]]
//              copies COPIES times, GAP_MS (default 1000) apart, each time offering
//              UTF8_STRING ("copy <k>") and N target names of LENGTH bytes never offered
//              before (answered with one byte); "transient" adds the transient marker.
//              Prints "copied <k>" after each copy and "done" after the last one's gap.
//              GAP_MS 0: each next copy waits for a line on the standard input instead
//              (a reader on a busy machine is never overtaken by the next copy)
//   formats N MIB [GAP_MS]
//              offers N representations, application/x-qv-format-<k> (k from 1), of MIB MiB
//              each (FormatBytes.h), each sent with INCR in pieces of 256 KiB, a piece
//              GAP_MS ms (default 0) after the last was taken: a copy of several large
//              formats. Prints "asked <k>" when format k is first asked for and "sent <k>"
//              when a transfer of it has ended
//   largetext MIB [GAP_MS]
//              the same with one format, UTF8_STRING (the text of format 1), which goes on
//              sending a transfer under way after it lost the clipboard, as xclip does (it
//              exits once every transfer is done)
// Prints "ready" once it owns the clipboard; exits when it loses it. With QV_OWNER_TRACE
// set it reports each request (target atom and requestor window) on its error output; with
// QV_OWNER_TARGETS_INCR set, the "names" mode sends its target list as an incremental
// transfer, 1,024 targets a chunk.
#include "FormatBytes.h"
#include "XcbAtom.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

xcb_connection_t *c;

xcb_atom_t atom(const char *name)
{
    return internAtom(c, name);
}

void notify(const xcb_selection_request_event_t *req, xcb_atom_t property)
{
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = req->time;
    n.requestor = req->requestor;
    n.selection = req->selection;
    n.target = req->target;
    n.property = property;
    xcb_send_event(c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&n));
    xcb_flush(c);
}

struct Incr {
    xcb_window_t requestor;
    xcb_atom_t property;
    const std::string *data = nullptr; // none: the same chunk forever
    size_t offset = 0;
};

// A target list sent in chunks.
struct AtomsIncr {
    xcb_window_t requestor;
    xcb_atom_t property;
    std::vector<xcb_atom_t> atoms;
    size_t offset = 0;
};

// What the "names" mode offers in its current copy.
struct NamesCopy {
    int number = 0;
    std::vector<xcb_atom_t> names;
};

std::string uriList(unsigned long count, const std::string &name)
{
    std::string list;
    list.reserve(count * (34 + name.size()));
    char line[128];
    for (unsigned long i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "file:///tmp/qv-hostile/%.64s-%06lu.txt\r\n", name.c_str(), i);
        list += line;
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "silent";
    int screenNum = 0;
    c = xcb_connect(nullptr, &screenNum);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), utf8 = atom("UTF8_STRING"),
                     html = atom("text/html"), png = atom("image/png"), incr = atom("INCR"),
                     hint = atom("x-kde-passwordManagerHint"), uris = atom("text/uri-list"),
                     transient = atom("application/x-org.nspasteboard.TransientType");

    const bool hintMode = mode == "secret" || mode == "hint";
    const bool tardy = mode == "tardy";
    const bool trickle = mode == "trickle";
    const int trickleChunks = trickle && argc > 2 ? std::atoi(argv[2]) : 0;
    const auto trickleGap = std::chrono::milliseconds(trickle && argc > 3 ? std::atoi(argv[3]) : 100);
    const std::string trickleText = [&] {
        std::string text;
        for (int k = 0; k < trickleChunks; ++k) {
            std::string chunk = "chunk " + std::to_string(k) + " ";
            chunk.resize(1000, '.');
            text += chunk;
        }
        return text;
    }();
    // Chunks of the trickle, each due at its time.
    struct Due {
        std::chrono::steady_clock::time_point at;
        xcb_window_t requestor;
        xcb_atom_t property;
        size_t offset;
    };
    std::vector<Due> dues;
    const auto tardiness = std::chrono::milliseconds(tardy && argc > 2 ? std::atoi(argv[2]) : 1000);
    bool lost = false;
    const std::string hintText = mode == "hint" && argc > 2 ? argv[2] : "hunter2";
    const std::string hintValue = mode == "hint" && argc > 3 ? argv[3] : "secret";
    const bool namesMode = mode == "names";
    const unsigned long nameCount = namesMode && argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const size_t nameLength = namesMode && argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0;
    const int copies = namesMode && argc > 4 ? std::atoi(argv[4]) : 1;
    const auto gap = std::chrono::milliseconds(namesMode && argc > 5 ? std::atoi(argv[5]) : 1000);
    const bool withTransient = namesMode && argc > 6 && std::string(argv[6]) == "transient";
    NamesCopy current;
    // Made before the clipboard is taken: the owner answers at once, whatever the machine's disk does.
    const std::string image = [&] {
        std::string bytes;
        if (mode != "image" || argc < 3)
            return bytes;
        bytes.resize(std::strtoull(argv[2], nullptr, 10));
        uint64_t x = 0x9e3779b97f4a7c15ull;
        for (char &b : bytes) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            b = char(x >> 56);
        }
        bytes.replace(0, std::min<size_t>(8, bytes.size()), std::string("\x89PNG\r\n\x1a\n", 8), 0, std::min<size_t>(8, bytes.size()));
        return bytes;
    }();
    const bool largeText = mode == "largetext";
    const bool formatsMode = mode == "formats" || largeText;
    const int formatArgs = largeText ? 1 : 2; // where the size is
    const int formatCount = largeText ? 1 : formatsMode && argc > 2 ? std::atoi(argv[2]) : 0;
    const size_t formatSize =
        formatsMode && argc > formatArgs + 1 ? std::strtoul(argv[formatArgs + 1], nullptr, 10) * 1024 * 1024 : 0;
    const auto formatGap = std::chrono::milliseconds(formatsMode && argc > formatArgs + 2 ? std::atoi(argv[formatArgs + 2]) : 0);
    std::vector<xcb_atom_t> formatAtoms;
    for (int k = 1; k <= formatCount; ++k)
        formatAtoms.push_back(largeText ? utf8 : atom(formatTarget(k).c_str()));
    std::vector<bool> formatAsked(size_t(formatCount) + 1, false);
    // A transfer of a format under way: the next piece goes at `due` (none: once the last
    // was taken).
    struct FormatSend {
        xcb_window_t requestor;
        xcb_atom_t property;
        int k;
        size_t offset = 0;
        std::optional<std::chrono::steady_clock::time_point> due;
    };
    std::vector<FormatSend> formatSends;
    const auto sendPiece = [&](FormatSend &f) {
        const size_t n = std::min(kFormatPieceBytes, formatSize - f.offset);
        const std::string piece = formatPiece(f.k, f.offset / kFormatPieceBytes, n);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, f.requestor, f.property, formatAtoms[size_t(f.k) - 1], 8,
                            uint32_t(n), piece.data());
        xcb_flush(c);
        f.offset += n;
        f.due.reset();
        return n;
    };
    // Names no one has offered before: the pid and the copy number make them new.
    const auto makeNames = [&](int number) {
        current.number = number;
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (unsigned long i = 0; i < nameCount; ++i) {
            std::string name = "x-qv-" + std::to_string(getpid()) + "." + std::to_string(number) + "." + std::to_string(i) + ".";
            name.resize(std::max(name.size(), nameLength), 'n');
            cookies.push_back(xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()));
        }
        current.names.clear();
        for (xcb_intern_atom_cookie_t cookie : cookies) {
            xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, cookie, nullptr);
            if (r)
                current.names.push_back(r->atom);
            std::free(r);
        }
    };
    if (namesMode)
        makeNames(0);
    const bool copyOnRequest = namesMode && gap.count() == 0;
    auto nextCopy = copyOnRequest ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now() + gap;
    bool told = false;

    xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owns = o && o->owner == w;
    std::free(o);
    if (!owns)
        return 3;
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Incr> incrs;
    std::vector<AtomsIncr> atomIncrs;
    const bool targetsIncr = std::getenv("QV_OWNER_TARGETS_INCR") != nullptr;
    std::vector<std::pair<std::chrono::steady_clock::time_point, xcb_selection_request_event_t>> delayed;
    const std::string chunk(64 * 1024, 'x');

    for (;;) {
        xcb_generic_event_t *ev = xcb_poll_for_event(c);
        if (!ev) {
            if (xcb_connection_has_error(c))
                return 0;
            const auto now = std::chrono::steady_clock::now();
            if (copyOnRequest && nextCopy == std::chrono::steady_clock::time_point::max()) {
                pollfd in{STDIN_FILENO, POLLIN, 0};
                char line[64];
                if (::poll(&in, 1, 0) > 0 && ::read(STDIN_FILENO, line, sizeof line) > 0)
                    nextCopy = now;
            }
            if (namesMode && now >= nextCopy) {
                if (current.number + 1 < copies) {
                    makeNames(current.number + 1);
                    xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
                    xcb_flush(c);
                    std::printf("copied %d\n", current.number);
                    std::fflush(stdout);
                    nextCopy = copyOnRequest ? std::chrono::steady_clock::time_point::max() : now + gap;
                } else if (!told) {
                    told = true;
                    std::printf("done\n");
                    std::fflush(stdout);
                }
            }
            for (auto it = delayed.begin(); it != delayed.end();) {
                if (it->first <= now) {
                    const auto &req = it->second;
                    const char *text = "finally";
                    const xcb_void_cookie_t written =
                        xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, utf8, 8, 7, text);
                    xcb_generic_error_t *e = tardy ? xcb_request_check(c, written) : nullptr;
                    if (!tardy)
                        xcb_discard_reply(c, written.sequence);
                    notify(&req, req.property);
                    if (tardy) {
                        // Told once the server has passed the answer on.
                        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                        std::printf(e ? "requestor gone\n" : "answered\n");
                        std::fflush(stdout);
                    }
                    std::free(e);
                    it = delayed.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto it = formatSends.begin(); it != formatSends.end();) {
                if (it->due && *it->due <= now && sendPiece(*it) == 0) {
                    // The empty piece ends the transfer; told once the server has it.
                    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                    std::printf("sent %d\n", it->k);
                    std::fflush(stdout);
                    it = formatSends.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto it = dues.begin(); it != dues.end();) {
                if (it->at > now) {
                    ++it;
                    continue;
                }
                const size_t n = std::min<size_t>(1000, trickleText.size() - it->offset);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, utf8, 8, uint32_t(n),
                                    trickleText.data() + it->offset);
                xcb_flush(c);
                for (Incr &i : incrs)
                    if (i.requestor == it->requestor && i.property == it->property)
                        i.offset = it->offset + n;
                if (n == 0) {
                    // The last chunk is in before it may end: a program that ends with events
                    // unread loses what it sent last.
                    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                    incrs.erase(std::remove_if(incrs.begin(), incrs.end(),
                                               [&](const Incr &i) { return i.requestor == it->requestor && i.property == it->property; }),
                                incrs.end());
                }
                it = dues.erase(it);
            }
            if (lost && delayed.empty() && dues.empty() && incrs.empty() && formatSends.empty())
                return 0;
            int wait = 50;
            for (const FormatSend &f : formatSends)
                if (f.due)
                    wait = std::min<int>(wait, int(std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                              *f.due - now).count())));
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, wait);
            continue;
        }
        const uint8_t type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(ev);
            if ((!tardy || delayed.empty()) && (!trickle || incrs.empty()) && (!largeText || formatSends.empty()))
                return 0;
            lost = true; // the requests asked while it held the clipboard are still answered
            continue;
        }
        if (type == XCB_PROPERTY_NOTIFY) {
            auto *pn = reinterpret_cast<xcb_property_notify_event_t *>(ev);
            if (pn->state == XCB_PROPERTY_DELETE) {
                for (auto it = atomIncrs.begin(); it != atomIncrs.end();) {
                    if (it->requestor != pn->window || it->property != pn->atom) {
                        ++it;
                        continue;
                    }
                    // The next 1,024 targets; none ends the transfer.
                    const size_t n = std::min<size_t>(1024, it->atoms.size() - it->offset);
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, it->requestor, it->property, XCB_ATOM_ATOM, 32, uint32_t(n),
                                        it->atoms.data() + it->offset);
                    it->offset += n;
                    it = n == 0 ? atomIncrs.erase(it) : it + 1;
                }
                for (FormatSend &f : formatSends)
                    if (f.requestor == pn->window && f.property == pn->atom && !f.due)
                        f.due = std::chrono::steady_clock::now() + formatGap;
                for (auto it = incrs.begin(); it != incrs.end();) {
                    Incr &i = *it;
                    if (i.requestor != pn->window || i.property != pn->atom) {
                        ++it;
                    } else if (trickle) { // the next chunk, after a while
                        dues.push_back({std::chrono::steady_clock::now() + trickleGap, i.requestor, i.property, i.offset});
                        ++it;
                    } else if (!i.data) { // the next chunk, forever
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, i.requestor, i.property, utf8, 8,
                                            uint32_t(chunk.size()), chunk.data());
                        ++it;
                    } else { // the next piece of the file; an empty one ends the transfer
                        const size_t n = std::min<size_t>(256 * 1024, i.data->size() - i.offset);
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, i.requestor, i.property, png, 8, uint32_t(n),
                                            i.data->data() + i.offset);
                        i.offset += n;
                        it = n == 0 ? incrs.erase(it) : it + 1;
                    }
                }
                xcb_flush(c);
            }
        }
        if (type == XCB_SELECTION_REQUEST) {
            auto *req = reinterpret_cast<xcb_selection_request_event_t *>(ev);
            if (std::getenv("QV_OWNER_TRACE"))
                std::fprintf(stderr, "request target %u from 0x%x\n", req->target, req->requestor);
            const xcb_atom_t prop = req->property ? req->property : req->target;
            if (mode == "silent") {
                // never answer
            } else if (req->target == targets) {
                if (mode == "malformed") {
                    const char *junk = "not atoms";
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_STRING, 8, 9, junk);
                } else if (mode == "oneshot") {
                    const xcb_atom_t list[] = {targets, html, utf8};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32, 3, list);
                } else if (mode == "late" || mode == "bulk" || mode == "image") {
                    const xcb_atom_t list[] = {targets, png};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32, 2, list);
                } else if (mode == "mute" || tardy || trickle) {
                    const xcb_atom_t list[] = {targets, utf8};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32, 2, list);
                } else if (hintMode) {
                    const xcb_atom_t list[] = {targets, utf8, hint};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32, 3, list);
                } else if (mode == "uris") {
                    const xcb_atom_t list[] = {targets, uris};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32, 2, list);
                } else if (namesMode) {
                    std::vector<xcb_atom_t> list{targets, utf8};
                    if (withTransient)
                        list.push_back(transient);
                    list.insert(list.end(), current.names.begin(), current.names.end());
                    if (targetsIncr) {
                        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                        xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &mask);
                        const uint32_t size = uint32_t(list.size() * 4);
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, incr, 32, 1, &size);
                        atomIncrs.push_back({req->requestor, prop, std::move(list)});
                    } else {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32,
                                            uint32_t(list.size()), list.data());
                    }
                } else if (formatsMode) {
                    std::vector<xcb_atom_t> list{targets};
                    list.insert(list.end(), formatAtoms.begin(), formatAtoms.end());
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32,
                                        uint32_t(list.size()), list.data());
                } else if (mode == "badatoms") {
                    const xcb_atom_t list[] = {targets, 0x0fffff01, utf8, 0x0fffff02};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32, 4, list);
                } else {
                    const xcb_atom_t list[] = {targets, html, utf8, png};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, XCB_ATOM_ATOM, 32,
                                        mode == "slow" ? 3 : 4, list);
                }
                notify(req, prop);
            } else if (mode == "mute") {
                static bool told = false;
                if (!told) {
                    told = true;
                    std::printf("asked\n");
                    std::fflush(stdout);
                }
            } else if (mode == "slow") {
                delayed.emplace_back(std::chrono::steady_clock::now() + std::chrono::seconds(30), *req);
            } else if (trickle && req->target == utf8) {
                static bool told = false;
                if (!told) {
                    told = true;
                    std::printf("asked\n");
                    std::fflush(stdout);
                }
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t size = uint32_t(trickleText.size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, incr, 32, 1, &size);
                incrs.push_back({req->requestor, prop, &trickleText, 0});
                notify(req, prop);
            } else if (tardy && req->target == utf8) {
                static bool told = false;
                if (!told) {
                    told = true;
                    std::printf("asked\n");
                    std::fflush(stdout);
                }
                delayed.emplace_back(std::chrono::steady_clock::now() + tardiness, *req);
            } else if (mode == "oneshot") {
                if (req->target == utf8)
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, utf8, 8, 5, "quick");
                else
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, html, 8, 12, "<i>quick</i>");
                notify(req, prop);
                std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // answer delivered
                return 0;
            } else if (mode == "image" && req->target == png) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t size = uint32_t(image.size());
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, incr, 32, 1, &size);
                incrs.push_back({req->requestor, prop, &image, 0});
                notify(req, prop);
            } else if (mode == "bulk" && req->target == png) {
                static const std::string bytes(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024, 'p');
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, png, 8, uint32_t(bytes.size()), bytes.data());
                notify(req, prop);
            } else if (mode == "late" && req->target == png) {
                static int asked = 0;
                static const std::string file = [&] {
                    std::ifstream in(argc > 2 ? argv[2] : "", std::ios::binary);
                    return std::string(std::istreambuf_iterator<char>(in), {});
                }();
                if (asked++ > 0 && argc > 2) {
                    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &mask);
                    const uint32_t size = uint32_t(file.size());
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, incr, 32, 1, &size);
                    incrs.push_back({req->requestor, prop, &file, 0});
                } else {
                    const char *bytes = "late png bytes";
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, png, 8,
                                        asked == 1 ? 0 : uint32_t(std::strlen(bytes)), bytes);
                }
                notify(req, prop);
            } else if (hintMode && (req->target == utf8 || req->target == hint)) {
                const std::string &value = req->target == utf8 ? hintText : hintValue;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, utf8, 8, uint32_t(value.size()), value.data());
                notify(req, prop);
            } else if (mode == "uris" && req->target == uris) {
                static const std::string list =
                    uriList(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1, argc > 4 ? argv[4] : "file");
                if (argc > 3)
                    usleep(useconds_t(std::strtoul(argv[3], nullptr, 10)) * 1000);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, uris, 8, uint32_t(list.size()), list.data());
                notify(req, prop);
            } else if (namesMode && req->target == utf8) {
                const std::string text = "copy " + std::to_string(current.number);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, utf8, 8, uint32_t(text.size()), text.data());
                notify(req, prop);
            } else if (namesMode && (req->target == transient
                                     || std::find(current.names.begin(), current.names.end(), req->target) != current.names.end())) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, req->target, 8,
                                    req->target == transient ? 0 : 1, "v");
                notify(req, prop);
            } else if (formatsMode && std::find(formatAtoms.begin(), formatAtoms.end(), req->target) != formatAtoms.end()) {
                const int k = int(std::find(formatAtoms.begin(), formatAtoms.end(), req->target) - formatAtoms.begin()) + 1;
                if (!formatAsked[size_t(k)]) {
                    formatAsked[size_t(k)] = true;
                    std::printf("asked %d\n", k);
                    std::fflush(stdout);
                }
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t size = uint32_t(formatSize);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, incr, 32, 1, &size);
                formatSends.push_back({req->requestor, prop, k, 0, std::nullopt});
                notify(req, prop);
            } else if (mode == "badatoms" && req->target == utf8) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, utf8, 8, 2, "ok");
                notify(req, prop);
            } else if (mode == "endless" && req->target == html) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, html, 8, 9, "<b>ok</b>");
                notify(req, prop);
            } else if (mode == "endless" && req->target == utf8) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, req->requestor, XCB_CW_EVENT_MASK, &mask);
                const uint32_t size = 1u << 30;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, incr, 32, 1, &size);
                incrs.push_back({req->requestor, prop});
                notify(req, prop);
            } else if (mode == "endless" && req->target == png) {
                const std::string big(12u * 1024 * 1024, '\x89');
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, prop, png, 8, uint32_t(big.size()), big.data());
                notify(req, prop);
            } else {
                notify(req, XCB_NONE);
            }
            xcb_flush(c);
        }
        std::free(ev);
    }
}
