#pragma once
// Runs a function on a thread with a stack of a given size: 1 MB is what the main thread of a
// Windows program gets, far less than a Linux main thread's 8 MB.
#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>

namespace brisvane::testing_support {

inline void run_on_stack(std::size_t bytes, const std::function<void()>& fn) {
    struct Call {
        const std::function<void()>* fn;
        std::exception_ptr error;
    } call{&fn, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* c = static_cast<Call*>(arg);
            try {
                (*c->fn)();
            } catch (...) {
                c->error = std::current_exception();
            }
            return nullptr;
        },
        &call);
    pthread_attr_destroy(&attr);
    if (made != 0) throw std::runtime_error("cannot start a thread");
    pthread_join(thread, nullptr);
    if (call.error) std::rethrow_exception(call.error);
}

inline constexpr std::size_t WINDOWS_MAIN_STACK = 1 << 20;

}  // namespace brisvane::testing_support
