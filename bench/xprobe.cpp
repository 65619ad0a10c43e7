#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The X side of the benchmarks, where a Python interpreter would add its own delay to what is
// measured. Times are CLOCK_MONOTONIC nanoseconds, the clock of Python's time.monotonic_ns().
//
//   xprobe watch [COVER]
//     Reports every top-level window that is mapped ("map NS WINDOW WIDTH HEIGHT"), the first
//     damage inside it ("paint NS WINDOW"), the moment the damage accumulated since the map
//     covers COVER (default 0.9) of its area ("cover NS WINDOW") and the first moment after
//     that it shows more than one colour ("frame NS WINDOW"): its first frame. A window that
//     is all one colour is blank yet, whoever filled it: the server, which paints a window's
//     background as it maps it, or a toolkit clearing it before it lays out its content.
//     The pointer is moved to the screen's bottom-right corner first, out of every window.
//   xprobe click [--blink] X,Y,W,H CLICKS SETTLE-MS KEYX,KEYY [KEYX,KEYY...]
//     Clicks the keys in turn with XTEST, CLICKS times, and prints one line per click: the
//     milliseconds from the button's release to the first damage after which the readout
//     rectangle X,Y,W,H (root coordinates) shows the picture it settles on; "miss" when the
//     readout did not change, "press" when it changed on the press already. SETTLE-MS is the
//     pause after the move and after the press, and a quarter of the quiet that ends a click.
//     --blink: the readout holds a blinking text cursor; each click waits for it to turn.
namespace {

[[nodiscard]] std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

[[nodiscard]] std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const int x0 = std::max(a.x, b.x);
    const int y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w);
    const int y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

struct Server {
    ::Display* dpy = nullptr;
    Window root = 0;
    int damageEvent = 0;
    Damage damage = 0;

    // Damage on the root window reports every drawing on the screen, a window's inferiors
    // included, from before any client window exists: nothing drawn early can be missed.
    bool open() {
        dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) return false;
        // A window that goes away while it is asked about is no reason to stop watching.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        int damageError = 0;
        if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) return false;
        root = DefaultRootWindow(dpy);
        damage = XDamageCreate(dpy, root, XDamageReportRawRectangles);
        return true;
    }
    ~Server() {
        if (dpy != nullptr) XCloseDisplay(dpy);
    }
    [[nodiscard]] bool isDamage(const XEvent& e) const {
        return e.type == damageEvent + XDamageNotify;
    }
};

// The pixels of a window that damage has touched since its map.
class Coverage {
  public:
    Coverage(Rect where, double cover) : where_(where), need_(cover * where.w * where.h) {
        marks_.assign(static_cast<std::size_t>(where.w) * static_cast<std::size_t>(where.h), 0);
    }
    [[nodiscard]] const Rect& where() const { return where_; }
    // Whether the damage fell inside the window.
    bool add(const Rect& damaged) {
        const auto part = intersect(where_, damaged);
        if (!part) return false;
        for (int y = part->y - where_.y; y < part->y - where_.y + part->h; ++y) {
            auto* row = &marks_[static_cast<std::size_t>(y) * static_cast<std::size_t>(where_.w)];
            for (int x = part->x - where_.x; x < part->x - where_.x + part->w; ++x) {
                covered_ += 1 - row[x];
                row[x] = 1;
            }
        }
        return true;
    }
    [[nodiscard]] bool complete() const { return static_cast<double>(covered_) >= need_; }

  private:
    Rect where_;
    double need_;
    std::vector<std::uint8_t> marks_;
    long covered_ = 0;
};

// Whether the rectangle shows one colour only.
[[nodiscard]] bool isFlat(::Display* dpy, Window root, const Rect& window) {
    const Rect screen{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)),
                      DisplayHeight(dpy, DefaultScreen(dpy))};
    const auto shown = intersect(window, screen);
    if (!shown) return true;
    const Rect& r = *shown;
    XImage* image = XGetImage(dpy, root, r.x, r.y, static_cast<unsigned>(r.w),
                              static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool flat = true;
    for (int y = 0; y < r.h && flat; ++y) {
        for (int x = 0; x < r.w && flat; ++x) flat = XGetPixel(image, x, y) == first;
    }
    XDestroyImage(image);
    return flat;
}

