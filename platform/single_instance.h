#pragma once
// The single instance: a named per-session mutex, and the channel through which a later start
// asks the running instance to show its window. The running instance finds and shows its own
// window itself, so that a later start never searches the screen for it by a title that another
// window may share, and a window hidden in the tray comes back too.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace brisvane::platform {

// The error code the system reports when a named mutex already exists.
inline constexpr unsigned long ERROR_ALREADY_EXISTS_CODE = 183;

// Creates (or opens) the named mutex and keeps its handle until the process ends.
// Returns the system's last-error value right after the creation: 183 when another
// process already holds the name, 0 on a fresh creation, any other value on failure.
// Throws std::runtime_error when the service cannot be reached at all.
unsigned long create_named_mutex(const std::string& name);

// The running instance's side of the hand-over: while it lives, it listens on a channel named
// after `name` that only this user (on Windows, this user in this logon session) can reach, and
// runs `on_show` on a thread of its own for each later start that asks for the window. What a
// caller sends is never more than that request: anything else is dropped unread.
class ShowRequestListener {
public:
    virtual ~ShowRequestListener() = default;
};

// Starts listening. Throws std::runtime_error when the channel cannot be made (another process
// holds its name).
std::unique_ptr<ShowRequestListener> listen_for_show_requests(const std::string& name, std::function<void()> on_show);

// A later start's side: asks the instance that listens under `name` to show its window, and lets
// it come to the front (Windows gives the foreground only to a program that the user's own
// program lets have it). Waits up to `limit` for an instance that is still starting to listen and
// to take the request. True once it took it.
bool request_show(const std::string& name, std::chrono::milliseconds limit);

}  // namespace brisvane::platform
