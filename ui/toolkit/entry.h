#pragma once
// A one-line text field in a rounded frame, with a placeholder text.
#include <memory>
#include <string>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

struct EntryOptions {
    int width = 140, height = 28;
    int corner_radius = -1;  // default 6
    int border_width = -1;   // default 2
    Color fg_color{}, border_color{}, text_color{}, placeholder_text_color{};
    Font font{};
    std::string placeholder_text{};
    std::string show{};  // e.g. "*" to mask the characters
    std::string state = "normal";
    std::string justify = "left";
};

class Entry : public CanvasWidget {
public:
    static std::shared_ptr<Entry> create(Widget& parent, EntryOptions options = {});
    // The text; "" while the placeholder is shown. Standard UTF-8.
    std::string get() const;
    void insert(int index, const std::string& text);  // index in characters; -1 = end
    void delete_text(int first, int last = -1);       // last -1 = end
    void clear() { delete_text(0, -1); }
    void set_placeholder_text(const std::string& text);
    bool placeholder_shown() const { return placeholder_shown_; }
    void set_state(const std::string& state);
    void set_show(const std::string& show);
    const std::string& event_target() const override { return entry_; }
    const std::string& entry_path() const { return entry_; }
    void refresh_colors() override;

private:
    friend struct Maker<Entry>;
    Entry(Widget& parent, EntryOptions options);
    void build();
    void draw(int w, int h) override;
    void show_placeholder();
    void hide_placeholder();
    EntryOptions options_;
    Shape shape_;
    std::string entry_, font_;
    int window_item_ = 0;
    bool placeholder_shown_ = false;
};

}  // namespace brisvane::tk