int watch(double cover) {
    Server x;
    if (!x.open()) {
        std::fprintf(stderr, "xprobe: no X display with the DAMAGE extension\n");
        return 1;
    }
    XSelectInput(x.dpy, x.root, SubstructureNotifyMask);
    // The pointer rests in the screen's last corner, outside every window measured: a toolkit
    // asks the server about the pointer's devices when the pointer enters its window, so a
    // window that is centred, where Xvfb puts the pointer, would pay for that alone.
    XWarpPointer(x.dpy, None, x.root, 0, 0, 0, 0, DisplayWidth(x.dpy, DefaultScreen(x.dpy)) - 1,
                 DisplayHeight(x.dpy, DefaultScreen(x.dpy)) - 1);
    XSync(x.dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);
    struct Watched {
        Coverage coverage;
        bool painted = false;
        bool covered = false;
    };
    std::map<Window, Watched> watched;
    for (;;) {
        XEvent e;
        XNextEvent(x.dpy, &e);
        const std::int64_t t = nowNs();
        if (e.type == MapNotify && e.xmap.event == x.root && !e.xmap.override_redirect) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x.dpy, e.xmap.window, &a)) continue;
            const Rect where{a.x + a.border_width, a.y + a.border_width, a.width, a.height};
            watched.erase(e.xmap.window);
            watched.emplace(e.xmap.window, Watched{Coverage(where, cover)});
            std::printf("map %lld 0x%lx %d %d\n", static_cast<long long>(t), e.xmap.window, a.width,
                        a.height);
        } else if ((e.type == UnmapNotify && e.xunmap.event == x.root) ||
                   (e.type == DestroyNotify && e.xdestroywindow.event == x.root)) {
            watched.erase(e.type == UnmapNotify ? e.xunmap.window : e.xdestroywindow.window);
        } else if (e.type == ConfigureNotify && e.xconfigure.event == x.root) {
            // A window that changes its size after the map has its first frame at its new size.
            const auto it = watched.find(e.xconfigure.window);
            if (it != watched.end()) {
                const XConfigureEvent& c = e.xconfigure;
                const Rect now{c.x + c.border_width, c.y + c.border_width, c.width, c.height};
                const Rect& was = it->second.coverage.where();
                if (now.x != was.x || now.y != was.y || now.w != was.w || now.h != was.h) {
                    it->second.coverage = Coverage(now, cover);
                    it->second.covered = false;
                }
            }
        } else if (x.isDamage(e)) {
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            const Rect damaged{d.area.x, d.area.y, d.area.width, d.area.height};
            for (auto it = watched.begin(); it != watched.end();) {
                Watched& w = it->second;
                const bool inside = w.coverage.add(damaged);
                const auto report = [&](const char* what) {
                    std::printf("%s %lld 0x%lx\n", what, static_cast<long long>(t), it->first);
                };
                if (inside && !w.painted) {
                    w.painted = true;
                    report("paint");
                }
                if (inside && w.coverage.complete() && !w.covered) {
                    w.covered = true;
                    report("cover");
                }
                if (inside && w.coverage.complete() && !isFlat(x.dpy, x.root, w.coverage.where())) {
                    report("frame");
                    it = watched.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::fflush(stdout);
    }
}

[[nodiscard]] std::optional<Rect> parseRect(const char* text) {
    Rect r;
    if (std::sscanf(text, "%d,%d,%d,%d", &r.x, &r.y, &r.w, &r.h) != 4 || r.w <= 0 || r.h <= 0) {
        return std::nullopt;
    }
    return r;
}

struct Point {
    int x = 0;
    int y = 0;
};

[[nodiscard]] std::optional<Point> parsePoint(const char* text) {
    Point p;
    if (std::sscanf(text, "%d,%d", &p.x, &p.y) != 2) return std::nullopt;
    return p;
}

// The pixels of a rectangle of the screen, as the server holds them now.
[[nodiscard]] std::vector<char> pixels(::Display* dpy, Window root, const Rect& r) {
    std::vector<char> out;
    XImage* image = XGetImage(dpy, root, r.x, r.y, static_cast<unsigned>(r.w),
                              static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.assign(image->data, image->data + static_cast<std::ptrdiff_t>(image->bytes_per_line) * r.h);
    XDestroyImage(image);
    return out;
}

void sleepMs(int ms) {
    const timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&ts, nullptr);
}

// Waits for the next event until `deadline`; false when none came.
bool nextEvent(::Display* dpy, XEvent& e, std::int64_t deadline) {
    while (XPending(dpy) == 0) {
        const std::int64_t left = deadline - nowNs();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left / 1'000'000 + 1));
    }
    XNextEvent(dpy, &e);
    return true;
}

struct Shown {
    std::int64_t at;
    std::vector<char> picture;
};

