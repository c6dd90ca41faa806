#include "platform/quit_requests.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

namespace brisvane::platform {

namespace {

sigset_t quit_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

}  // namespace

void hold_quit_requests() {
    const sigset_t set = quit_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watch_quit_requests(std::function<void(int request)> on_request) {
    std::thread([on_request = std::move(on_request)] {
        const sigset_t set = quit_signal_set();
        int sig = 0;
        if (sigwait(&set, &sig) != 0) return;
        on_request(sig);
    }).detach();
}

int quit_request_status(int request) {
    return 128 + request;
}

void end_by_quit_request(int request) {
    ::signal(request, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, request);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(request);
    std::_Exit(quit_request_status(request));
}

}  // namespace brisvane::platform
