/*
 * Reads whole files into strings, compares a file with given bytes, and replaces a file so that a
 * crash leaves either the old or the new contents. write_file_replacing first clears leftover
 * temporaries. It then writes the caller's pieces into a fresh, randomly named temporary beside
 * the target, flushes it to the disk, copies the old permissions, renames it over the target and
 * syncs the folder. A process-wide hook, when set, is called after each ReplaceStep. temp_path_for
 * and is_temp_name_of must agree on the temporary name's shape.
 */
#include "foundation/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace brisvane {
namespace fs = std::filesystem;

namespace {

std::runtime_error io_error(const std::string& what, const std::string& path, int err) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

bool flush_to_disk(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
#ifdef _WIN32
    // fflush only empties the C library's buffer; _commit and fsync push the system's buffers to
    // the device.
    return _commit(_fileno(f)) == 0;
#else
    return ::fsync(fileno(f)) == 0;
#endif
}

void sync_folder([[maybe_unused]] const fs::path& folder) {
#ifndef _WIN32
    // Makes the rename itself durable; a failure here costs nothing but that guarantee.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
}

std::atomic<ReplaceStepHook> step_hook{nullptr};

void reached(ReplaceStep step) {
    if (const ReplaceStepHook hook = step_hook.load(std::memory_order_relaxed)) hook(step);
}

constexpr std::size_t kSuffixDigits = 16;
constexpr std::string_view kTempEnd = ".tmp";

std::string random_suffix() {
    // One generator per thread, seeded once, so concurrent saves share no state; %016llx prints
    // every 64-bit draw as exactly 16 lowercase hex digits, the shape is_temp_name_of accepts.
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

fs::path temp_path_for(const fs::path& target) {
    // Example: "dir/history.json" gives "dir/.history.json.<16 hex digits>.tmp", in the same
    // folder so that the rename stays on one file system.
    return target.parent_path() / ("." + target.filename().string() + "." + random_suffix() + std::string(kTempEnd));
}

// ".<name>." ... "." <16 hex digits> ".tmp"
bool is_temp_name_of(std::string_view candidate, const std::string& name) {
    const std::string head = "." + name + ".";
    const std::size_t tail = 1 + kSuffixDigits + kTempEnd.size();
    // tail is the dot, 16 digits and ".tmp", 21 characters. The head's last dot may double as the
    // tail's dot, hence the minus one: for name "a" the shortest match is 3 + 21 - 1 = 23
    // characters.
    if (candidate.size() < head.size() + tail - 1 || candidate.substr(0, head.size()) != head) return false;
    if (candidate.substr(candidate.size() - kTempEnd.size()) != kTempEnd) return false;
    const std::string_view digits = candidate.substr(candidate.size() - kTempEnd.size() - kSuffixDigits, kSuffixDigits);
    if (candidate[candidate.size() - tail] != '.') return false;
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string read_whole_file(const std::string& path, std::size_t spare_capacity, std::size_t max_bytes) {
    std::error_code ec;
    const auto size = fs::file_size(fs::path(path), ec);
    if (!ec && size > max_bytes)
        throw FileTooLarge(path + " holds " + std::to_string(size) + " bytes, more than " + std::to_string(max_bytes));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw io_error("cannot open", path, errno);
    std::string data;
    // One read of the whole size when the size is known; pieces otherwise (never past the limit).
    if (!ec && size > 0) data.reserve(static_cast<std::size_t>(size) + std::max<std::size_t>(spare_capacity, 1));
    std::setvbuf(f, nullptr, _IONBF, 0);
    char buf[1 << 16];
    if (!ec && size > 0) {
        data.resize(static_cast<std::size_t>(size));
        std::size_t got = std::fread(data.data(), 1, data.size(), f);
        data.resize(got);
    }
    std::size_t n;
    bool over = false;
    // Reading on after the sized read catches growth since file_size was taken and reads a file of
    // unknown size whole; comparing with the room left avoids overflowing data.size() + n.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (n > max_bytes - data.size()) {
            over = true;  // it grew since its size was taken
            break;
        }
        data.append(buf, n);
    }
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (over) throw FileTooLarge(path + " grew past " + std::to_string(max_bytes) + " bytes while it was read");
    if (failed) throw io_error("cannot read", path, err);
    if (data.capacity() - data.size() < spare_capacity) data.reserve(data.size() + spare_capacity);
    return data;
}

bool file_holds(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[1 << 16];
    std::size_t offset = 0;
    bool same = true;
    std::size_t n;
    while (same && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // A file longer than bytes fails the bound check before memcmp could read past the view; a
        // shorter one is caught after the loop by the offset test.
        same = offset + n <= bytes.size() && std::memcmp(buf, bytes.data() + offset, n) == 0;
        offset += n;
    }
    same = same && !std::ferror(f) && offset == bytes.size();
    std::fclose(f);
    return same;
}

void remove_stale_temp_files(const std::string& path) {
    const fs::path target(path);
    const std::string name = target.filename().string();
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_temp_name_of(it->path().filename().string(), name) &&
            it->symlink_status(ec).type() == fs::file_type::regular)
            stale.push_back(it->path());
    }
    for (const auto& file : stale) fs::remove(file, ec);
}

void set_replace_step_hook(ReplaceStepHook hook) {
    step_hook.store(hook, std::memory_order_relaxed);
}

void write_file_replacing(const std::string& path, std::string_view data) {
    write_file_replacing(path, [&](const ChunkWriter& write) { write(data); });
}

void write_file_replacing(const std::string& path, const std::function<void(const ChunkWriter&)>& produce) {
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    remove_stale_temp_files(path);
    reached(ReplaceStep::StaleRemoved);
    const fs::path temp = temp_path_for(target);
    const std::string temp_name = temp.string();

    std::FILE* f = std::fopen(temp_name.c_str(), "wb");
    if (!f) throw io_error("cannot create", temp_name, errno);
    reached(ReplaceStep::TempCreated);
    std::setvbuf(f, nullptr, _IONBF, 0);  // the pieces are large: no second copy
    std::error_code ec;
    bool ok = true;
    int err = 0;
    try {
        produce([&](std::string_view piece) {
            // After a failed write, later pieces are skipped but produce still runs to its end;
            // the failure is thrown once it returns.
            if (ok && std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) {
                ok = false;
                err = errno;
            }
            if (ok) reached(ReplaceStep::PieceWritten);
        });
    } catch (...) {
        std::fclose(f);
        fs::remove(temp, ec);
        throw;
    }
    if (ok && !flush_to_disk(f)) {
        ok = false;
        err = errno;
    }
    if (ok) reached(ReplaceStep::Flushed);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        fs::remove(temp, ec);
        throw io_error("cannot write", path, err ? err : EIO);
    }
    // Keep the permissions that the old file had.
    auto old = fs::status(target, ec);
    // Copying the permissions is best effort: its error is cleared, so a new target, or one whose
    // status cannot be read, is still replaced.
    if (!ec && fs::exists(old)) fs::permissions(temp, old.permissions(), fs::perm_options::replace, ec);
    ec.clear();
    reached(ReplaceStep::Closed);
    // On POSIX, rename swaps the target in one step, so a reader sees either the whole old file or
    // the whole new one.
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw std::runtime_error("cannot replace " + path + ": " + ec.message());
    }
    reached(ReplaceStep::Renamed);
    sync_folder(folder);
    reached(ReplaceStep::FolderSynced);
}

}  // namespace brisvane
