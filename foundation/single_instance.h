#pragma once
// The single-instance guard of the start-up: a second start hands over to the running instance,
// which shows its window (also one hidden in the tray), and ends.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/single_instance.h"

namespace brisvane {

inline constexpr const char* MUTEX_NAME = "Global_Brisvane_SingleInstance_Mutex";
// How long a second start waits for the running instance, which may be starting still, to take
// its request.
inline constexpr std::chrono::seconds SHOW_REQUEST_WAIT{10};

// Takes the named mutex (held until the process ends). True when this start may go on; false
// when another instance holds it, after asking that instance to show its window (whether or not
// it answered). When the platform's functions cannot be called at all, writes
// "Single instance check error: " and the error's text to standard output and returns true.
bool check_single_instance_and_focus(const std::string& mutex_name = MUTEX_NAME);

// The running instance's side: from now on each later start's request runs `show` on a thread
// of the channel's own. Nothing when the channel cannot be made (logged as a warning): the
// program runs on, and a later start then ends without a window coming forward.
std::unique_ptr<platform::ShowRequestListener> listen_for_later_starts(std::function<void()> show,
                                                                       const std::string& mutex_name = MUTEX_NAME);

}  // namespace brisvane
