/*
 * Builds the test trees on disk. build_standard_tree writes each entry of a fixed table with the
 * bytes from file_content and records its path, size and every parent folder, then adds the empty
 * folders and sorts the lists. build_wide_tree makes a generated tree for benchmarks. Both end by
 * making the tree readable by other users.
 */
#include "support/webdav_tree.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "support/server_process.h"

namespace brisvane::testing {
namespace fs = std::filesystem;

namespace {

struct FileSpec {
    const char* rel;
    std::uintmax_t size;
};

// u8 literals would be char8_t in C++20: keep the names as plain UTF-8 bytes.
const FileSpec kFiles[] = {
    {"readme.txt", 1200},
    {"empty.txt", 0},
    {"a+b.txt", 64},
    {"Season 1/e01.mkv", 100 * 1024},
    {"Season 1/Extras/behind the scenes.txt", 300},
    {"deep/a/b/c/leaf.txt", 42},
    {"\xc3\x9cnic\xc3\xb6"
     "de/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
     77},  // Ünicöde/日本語.txt
    {"\xc3\x9cnic\xc3\xb6"
     "de/caf\xc3\xa9 cr\xc3\xa8me.txt",
     33},  // Ünicöde/café crème.txt
    {"hash#folder/file#1.txt", 51},
    {"percent%20folder/100%.txt", 52},
    {"semi;colon/a;b.txt", 53},
};

const char* kEmptyFolders[] = {"Empty Folder"};

// A path from UTF-8 text (a plain string would be read in the system's code page on Windows).
fs::path utf8_path(const std::string& text) {
    // Building from std::u8string makes std::filesystem read the bytes as UTF-8 on every platform.
    return fs::path(std::u8string(text.begin(), text.end()));
}

void write_file(const fs::path& path, const std::string& content) {
    // Binary mode and write() store the bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Repeats rel_path plus "\n" and cuts to size: "a+b.txt" of 64 bytes is its 8-byte seed eight
// times; "readme.txt" of 1200 grows to 1210 and is cut to 1200; size 0 gives "".
std::string file_content(const std::string& rel_path, std::uintmax_t size) {
    std::string out;
    out.reserve(size);
    std::string seed = rel_path + "\n";
    while (out.size() < size) out += seed;
    out.resize(size);
    return out;
}

StandardTree build_standard_tree(const fs::path& root) {
    StandardTree tree;
    tree.root = root;
    fs::create_directories(root);
    for (const auto& f : kFiles) {
        fs::path p = root / utf8_path(f.rel);
        fs::create_directories(p.parent_path());
        write_file(p, file_content(f.rel, f.size));
        tree.files.push_back(f.rel);
        tree.sizes[f.rel] = f.size;
        // Every parent folder below the root.
        std::string rel = f.rel;
        // Each "/" ends a folder: "deep/a/b/c/leaf.txt" adds "deep", "deep/a", "deep/a/b" and
        // "deep/a/b/c"; the linear search keeps each one once.
        for (auto pos = rel.find('/'); pos != std::string::npos; pos = rel.find('/', pos + 1)) {
            std::string folder = rel.substr(0, pos);
            if (std::find(tree.folders.begin(), tree.folders.end(), folder) == tree.folders.end())
                tree.folders.push_back(folder);
        }
    }
    for (const char* e : kEmptyFolders) {
        fs::create_directories(root / e);
        // Empty folders are added without a duplicate check.
        tree.folders.push_back(e);
        tree.empty_folders.push_back(e);
    }
    // Plain byte-wise string order.
    std::sort(tree.files.begin(), tree.files.end());
    std::sort(tree.folders.begin(), tree.folders.end());
    make_world_readable(root);
    return tree;
}

std::size_t build_wide_tree(const fs::path& root, std::size_t folders, std::size_t files) {
    fs::create_directories(root);
    if (folders == 0) folders = 1;
    // Folders in three levels: d0000 .. with sub-folders spread below the first 10 % of them.
    std::vector<fs::path> dirs;
    // The first top = max(1, folders / 10) folders go under root as d<i>; each later folder i goes
    // directly under d<i % top>. With folders = 25, top is 2: d0, d1, then d0/s2, d1/s3, d0/s4 and
    // so on.
    std::size_t top = std::max<std::size_t>(1, folders / 10);
    for (std::size_t i = 0; i < folders; ++i) {
        fs::path p;
        if (i < top) {
            p = root / ("d" + std::to_string(i));
        } else {
            p = dirs[i % top] / ("s" + std::to_string(i));
        }
        fs::create_directories(p);
        dirs.push_back(p);
    }
    for (std::size_t i = 0; i < files; ++i) {
        // Files go round-robin over all folders, file i into folder i % folders, each holding its
        // own number as text.
        fs::path p = dirs[i % dirs.size()] / ("f" + std::to_string(i) + ".bin");
        write_file(p, std::to_string(i));
    }
    make_world_readable(root);
    return files;
}

}  // namespace brisvane::testing
