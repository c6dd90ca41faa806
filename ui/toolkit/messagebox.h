#pragma once
// Tk's standard dialogs, owned by a window: information, warning and yes/no boxes, the folder
// chooser. They wait (running the event loop) until the user answers. A dialog comes up above the
// program's windows that are kept on top (the highest of them that is shown owns it); one whose
// window ends while it waits (the program quits, its owner is closed) ends without an answer:
// no, "" or nothing. A line of a message too long for the screen shows its start and its end.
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
