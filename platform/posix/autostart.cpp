// Stand-in for the Windows Run key: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config/autostart when the variable is unset).
#include "platform/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/posix/xdg_dirs.h"

namespace brisvane::platform {
namespace {

[[noreturn]] void fail(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + std::strerror(err));
}

std::string autostart_folder() {
    const std::string base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (base.empty()) throw std::runtime_error("cannot find the home folder");
    return base + "/autostart";
}

std::string entry_path(const std::string& name) {
    if (name.empty() || name.find_first_of("/\n\r") != std::string::npos || name == "." || name == "..")
        throw std::runtime_error("invalid autostart entry name: " + name);
    return autostart_folder() + "/" + name + ".desktop";
}

// The Exec value of a command line. A command in double quotes is one path (the form the
// program writes: a POSIX path may itself hold a '"'); it is quoted again by the desktop-entry rules: inside the quotes '"', '`',
// '$' and '\' take a backslash. '%' is doubled (field codes), and the string rules of the key
// file escape backslashes and line breaks.
std::string exec_value(const std::string& command) {
    std::string exec;
    if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
        exec += '"';
        for (char c : command.substr(1, command.size() - 2)) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') exec += '\\';
            exec += c;
        }
        exec += '"';
    } else {
        exec = command;
    }
    std::string value;
    for (char c : exec) {
        switch (c) {
            case '%': value += "%%"; break;
            case '\\': value += "\\\\"; break;
            case '\n': value += "\\n"; break;
            case '\r': value += "\\r"; break;
            case '\t': value += "\\t"; break;
            default: value += c;
        }
    }
    return value;
}

// The inverse of exec_value.
std::string command_of(const std::string& value) {
    std::string exec;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            char n = value[++i];
            exec += n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == 's' ? ' ' : n;
        } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            exec += '%';
            ++i;
        } else {
            exec += c;
        }
    }
    if (exec.size() >= 2 && exec.front() == '"' && exec.back() == '"') {
        std::string path;
        bool closed_early = false;
        for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
            if (exec[i] == '\\' && i + 2 < exec.size()) {
                path += exec[++i];
            } else if (exec[i] == '"') {
                closed_early = true;
                break;
            } else {
                path += exec[i];
            }
        }
        if (!closed_early) return '"' + path + '"';
    }
    return exec;
}

}  // namespace

void set_autostart_entry(const std::string& name, const std::string& command) {
    const std::string path = entry_path(name);
    const std::string folder = autostart_folder();
    make_folders(folder);
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << name << "\n"
         << "Exec=" << exec_value(command) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    const std::string data = text.str();
    std::string temp = folder + "/." + name + ".desktop.XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) fail("cannot create " + temp, errno);
    ::fchmod(fd, 0644);
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        fail("cannot write " + path, err);
    }
}

void delete_autostart_entry(const std::string& name) {
    const std::string path = entry_path(name);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot delete " + path, errno);
}

std::optional<std::string> read_autostart_entry(const std::string& name) {
    const std::string path = entry_path(name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fail("cannot read " + path, errno);
    }
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (in_entry && line.rfind("Exec=", 0) == 0) return command_of(line.substr(5));
    }
    return std::nullopt;
}

}  // namespace brisvane::platform
