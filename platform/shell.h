#pragma once
#include <string>

namespace brisvane::platform {

// Opens `url` in the user's default web browser. Throws std::runtime_error on failure.
void open_url(const std::string& url);

// Full path of the running executable, and the folder that holds it.
std::string executable_path();
std::string executable_dir();

}  // namespace brisvane::platform
