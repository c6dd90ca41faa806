#pragma once
// Tk's standard dialogs, owned by a window: information, warning and yes/no boxes, the folder
// chooser. They wait (running the event loop) until the user answers.
#include <string>

namespace brisvane::tk {

class Widget;

void show_info(const Widget& owner, const std::string& title, const std::string& message);
void show_warning(const Widget& owner, const std::string& title, const std::string& message);
void show_error(const Widget& owner, const std::string& title, const std::string& message);
// True when the user answered yes.
bool ask_yes_no(const Widget& owner, const std::string& title, const std::string& message);
// The chosen folder, or "" when the user cancelled.
std::string ask_directory(const Widget& owner, const std::string& initial_dir = "", const std::string& title = "");

}  // namespace brisvane::tk
