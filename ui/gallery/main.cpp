// The widget gallery. Options: --mode light|dark, --hover (show the hover colour and a tool
// tip), --dropdown (open a drop-down), --rss (build the page, print the resident memory in KiB
// and quit), --empty (with --rss: an empty window, for comparison).
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "ui/dialogs/tooltip.h"
#include "ui/gallery/gallery.h"

namespace {
long resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}
}  // namespace

int main(int argc, char** argv) {
    std::string mode = "Light";
    bool hover = false, rss = false, empty = false, dropdown = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) mode = argv[++i];
        else if (!std::strcmp(argv[i], "--hover")) hover = true;
        else if (!std::strcmp(argv[i], "--rss")) rss = true;
        else if (!std::strcmp(argv[i], "--empty")) empty = true;
        else if (!std::strcmp(argv[i], "--dropdown")) dropdown = true;
    }
    int status = 0;
    {
        brisvane::tk::App app;
        app.set_appearance_mode(mode);
        auto root = brisvane::tk::Root::create(app);
        root->set_geometry("1280x960+0+0");
        if (empty) {
            app.update();
            std::cout << "resident memory: " << resident_kib() << " KiB" << std::endl;
            return 0;
        }
        auto page = brisvane::gallery::build(*root);
        brisvane::CTkToolTip tip(page.tooltip_entry, "Type a limit in MB/s and press Enter (0 = unlimited)");
        app.update();
        if (rss) {
            std::cout << "resident memory: " << resident_kib() << " KiB" << std::endl;
        } else {
            if (hover) {
                app.call({"event", "generate", page.hovered_button->path(), "<Enter>"});
                tip.show_tooltip();
            }
            if (dropdown) app.after(300, [&page] { page.menu->open_dropdown(); });
            root->on_close_request([&app] { app.quit(); });
            app.run();
        }
    }
    brisvane::tk::App::finalize();
    return status;
}