// One click on `key`; the milliseconds from the release to the readout's new picture, or a
// word saying why there is none.
std::string clickOnce(Server& x, const Rect& readout, Point key, int settleMs, bool blinks) {
    const auto touchesReadout = [&](const XEvent& e) {
        if (!x.isDamage(e)) return false;
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
        return intersect(readout, Rect{d.area.x, d.area.y, d.area.width, d.area.height})
            .has_value();
    };
    const auto drain = [&] {
        XSync(x.dpy, False);
        while (XPending(x.dpy) > 0) {
            XEvent e;
            XNextEvent(x.dpy, &e);
        }
    };
    XTestFakeMotionEvent(x.dpy, -1, key.x, key.y, CurrentTime);
    XSync(x.dpy, False);
    sleepMs(settleMs);
    if (blinks) {
        // A text cursor that blinks on its own changes the readout twice a second or so:
        // the click follows right after it has turned, to be done before it turns again.
        drain();
        const std::int64_t giveUp = nowNs() + 1'500'000'000LL;
        XEvent e;
        while (nextEvent(x.dpy, e, giveUp) && !touchesReadout(e)) {
        }
        sleepMs(10);
        drain();
    }
    const auto beforePress = pixels(x.dpy, x.root, readout);
    XTestFakeButtonEvent(x.dpy, 1, True, CurrentTime);
    XSync(x.dpy, False);
    sleepMs(settleMs);
    drain();
    const auto before = pixels(x.dpy, x.root, readout);
    if (before != beforePress) return "press";  // the program acts on the press
    drain();

    const std::int64_t released = nowNs();
    XTestFakeButtonEvent(x.dpy, 1, False, CurrentTime);
    XFlush(x.dpy);
    // Every damage to the readout is followed by a look at its pixels. The picture belongs
    // to the latest damage received before it was taken, so a change is never dated early.
    std::vector<Shown> shown;
    std::int64_t last = released;
    const std::int64_t giveUp = released + 2'000'000'000LL;
    for (;;) {
        const std::int64_t quietUntil =
            shown.empty() ? giveUp : last + std::int64_t{settleMs} * 4 * 1'000'000;
        XEvent e;
        if (!nextEvent(x.dpy, e, std::min(giveUp, quietUntil))) break;
        if (!touchesReadout(e)) continue;
        std::int64_t at = nowNs();
        for (bool more = true; more;) {
            auto picture = pixels(x.dpy, x.root, readout);
            more = false;
            while (XEventsQueued(x.dpy, QueuedAlready) > 0) {
                XNextEvent(x.dpy, &e);
                if (touchesReadout(e)) {
                    at = nowNs();
                    more = true;
                }
            }
            shown.push_back({at, std::move(picture)});
        }
        last = at;
    }
    const auto settled = pixels(x.dpy, x.root, readout);
    if (settled == before) return "miss";
    for (const Shown& s : shown) {
        if (s.picture == settled) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", static_cast<double>(s.at - released) / 1e6);
            return text;
        }
    }
    return "undamaged";  // changed without a damage report: cannot be timed
}

int click(const Rect& readout, int clicks, const std::vector<Point>& keys, int settleMs,
          bool blinks) {
    Server x;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!x.open() || !XTestQueryExtension(x.dpy, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "xprobe: no X display with the DAMAGE and XTEST extensions\n");
        return 1;
    }
    for (int i = 0; i < clicks; ++i) {
        std::printf("%s\n", clickOnce(x, readout, keys[static_cast<std::size_t>(i) % keys.size()],
                                      settleMs, blinks)
                                .c_str());
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "watch" && args.size() <= 2) {
        const double cover = args.size() == 2 ? std::atof(argv[2]) : 0.9;
        return watch(cover);
    }
    if (args.size() >= 5 && args[0] == "click") {
        const bool blinks = args[1] == "--blink";
        const int first = blinks ? 2 : 1;
        const auto readout = parseRect(argv[first + 1]);
        const int clicks = std::atoi(argv[first + 2]);
        const int settleMs = std::atoi(argv[first + 3]);
        std::vector<Point> keys;
        for (int i = first + 4; i < argc; ++i) {
            if (const auto key = parsePoint(argv[i])) keys.push_back(*key);
        }
        if (readout && clicks > 0 && settleMs >= 0 && !keys.empty() &&
            static_cast<int>(keys.size()) == argc - first - 4) {
            return click(*readout, clicks, keys, settleMs, blinks);
        }
    }
    std::fprintf(
        stderr,
        "usage: xprobe watch [COVER]\n"
        "       xprobe click [--blink] X,Y,W,H CLICKS SETTLE-MS KEYX,KEYY [KEYX,KEYY...]\n");
    return 2;
}
