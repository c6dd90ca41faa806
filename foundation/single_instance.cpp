/*
 * Decides at start-up, through the platform layer, whether this process is the only instance, and
 * on the running side starts listening for later starts.
 */
#include "foundation/single_instance.h"

#include <exception>
#include <iostream>

#include "base/logging.h"

namespace brisvane {

bool check_single_instance_and_focus(const std::string& mutex_name) {
    try {
        if (platform::create_named_mutex(mutex_name) != platform::ERROR_ALREADY_EXISTS_CODE) return true;
        platform::request_show(mutex_name, SHOW_REQUEST_WAIT);
        return false;
    } catch (const std::exception& e) {
        std::cout << "Single instance check error: " << e.what() << std::endl;
        // An error in the check lets this start go on rather than leaving the program unable to
        // start at all.
        return true;
    }
}

std::unique_ptr<platform::ShowRequestListener> listen_for_later_starts(std::function<void()> show,
                                                                       const std::string& mutex_name) {
    try {
        return platform::listen_for_show_requests(mutex_name, std::move(show));
    } catch (const std::exception& e) {
        log_warning(std::string("Failed to listen for later starts: ") + e.what());
        return nullptr;
    }
}

}  // namespace brisvane
