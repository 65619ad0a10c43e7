#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
//     damage inside it ("paint NS WINDOW") and the moment the damage accumulated since the
//     map covers COVER (default 0.9) of its area ("frame NS WINDOW"): its first frame. The
//     server's own fill of a window's background as it maps counts towards the area, but
//     makes a frame only where it shows more than one colour (keys drawn as windows of their
//     own); a flat fill waits for the program's drawing.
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

struct Display {
    ::Display* dpy = nullptr;
    Window root = 0;
    int damageEvent = 0;
    Damage damage = 0;

    // Damage on the root window reports every drawing on the screen, a window's inferiors
    // included, from before any client window exists: nothing drawn early can be missed.
    bool open() {
        dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) return false;
        int damageError = 0;
        if (!XDamageQueryExtension(dpy, &damageEvent, &damageError)) return false;
        root = DefaultRootWindow(dpy);
        damage = XDamageCreate(dpy, root, XDamageReportRawRectangles);
        return true;
    }
    ~Display() {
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
    Display x;
    if (!x.open()) {
        std::fprintf(stderr, "xprobe: no X display with the DAMAGE extension\n");
        return 1;
    }
    XSelectInput(x.dpy, x.root, SubstructureNotifyMask);
    XSync(x.dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);
    struct Watched {
        Coverage coverage;
        std::uint64_t serverFillUntil;  // the last event the server's fill at the map may send
        bool painted = false;
    };
    std::map<Window, Watched> watched;
    std::uint64_t events = 0;
    for (;;) {
        XEvent e;
        XNextEvent(x.dpy, &e);
        const std::int64_t t = nowNs();
        ++events;
        if (e.type == MapNotify && e.xmap.event == x.root && !e.xmap.override_redirect) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(x.dpy, e.xmap.window, &a)) continue;
            const Rect where{a.x + a.border_width, a.y + a.border_width, a.width, a.height};
            // A window with a background is filled by the server as it maps, before its
            // program has drawn anything: that damage is queued by the time the round trip
            // above returns. A program that draws that fast is caught by the picture instead.
            watched.erase(e.xmap.window);
            const auto queued = static_cast<std::uint64_t>(XEventsQueued(x.dpy, QueuedAlready));
            watched.emplace(e.xmap.window, Watched{Coverage(where, cover), events + queued});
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
                }
            }
        } else if (x.isDamage(e)) {
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            const Rect damaged{d.area.x, d.area.y, d.area.width, d.area.height};
            for (auto it = watched.begin(); it != watched.end();) {
                Watched& w = it->second;
                const bool byServer = events <= w.serverFillUntil;
                const bool inside = w.coverage.add(damaged);
                if (inside && !byServer && !w.painted) {
                    w.painted = true;
                    std::printf("paint %lld 0x%lx\n", static_cast<long long>(t), it->first);
                }
                if (inside && w.coverage.complete() &&
                    (w.painted || !isFlat(x.dpy, x.root, w.coverage.where()))) {
                    std::printf("frame %lld 0x%lx\n", static_cast<long long>(t), it->first);
                    it = watched.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "watch" && args.size() <= 2) {
        const double cover = args.size() == 2 ? std::atof(argv[2]) : 0.9;
        return watch(cover);
    }
    std::fprintf(stderr, "usage: xprobe watch [COVER]\n");
    return 2;
}
