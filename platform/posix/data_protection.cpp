// Stand-in for the Windows per-user data protection: libsodium's secretbox under a key that
// only this user can read, made on first use in the user's data folder.
#include "platform/data_protection.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/posix/xdg_dirs.h"

namespace brisvane::platform {
namespace {

constexpr unsigned char kMagic[4] = {'B', 'V', 'P', '1'};
constexpr const char* kKeyFileName = "data-protection.key";

[[noreturn]] void fail(const std::string& what, int err = 0) {
    throw DataProtectionError(err ? what + ": " + std::strerror(err) : what);
}

std::string data_folder() {
    const std::string base = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (base.empty()) fail("cannot find the home folder");
    return base + "/brisvane";
}

bool read_key(const std::string& file, unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        fail("cannot open " + file, errno);
    }
    unsigned char buf[crypto_secretbox_KEYBYTES + 1];
    ssize_t total = 0, n;
    while ((n = ::read(fd, buf + total, sizeof buf - total)) > 0) total += n;
    const int err = errno;
    ::close(fd);
    if (n < 0) fail("cannot read " + file, err);
    if (total != static_cast<ssize_t>(crypto_secretbox_KEYBYTES)) fail("the key file " + file + " is damaged");
    std::memcpy(key, buf, sizeof key);
    sodium_memzero(buf, sizeof buf);
    return true;
}

void write_new_key(const std::string& folder, const std::string& file) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(key);
    // Written under a temporary name and linked into place, so that no reader ever sees a
    // half-written key and two first uses at once agree on one key.
    std::string temp = folder + "/.key-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) fail("cannot create a key file in " + folder, errno);
    ::fchmod(fd, 0600);
    bool ok = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    sodium_memzero(key, sizeof key);
    if (ok && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        ok = false;
        err = errno;
    }
    ::unlink(temp.c_str());
    if (!ok) fail("cannot write the key file " + file, err);
}

void load_key(unsigned char (&key)[crypto_secretbox_KEYBYTES]) {
    static std::once_flag init;
    std::call_once(init, [] {
        if (sodium_init() < 0) fail("libsodium cannot be initialised");
    });
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::string folder = data_folder();
    const std::string file = folder + "/" + kKeyFileName;
    if (read_key(file, key)) return;
    try {
        make_folders(folder, 0700);
    } catch (const std::runtime_error& e) {
        fail(e.what());
    }
    write_new_key(folder, file);
    if (!read_key(file, key)) fail("the key file " + file + " vanished");
}

}  // namespace

std::vector<std::uint8_t> protect_data(const std::vector<std::uint8_t>& plain) {
    unsigned char key[crypto_secretbox_KEYBYTES];
    load_key(key);
    const std::size_t header = sizeof kMagic + crypto_secretbox_NONCEBYTES;
    std::vector<std::uint8_t> blob(header + crypto_secretbox_MACBYTES + plain.size());
    std::memcpy(blob.data(), kMagic, sizeof kMagic);
    unsigned char* nonce = blob.data() + sizeof kMagic;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(blob.data() + header, plain.data(), plain.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    return blob;
}

std::vector<std::uint8_t> unprotect_data(const std::vector<std::uint8_t>& blob) {
    const std::size_t header = sizeof kMagic + crypto_secretbox_NONCEBYTES;
    if (blob.size() < header + crypto_secretbox_MACBYTES || std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0)
        throw DataProtectionError("the protected data is damaged or was not made here");
    unsigned char key[crypto_secretbox_KEYBYTES];
    load_key(key);
    std::vector<std::uint8_t> plain(blob.size() - header - crypto_secretbox_MACBYTES);
    const int rc = crypto_secretbox_open_easy(plain.data(), blob.data() + header, blob.size() - header,
                                              blob.data() + sizeof kMagic, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0) throw DataProtectionError("the protected data belongs to another user or is damaged");
    return plain;
}

}  // namespace brisvane::platform
