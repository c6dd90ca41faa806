#pragma once
// X11 pieces for tests of the tray icon: a private X server, a real tray host (trayer) started
// and stopped by the test, the windows of a docked icon and its menu, and clicks of the pointer
// (XTEST, through xdotool). Kept free of Xlib's headers: its macros clash with GoogleTest.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/server_process.h"

namespace brisvane::testing {

// An Xvfb of the test's own on a display number it picks itself; DISPLAY names it while the
// object lives (the earlier value comes back afterwards).
class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen = "640x480x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    // False when Xvfb could not be started.
    bool started() const { return pid_ > 0 && !display_.empty(); }
    // Ends the server (its clients lose their connections). Idempotent.
    void stop();
    const std::string& display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
    std::optional<std::string> old_display_;
};

// A position and size on the screen, in pixels.
struct ScreenBox {
    int x = 0, y = 0, width = 0, height = 0;
    int centre_x() const { return x + width / 2; }
    int centre_y() const { return y + height / 2; }
};

struct Rgb8 {
    int r = 0, g = 0, b = 0;
};

// A connection to the X display named by DISPLAY, for looking at windows.
class XProbe {
public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;
    bool connected() const { return display_ != nullptr; }

    // True while some program owns _NET_SYSTEM_TRAY_S<screen>.
    bool tray_owned();
    // The viewable window called `name` inside the top-level windows of process `pid` (its
    // embedded icon, for a tray host), or 0.
    std::uintptr_t embedded_window(int pid, const std::string& name);
    // The viewable window called `name` among the root window's children, or 0.
    std::uintptr_t top_level_window(const std::string& name);
    // A viewable pop-up menu window (_NET_WM_WINDOW_TYPE_POPUP_MENU) among the root's children, or 0.
    std::uintptr_t popup_menu_window();
    // A viewable tool-tip window (_NET_WM_WINDOW_TYPE_TOOLTIP) among the root's children, or 0.
    std::uintptr_t tooltip_window();
    // The window's place on the screen, and its size.
    ScreenBox box(std::uintptr_t window);
    // "IsViewable", "IsUnmapped" or "IsUnviewable"; "" for a window that does not exist.
    std::string map_state(std::uintptr_t window);
    // The colour the window shows at (x, y) of its own.
    Rgb8 pixel(std::uintptr_t window, int x, int y);
    // The raw 32-bit pixel value at (x, y) and the window's depth.
    std::uint32_t raw_pixel(std::uintptr_t window, int x, int y);
    int depth(std::uintptr_t window);
    // Covers `box` with a window of the probe's own for a moment: what lay below is exposed
    // again and redrawn.
    void cover_for_a_moment(const ScreenBox& box);

private:
    void* display_ = nullptr;
};

// A tray host (trayer) on the display named by DISPLAY, started by the test and stopped by the
// PID it got. A host that ends before it owns the tray selection (seen on a loaded machine) is
// started again.
class TrayHost {
public:
    explicit TrayHost(std::filesystem::path log_file);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    // Starts the host and waits until it owns the tray selection.
    bool start(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Ends the host (SIGTERM, then SIGKILL) and waits for it. Idempotent.
    void stop();
    int pid() const { return process_ ? process_->pid() : -1; }

private:
    std::filesystem::path log_file_;
    std::unique_ptr<ServerProcess> process_;
};

// Moves the pointer to (x, y) of the screen and clicks `button` there (1 left, 3 right).
bool click_at(int x, int y, int button);
// Moves the pointer to (x, y) of the screen.
bool move_pointer(int x, int y);
// Presses and releases `key` (an X key name: "Down", "Return", "Escape").
bool press_key(const std::string& key);

}  // namespace brisvane::testing
