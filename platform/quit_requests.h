#pragma once
// The system's requests that the program end, taken by one thread of the program's own instead
// of ending the process on the spot: on POSIX systems SIGINT, SIGTERM and SIGHUP; on Windows
// the console's Ctrl+C, Ctrl+Break and close, and the log-off and shut-down events (they reach
// a program that has a console).
#include <functional>

namespace brisvane::platform {

// Holds the requests back from the calling thread and every thread it starts from then on:
// call it first in main, before any thread exists.
void hold_quit_requests();

// Starts a detached thread that waits for the first request and calls `on_request` with it
// there, a number above 0 (the signal number on POSIX systems). A request that arrives while `on_request` runs waits for the process to end.
void watch_quit_requests(std::function<void(int request)> on_request);

// The exit status of a process that a request ended: 128 + the signal number on POSIX systems;
// STATUS_CONTROL_C_EXIT on Windows.
int quit_request_status(int request);

// Ends the process as the request ends a program that does not take it: by the signal's own
// action on POSIX systems, with quit_request_status on Windows.
[[noreturn]] void end_by_quit_request(int request);

}  // namespace brisvane::platform
