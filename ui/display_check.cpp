#include "display_check.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QLibraryInfo>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "x11/reply.hpp"

namespace ui {

namespace {

// The message is for the terminal the program was started from; like everything else the
// program says, it is German. The names to look up (variables, the package) stay as they are.
constexpr std::string_view kProgram = "quorvane-calculator: ";
constexpr std::string_view kNoSession = "keine grafische Sitzung erreichbar";
constexpr std::string_view kStartInSession =
    "bitte in einer X11- oder Wayland-Sitzung starten (über ssh: ssh -X)";
constexpr std::string_view kNoWaylandPlugin =
    "Wayland-Sitzung ohne erreichbaren X-Server, aber Qts Wayland-Anbindung fehlt";
constexpr std::string_view kInstallWaylandPlugin =
    "bitte das Paket qt6-wayland installieren (sudo apt install qt6-wayland)";
constexpr std::string_view kRefused = "der X-Server hat die Verbindung abgelehnt";
constexpr std::string_view kSetCookieFile =
    "bitte XAUTHORITY auf die Cookie-Datei der Sitzung "
    "setzen, in der Sitzung mit xhost +si:localuser:";
constexpr std::string_view kOrStartAsSessionUser =
    " den Zugriff erlauben oder den Rechner als Benutzer der Sitzung starten";
constexpr std::string_view kCannotDraw = "auf dieser Anzeige kann Qt nicht zeichnen";
constexpr std::string_view kStartWithTrueColour =
    "bitte den X-Server mit 24 Bit Farbtiefe (TrueColor) starten, einen VNC-Server etwa mit "
    "-depth 24";

[[nodiscard]] std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A value from the environment keeps the message on its one line.
[[nodiscard]] std::string printable(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

using X11Connection = std::unique_ptr<xcb_connection_t, CloseX11Connection>;

struct Probe {
    bool reachable = false;
    std::string missing;  // what the message says was not found
    X11Connection x11;
    unsigned int pointerRequest = 0;
    std::string cannotDraw;  // a display was found, but not one Qt can draw on: what it is
    std::string refused;     // an X server was found and refused us: which, with what cookie
};
[[nodiscard]] Probe found(X11Connection x11 = {}, unsigned int pointerRequest = 0) {
    return {true, {}, std::move(x11), pointerRequest, {}, {}};
}
[[nodiscard]] Probe notFound(std::string missing) {
    return {false, std::move(missing), {}, 0, {}, {}};
}
[[nodiscard]] Probe cannotDraw(std::string what) { return {false, {}, {}, 0, std::move(what), {}}; }
[[nodiscard]] Probe refused(std::string what) { return {false, {}, {}, 0, {}, std::move(what)}; }

// libxcb writes an X server's reason for refusing the connection straight to stderr, in
// English. The connection is made with stderr held in a memory file meanwhile: whether the
// server wrote a reason there is what tells a refusal from no server at all, whose error is
// the same. Only before the program starts a thread, which might write to stderr meanwhile.
struct Connected {
    X11Connection connection;
    bool refused = false;
};
[[nodiscard]] Connected connectHoldingStderr(const std::string& display, int& screenNumber) {
    const int held = memfd_create("quorvane-x11-refusal", MFD_CLOEXEC);
    const int saved = held >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
    if (saved < 0 || dup2(held, STDERR_FILENO) < 0) {
        if (held >= 0) close(held);
        if (saved >= 0) close(saved);
        return {X11Connection(xcb_connect(display.c_str(), &screenNumber))};
    }
    Connected made{X11Connection(xcb_connect(display.c_str(), &screenNumber))};
    dup2(saved, STDERR_FILENO);
    close(saved);
    made.refused =
        xcb_connection_has_error(made.connection.get()) != 0 && lseek(held, 0, SEEK_END) > 0;
    close(held);
    return made;
}

// What a refused user can do, naming the user that xhost would let in.
[[nodiscard]] std::string logInRemedy() {
    const passwd* user = getpwuid(geteuid());
    const std::string name = user != nullptr ? printable(user->pw_name) : std::to_string(geteuid());
    return std::string(kSetCookieFile) + name + std::string(kOrStartAsSessionUser);
}

// The cookie file Xlib and libxcb read: XAUTHORITY, else ~/.Xauthority.
[[nodiscard]] std::string cookieFile() {
    const char* set = std::getenv("XAUTHORITY");
    if (set == nullptr) return "XAUTHORITY ist nicht gesetzt";
    if (*set == '\0') return "XAUTHORITY ist leer";
    std::error_code ignored;
    if (!std::filesystem::exists(set, ignored)) return "XAUTHORITY=" + printable(set) + " fehlt";
    return "XAUTHORITY=" + printable(set);
}

// Qt 6 draws a window through its screen's default visual, and only a TrueColor one of 15 bits
// or more works: on 8 bits it paints nothing and floods stderr with warnings, and a DirectColor
// visual shows its colours through a colour map that nobody fills. The connection's setup data
// tells all of this, without asking the server.
[[nodiscard]] std::string whyQtCannotDraw(const xcb_screen_t& screen) {
    constexpr std::array<std::string_view, 6> kClasses{"StaticGray",  "GrayScale", "StaticColor",
                                                       "PseudoColor", "TrueColor", "DirectColor"};
    constexpr int kLeastDepth = 15;
    std::string_view visualClass = "?";
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem != 0;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen.root_visual &&
                visuals.data->_class < kClasses.size()) {
                visualClass = kClasses.at(visuals.data->_class);
            }
        }
    }
    if (visualClass == "TrueColor" && screen.root_depth >= kLeastDepth) return {};
    return std::to_string(screen.root_depth) + " Bit Farbtiefe, " + std::string(visualClass);
}

