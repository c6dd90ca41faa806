// POSIX stand-ins for the hidden helper start and the forced end of one program's processes.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace brisvane::platform {
namespace {

constexpr auto kKillWait = std::chrono::seconds(5);
constexpr auto kKillPoll = std::chrono::milliseconds(5);

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// The process's state letter and start time (clock ticks since boot), from /proc/<pid>/stat.
// False when the process is gone.
bool read_stat(pid_t pid, char& state, unsigned long long& start_time) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // After the command: state (3rd field) ... starttime (22nd field).
    for (int index = 3; index <= 22 && (fields >> field); ++index) {
        if (index == 3) state = field.empty() ? '?' : field[0];
        if (index == 22) {
            start_time = std::strtoull(field.c_str(), nullptr, 10);
            return true;
        }
    }
    return false;
}

// True when process `pid` runs the program file `program`: started under that very path (the
// first word of its command line; a link, as the build places aria2c, is the link's path there),
// or running the file itself (its executable, `real` being that file's real path, or empty when
// `program` is a link: a link's target is some other file, which other programs may run).
bool runs_program(pid_t pid, const std::string& program, const std::string& real) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream cmdline(dir + "/cmdline");
    std::string argv0;
    if (std::getline(cmdline, argv0, '\0') && argv0 == program) return true;
    if (real.empty()) return false;
    char target[4096];
    const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string exe(target, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    return exe == real;
}

struct Victim {
    pid_t pid;
    unsigned long long start_time;
};

bool is_gone(const Victim& victim) {
    int status = 0;
    waitpid(victim.pid, &status, WNOHANG);  // reaps it when it is our own child
    char state = '?';
    unsigned long long start_time = 0;
    if (!read_stat(victim.pid, state, start_time)) return true;
    if (start_time != victim.start_time) return true;  // the id now names another process
    return state == 'Z' || state == 'X';
}

}  // namespace

ChildProcess start_hidden_process(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);  // no inherited sockets or files
#endif
    // Its own session (no controlling terminal, like a process without a console), default
    // signal handling and an empty signal mask.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    posix_spawnattr_setsigmask(&setup.attr_, &empty_mask);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&setup.attr_, flags);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &setup.actions_, &setup.attr_, argv.data(), environ);
    if (error != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    return ChildProcess{static_cast<std::int64_t>(pid)};
}

void kill_program_processes(const std::string& program_path) {
    if (program_path.empty() || program_path[0] != '/') return;
    // The real path of the file itself, unless the path names a link.
    std::string real;
    struct stat link_info {};
    if (lstat(program_path.c_str(), &link_info) == 0 && S_ISREG(link_info.st_mode)) {
        if (char* resolved = realpath(program_path.c_str(), nullptr)) {
            real = resolved;
            std::free(resolved);
        }
    }
    const uid_t uid = getuid();
    const pid_t self = getpid();
    std::vector<Victim> victims;

    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long value = std::strtol(entry->d_name, &end, 10);
            if (*entry->d_name == '\0' || *end != '\0' || value <= 0) continue;
            const pid_t pid = static_cast<pid_t>(value);
            if (pid == self) continue;
            struct stat info {};
            if (stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0 || info.st_uid != uid) continue;
            if (!runs_program(pid, program_path, real)) continue;
            char state = '?';
            unsigned long long start_time = 0;
            if (!read_stat(pid, state, start_time)) continue;
            if (kill(pid, SIGKILL) == 0) victims.push_back({pid, start_time});
        }
        closedir(proc);
    }

    const auto deadline = std::chrono::steady_clock::now() + kKillWait;
    while (!victims.empty()) {
        std::erase_if(victims, is_gone);
        if (victims.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kKillPoll);
    }
}

}  // namespace brisvane::platform
