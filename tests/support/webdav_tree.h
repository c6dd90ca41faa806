#pragma once
// The standard tree that the WebDAV tests serve and crawl.
//
//   TempDir dir;
//   StandardTree tree = build_standard_tree(dir.path() / "share");
//   for (const auto& f : tree.files) ...   // relative paths, UTF-8, "/" separated
//   tree.sizes.at("Season 1/e01.mkv");
//
// It holds nested folders, names with a space, non-ASCII letters, "#", "%" (also a literal
// "%20" that must not be decoded twice), ";" and "+", an empty folder and a zero-byte file.
// File contents are deterministic (see file_content) so a download can be compared byte for
// byte.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brisvane::testing {

struct StandardTree {
    std::filesystem::path root;
    std::vector<std::string> files;               // every file, relative, sorted
    std::vector<std::string> folders;             // every folder below the root, relative, sorted
    std::vector<std::string> empty_folders;       // folders with nothing in them
    std::map<std::string, std::uintmax_t> sizes;  // file -> size in bytes
};

// Creates the tree below `root` (made if missing) and makes it readable by other users.
StandardTree build_standard_tree(const std::filesystem::path& root);

// The bytes the tree builder writes for the file `rel_path` of `size` bytes.
std::string file_content(const std::string& rel_path, std::uintmax_t size);

// A larger generated tree for benchmarks: `folders` folders spread over a few levels with
// `files` files in all (small files of a few bytes). Returns the number of files written.
std::size_t build_wide_tree(const std::filesystem::path& root, std::size_t folders, std::size_t files);

}  // namespace brisvane::testing