// A full connection, as Qt's xcb plugin makes it: a DISPLAY that names no server, or one
// that refuses us, counts as none. Where Qt can draw on it, the pointer's place is asked at
// once, to be read when the window is placed.
[[nodiscard]] Probe probeX11() {
    const std::string display = environment("DISPLAY");
    if (display.empty()) return notFound("DISPLAY ist nicht gesetzt");
    int screenNumber = 0;
    auto [connection, wasRefused] = connectHoldingStderr(display, screenNumber);
    if (wasRefused) return refused("DISPLAY=" + printable(display) + ", " + cookieFile());
    if (xcb_connection_has_error(connection.get()) != 0) {
        return notFound("kein X-Server unter DISPLAY=" + printable(display));
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem != 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return notFound("kein Bildschirm unter DISPLAY=" + printable(display));
    const xcb_screen_t& screen = *screens.data;
    if (std::string why = whyQtCannotDraw(screen); !why.empty()) {
        return cannotDraw("DISPLAY=" + printable(display) + ": " + why);
    }
    const unsigned int pointer = xcb_query_pointer(connection.get(), screen.root).sequence;
    xcb_flush(connection.get());
    return found(std::move(connection), pointer);
}

// Where libwayland-client looks: WAYLAND_DISPLAY, by default wayland-0, in XDG_RUNTIME_DIR
// unless it is a path. Connecting is all a Wayland client does before it talks.
[[nodiscard]] Probe probeWayland() {
    if (!environment("WAYLAND_SOCKET").empty()) return found();
    const std::string name = environment("WAYLAND_DISPLAY");
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    const std::string socketName = name.empty() ? "wayland-0" : name;
    if (socketName.front() != '/' && runtime.empty()) {
        return notFound(name.empty() ? "WAYLAND_DISPLAY ist nicht gesetzt"
                                     : "XDG_RUNTIME_DIR für WAYLAND_DISPLAY ist nicht gesetzt");
    }
    const std::string path = socketName.front() == '/' ? socketName : runtime + '/' + socketName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    bool reachable = false;
    if (path.size() < sizeof(address.sun_path)) {
        std::memcpy(&address.sun_path[0], path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        reachable = fd >= 0 &&
                    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) close(fd);
    }
    if (reachable) return found();
    if (name.empty()) return notFound("WAYLAND_DISPLAY ist nicht gesetzt");
    return notFound("kein Wayland-Compositor unter " + printable(path));
}

// Debian ships the Wayland plugin in qt6-wayland, which the program only recommends.
[[nodiscard]] bool haveWaylandPlugin() {
    std::vector<std::filesystem::path> folders;
    const std::string platformFolder = environment("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformFolder.empty()) folders.emplace_back(platformFolder);
    const std::string pluginPath = environment("QT_PLUGIN_PATH");
    for (std::string_view rest = pluginPath; !rest.empty();) {
        const std::size_t colon = std::min(rest.find(':'), rest.size());
        if (colon > 0)
            folders.emplace_back(std::filesystem::path(rest.substr(0, colon)) / "platforms");
        rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    folders.emplace_back(
        std::filesystem::path(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()) /
        "platforms");
    std::error_code ignored;
    for (const auto& folder : folders) {
        if (std::filesystem::exists(folder / "libqwayland-generic.so", ignored)) return true;
    }
    return false;
}

// "program: what is wrong (what was not found); what to do", on one line.
[[nodiscard]] NoDisplay message(std::string_view what, const std::vector<std::string>& missing,
                                std::string_view remedy) {
    std::string text = std::string(kProgram) + std::string(what);
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i == 0 ? " (" : ", ") + missing[i];
    if (!missing.empty()) text += ')';
    return {text + "; " + std::string(remedy)};
}

}  // namespace

void CloseX11Connection::operator()(xcb_connection_t* connection) const {
    xcb_disconnect(connection);
}

// X11 first: centring and staying out of the taskbar need it, and a Wayland desktop gives it
// through XWayland. A list the user set in QT_QPA_PLATFORM is kept; it is only checked when
// it names nothing but these two.
std::variant<Platform, NoDisplay> choosePlatform() {
    const std::string requested = environment("QT_QPA_PLATFORM");
    bool wantX11 = requested.empty();
    bool wantWayland = requested.empty();
    for (std::string_view rest = requested; !rest.empty();) {
        const std::size_t semicolon = std::min(rest.find(';'), rest.size());
        const std::string_view entry = rest.substr(0, semicolon);
        if (entry == "xcb") {
            wantX11 = true;
        } else if (entry == "wayland" || entry == "wayland-egl") {
            wantWayland = true;
        } else {
            return Platform{{}, {}};
        }
        rest.remove_prefix(std::min(semicolon + 1, rest.size()));
    }

    std::vector<std::string> missing;
    std::string refusal;
    if (wantX11) {
        Probe x11 = probeX11();
        if (x11.reachable) {
            return Platform{requested.empty() ? "xcb" : "", std::move(x11.x11), x11.pointerRequest};
        }
        // An X server was found, and Qt would only fail on it: as with no display at all.
        if (!x11.cannotDraw.empty()) {
            return message(kCannotDraw, {x11.cannotDraw}, kStartWithTrueColour);
        }
        if (x11.refused.empty()) missing.push_back(std::move(x11.missing));
        // A Wayland compositor beside it takes the window; without one, the refusal is what
        // the user can mend.
        if (!x11.refused.empty() && !wantWayland) {
            return message(kRefused, {x11.refused}, logInRemedy());
        }
        refusal = std::move(x11.refused);
    }
    if (wantWayland) {
        Probe wayland = probeWayland();
        if (wayland.reachable) {
            if (haveWaylandPlugin()) return Platform{requested.empty() ? "wayland" : "", {}};
            return message(kNoWaylandPlugin, missing, kInstallWaylandPlugin);
        }
        missing.push_back(std::move(wayland.missing));
    }
    if (!refusal.empty()) return message(kRefused, {refusal}, logInRemedy());
    return message(kNoSession, missing, kStartInSession);
}

std::optional<QPoint> pointerOnScreen(const Platform& platform) {
    if (!platform.x11 || platform.pointerRequest == 0) return std::nullopt;
    const x11::Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(platform.x11.get(), {platform.pointerRequest}, nullptr));
    if (reply == nullptr || reply->same_screen == 0) return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

}  // namespace ui
