// POSIX stand-ins for the hidden helper start and the forced end by image name.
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
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace brisvane::platform {
namespace {

// What the kernel keeps of a program name in /proc/<pid>/comm.
constexpr std::size_t kCommLength = 15;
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

std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string base_name(const std::string& path) {
    const auto cut = path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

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

bool has_image_name(pid_t pid, const std::string& image_name) {
    const std::string dir = "/proc/" + std::to_string(pid);
    // The file name of the executable itself (a copy or hard link under that name)...
    char target[4096];
    const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<std::size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
        if (base_name(exe) == image_name) return true;
    }
    // ...or the name it was started under (a symbolic link, as the build places the daemon).
    const std::string comm = read_first_line(dir + "/comm");
    if (comm.empty()) return false;
    if (image_name.size() <= kCommLength) return comm == image_name;
    if (comm != image_name.substr(0, kCommLength)) return false;
    // A longer name is cut in comm: confirm it with the first word of the command line.
    std::ifstream cmdline(dir + "/cmdline");
    std::string argv0;
    std::getline(cmdline, argv0, '\0');
    return base_name(argv0) == image_name;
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

void kill_processes_by_image_name(const std::string& image_name) {
    if (image_name.empty() || image_name.find('/') != std::string::npos) return;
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
            if (!has_image_name(pid, image_name)) continue;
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
