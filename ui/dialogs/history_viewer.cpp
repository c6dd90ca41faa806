/*
 * Shows the download history in a window: a search entry, a retention menu and a summary above a
 * virtual list of folder and file rows. Each rendering (prepare_rows) takes the shared index from
 * the cache and turns the expanded_nodes keys, which are root names and "root/sub" texts, into id
 * flags. It then builds the tree and hands it to Rows, which flattens it into rows and bands that
 * the virtual list reads through row_count, row_place, row_key and show_row. Row buttons call back
 * into the window to fold, page, delete a record or clear a root, and each change renders again.
 */
#include "ui/dialogs/history_viewer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/display_helpers.h"
#include "foundation/settings.h"
#include "ui/dialogs/palette.h"

namespace brisvane {

namespace {

const tk::Color kRootRowColor{"#EAECEE", "#1E2A38"};
const tk::Color kRootHover{"#D5D8DC", "#2C3E50"};
const tk::Color kContainerColor{"#F2F4F4", "#181818"};
const tk::Color kSubRowColor{"#E5E8E8", "#223344"};
const tk::Color kSubHover{"#D0D3D4", "#2C3E50"};
const tk::Color kFileBoxColor{"#F8F9F9", "#121212"};
const tk::Color kFileRowColor{"#FFFFFF", "#2B2B2B"};
const tk::Color kDeleteColor{"#C0392B"};
const tk::Color kDeleteHover{"#A93226"};
const tk::Color kMoreColor{"#0088AA"};
const tk::Color kMoreHover{"#006688"};

// The days of the retention menu's entries, in their order.
constexpr int kRetentionDays[] = {0, 7, 30};

// A root folder's row: its fold button (icon, name, file count, size), its clear button and the
// time of its newest file.
class RootRow : public tk::Frame {
public:
    // The constructor is protected and tk::Maker is a friend, so rows are made only through
    // create.
    static std::shared_ptr<RootRow> create(tk::Widget& parent) { return tk::Maker<RootRow>::make(parent); }
    // The virtual list hands an existing row back for reuse, so show replaces every text and both
    // commands each time.
    void show(const std::string& title, const std::string& time, const std::string& clear_text,
              std::function<void()> toggle, std::function<void()> clear) {
        toggle_->set_text(title);
        toggle_->set_command(std::move(toggle));
        clear_->set_text(clear_text);
        clear_->set_command(std::move(clear));
        time_->set_text(time);
    }

protected:
    friend struct tk::Maker<RootRow>;
    explicit RootRow(tk::Widget& parent) : tk::Frame(parent, {.corner_radius = 6, .fg_color = kRootRowColor}) {}
    void build() {
        tk::Frame::build();
        // The right-hand parts first, so that a long name narrows the fold button, not them.
        time_ = tk::Label::create(*this, {.text_color = COLOR_TEXT_MUTED, .font = {"Segoe UI", 11, ""}});
        time_->pack({.side = "right", .padx = 10});
        clear_ = tk::Button::create(*this,
                                    {.width = 90, .height = 24, .fg_color = kDeleteColor, .hover_color = kDeleteHover});
        clear_->pack({.side = "right", .padx = 5, .pady = 4});
        toggle_ = tk::Button::create(*this, {.fg_color = tk::Color::transparent(),
                                             .hover_color = kRootHover,
                                             .text_color = COLOR_TEXT_MAIN,
                                             .font = {"Segoe UI", 13, "bold"},
                                             .anchor = "w"});
        toggle_->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
    }

private:
    std::shared_ptr<tk::Button> toggle_, clear_;
    std::shared_ptr<tk::Label> time_;
};

// A sub-folder's row under an expanded root: its fold button and the time of its newest file.
class SubRow : public tk::Frame {
public:
    static std::shared_ptr<SubRow> create(tk::Widget& parent) { return tk::Maker<SubRow>::make(parent); }
    // No clear button here: only a root row can clear records.
    void show(const std::string& title, const std::string& time, std::function<void()> toggle) {
        toggle_->set_text(title);
        toggle_->set_command(std::move(toggle));
        time_->set_text(time);
    }

protected:
    friend struct tk::Maker<SubRow>;
    explicit SubRow(tk::Widget& parent) : tk::Frame(parent, {.corner_radius = 4, .fg_color = kSubRowColor}) {}
    void build() {
        tk::Frame::build();
        time_ = tk::Label::create(*this, {.text_color = COLOR_TEXT_MUTED, .font = {"Segoe UI", 10, ""}});
        time_->pack({.side = "right", .padx = 10});
        toggle_ = tk::Button::create(*this, {.fg_color = tk::Color::transparent(),
                                             .hover_color = kSubHover,
                                             .text_color = COLOR_TEXT_MAIN,
                                             .font = {"Segoe UI", 12, "bold"},
                                             .anchor = "w"});
        toggle_->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
    }

private:
    std::shared_ptr<tk::Button> toggle_;
    std::shared_ptr<tk::Label> time_;
};

// A file's row: its name and size, the time it was recorded, and its delete button. Directly
// under a root it has a card of its own and a bold name; inside a sub-folder's box it lies on
// the box.
class FileRow : public tk::Frame {
public:
    static std::shared_ptr<FileRow> create(tk::Widget& parent, bool in_box) {
        return tk::Maker<FileRow>::make(parent, in_box);
    }
    void show(const std::string& name, const std::string& time, std::function<void()> remove) {
        name_->set_text(name);
        time_->set_text(time);
        remove_->set_command(std::move(remove));
    }

protected:
    friend struct tk::Maker<FileRow>;
    // in_box picks the look: inside a box the frame is transparent with square corners so that the
    // box's band shows through; on its own it gets a card colour and rounded corners.
    FileRow(tk::Widget& parent, bool in_box)
        : tk::Frame(parent,
                    {.corner_radius = in_box ? 0 : 4, .fg_color = in_box ? tk::Color::transparent() : kFileRowColor}),
          in_box_(in_box) {}
    void build() {
        tk::Frame::build();
        time_ = tk::Label::create(*this, {.text_color = COLOR_TEXT_MUTED, .font = {"Segoe UI", 10, ""}});
        time_->pack({.side = "right", .padx = 10});
        remove_ = tk::Button::create(
            *this, {.text = "❌", .width = 25, .height = 20, .fg_color = kDeleteColor, .hover_color = kDeleteHover});
        remove_->pack({.side = "right", .padx = 2});
        name_ = tk::Label::create(
            *this, {.text_color = COLOR_TEXT_MAIN, .font = {"Segoe UI", 11, in_box_ ? "" : "bold"}, .anchor = "w"});
        name_->pack({.side = "left", .fill = "x", .expand = true, .padx = 10});
    }

private:
    bool in_box_;
    std::shared_ptr<tk::Label> name_, time_;
    std::shared_ptr<tk::Button> remove_;
};

// Shared by measure and show_row, so the measured button is made the same way as the shown one.
std::shared_ptr<tk::Button> make_load_more(tk::Widget& parent) {
    return tk::Button::create(parent, {.fg_color = kMoreColor, .hover_color = kMoreHover});
}

// Shared with measure for the same reason as make_load_more.
std::shared_ptr<tk::Label> make_no_result(tk::Widget& parent) {
    return tk::Label::create(parent, {.text_color = COLOR_TEXT_MUTED});
}

}  // namespace

// The rows of one rendering, as the virtual list shows them.
class HistoryViewerWindow::Rows : public tk::VirtualListModel {
public:
    // ContainerEnd and BoxEnd are spacer rows without a widget that follow the rows of a band.
    enum class Kind : std::uint8_t { NoResult, Root, Sub, File, BoxFile, LoadMore, ContainerEnd, BoxEnd };
    // Must equal the number of Kind values, since it sizes height_, which is indexed by Kind.
    static constexpr std::size_t kKinds = 8;

    explicit Rows(HistoryViewerWindow& window) : window_(window) {}

    // The heights of the rows' widgets (logical units), from one row of each kind made once.
    void measure(tk::VirtualList& list) {
        // One sample widget per widget-bearing kind; ContainerEnd and BoxEnd are not measured
        // because their heights are fixed in row_place.
        std::vector<std::pair<Kind, std::shared_ptr<tk::Widget>>> samples;
        auto root = RootRow::create(list);
        // Sample texts with icons, counts and a time, so the measured height covers a full row;
        // the commands are null because the samples are never clicked.
        root->show("▶ 📁 Root (1 files) [1.0 KB]", "2026-01-01 00:00:00", "🗑️ Clear", nullptr, nullptr);
        samples.emplace_back(Kind::Root, root);
        auto sub = SubRow::create(list);
        sub->show("▶ 📂 Sub (1 files) [1.0 KB]", "2026-01-01 00:00:00", nullptr);
        samples.emplace_back(Kind::Sub, sub);
        for (bool in_box : {false, true}) {
            auto file = FileRow::create(list, in_box);
            file->show("📄 file.bin [1.0 KB]", "2026-01-01 00:00:00", nullptr);
            samples.emplace_back(in_box ? Kind::BoxFile : Kind::File, file);
        }
        auto more = make_load_more(list);
        more->set_text("Load More (1 left)...");
        samples.emplace_back(Kind::LoadMore, more);
        auto none = make_no_result(list);
        none->set_text("No history found");
        samples.emplace_back(Kind::NoResult, none);
        // Lets the toolkit lay out the samples, so that req_height returns their real sizes.
        list.app().update_idletasks();
        for (auto& [kind, widget] : samples) {
            // Pixels divided by the scaling give logical units, rounded up; e.g. 45 pixels at
            // scaling 1.5 give 30.
            height_[static_cast<std::size_t>(kind)] =
                static_cast<int>(std::ceil(widget->req_height() / list.app().scaling()));
            // Only the heights are kept; each sample is destroyed.
            widget->destroy();
        }
    }

    // Lays out `tree` as rows: each root, and under an expanded root its entries up to its
    // limit (an expanded sub-folder followed by all its files) and its load-more button.
    void set(std::shared_ptr<const HistoryIndex> index, HistoryTree tree, std::string query,
             const std::vector<bool>& expanded_roots, const std::vector<bool>& expanded_subs) {
        // The index is kept with the rows, because row_key and show_row read names and URLs
        // through it.
        index_ = std::move(index);
        tree_ = std::move(tree);
        query_ = std::move(query);
        expanded_subs_ = expanded_subs;
        rows_.clear();
        bands_.clear();
        // One count per root slot, left at 0 unless a load-more row is added.
        more_left_.assign(tree_.roots.size(), 0);
        // An empty tree still gets one row, so the list shows the no-result label.
        if (tree_.roots.empty()) {
            rows_.push_back({Kind::NoResult});
            return;
        }
        for (std::uint32_t slot = 0; slot < tree_.roots.size(); ++slot) {
            rows_.push_back({Kind::Root, slot});
            const HistoryFolderNode& root = tree_.roots[slot];
            // A collapsed root shows only its own row.
            if (!expanded_roots[root.id]) continue;
            // The limit is kept per root name, so paging survives later renderings and searches.
            const std::size_t limit = window_.visible_limit(index_->root_name(root.id));
            // Counts entries, not files: a sub-folder is one entry however many files it holds.
            const std::size_t total = root.children.size() + root.own_file_count;
            const std::size_t container = bands_.size();
            // The container band starts at the first row under the root; its end is set once every
            // row, load-more included, is known.
            bands_.push_back({.first = rows_.size(), .padx = {20, 5}, .corner_radius = 6, .color = kContainerColor});
            for (const HistoryListEntry& entry : root_list_entries(*index_, tree_, root, limit)) {
                if (!entry.folder) {
                    rows_.push_back({Kind::File, entry.id, slot});
                    continue;
                }
                rows_.push_back({Kind::Sub, entry.id, slot});
                const HistoryFolderNode& sub = tree_.subs[entry.id];
                // A collapsed sub-folder shows only its row.
                if (!expanded_subs[sub.id]) continue;
                const std::size_t box = rows_.size();
                // An expanded sub-folder lists all its files; the root's limit counts it as one
                // entry.
                for (std::uint32_t rec : sub.files) rows_.push_back({Kind::BoxFile, rec, entry.id});
                // The box band covers exactly the box files, and the BoxEnd spacer follows it
                // outside the band.
                bands_.push_back(
                    {.first = box, .end = rows_.size(), .padx = {45, 10}, .corner_radius = 4, .color = kFileBoxColor});
                rows_.push_back({Kind::BoxEnd});
            }
            // Worked: 3 sub-folders and 60 own files give 63 entries; with a limit of 50, the
            // button says 13 are left.
            if (total > limit) {
                more_left_[slot] = total - limit;
                rows_.push_back({Kind::LoadMore, slot});
            }
            // Set before the ContainerEnd spacer is pushed, so the spacer falls just outside the
            // band.
            bands_[container].end = rows_.size();
            rows_.push_back({Kind::ContainerEnd});
        }
    }

    const HistoryTree& tree() const { return tree_; }

    std::size_t row_count() const override { return rows_.size(); }

    tk::ListRowPlace row_place(std::size_t row) const override {
        const Kind kind = rows_[row].kind;
        // Each kind's height is the measured widget height plus twice its pady: a Root row is h +
        // 8 with pady 4, and a LoadMore row is h + 16 with pady 8.
        const int h = height_[static_cast<std::size_t>(kind)];
        switch (kind) {
            case Kind::NoResult: return {.height = h + 40, .pady = 20};
            case Kind::Root: return {.height = h + 8, .padx = {5, 5}, .pady = 4};
            case Kind::Sub:
            case Kind::File: return {.height = h + 4, .padx = {25, 10}, .pady = 2};
            case Kind::BoxFile: return {.height = h + 2, .padx = {50, 15}, .pady = 1};
            case Kind::LoadMore: return {.height = h + 16, .padx = {30, 15}, .pady = 8};
            // The spacers have a fixed height and no widget.
            case Kind::ContainerEnd: return {.height = 6, .has_widget = false};
            case Kind::BoxEnd: return {.height = 4, .has_widget = false};
        }
        return {};
    }

    std::string row_key(std::size_t row) const override {
        // Each key is a kind prefix plus a name or URL. File and BoxFile rows of one URL differ by
        // prefix because their widgets look different, and a sub-folder key includes its root, so
        // same-named sub-folders under different roots differ. NoResult and the spacers all share
        // "n".
        const Row& r = rows_[row];
        switch (r.kind) {
            case Kind::Root: return "r\x1f" + index_->root_name(tree_.roots[r.a].id);
            case Kind::Sub: return "s\x1f" + sub_key(r.a);
            case Kind::File: return "f\x1f" + std::string(index_->url(r.a));
            case Kind::BoxFile: return "b\x1f" + std::string(index_->url(r.a));
            case Kind::LoadMore: return "m\x1f" + index_->root_name(tree_.roots[r.a].id);
            default: return "n";
        }
    }

    std::shared_ptr<tk::Widget> show_row(std::size_t row, tk::VirtualList& list,
                                         const std::shared_ptr<tk::Widget>& current) override {
        const Row& r = rows_[row];
        // The commands capture the window and by-value copies of names, URLs and the index handle,
        // not references into this rendering's rows.
        HistoryViewerWindow* window = &window_;
        switch (r.kind) {
            case Kind::Root: {
                const HistoryFolderNode& node = tree_.roots[r.a];
                const std::string& name = index_->root_name(node.id);
                // A handed-back widget of the right type is reused; otherwise a new one is made.
                auto widget = std::dynamic_pointer_cast<RootRow>(current);
                if (!widget) widget = RootRow::create(list);
                // The open state is read by name from expanded_nodes, the same key that
                // toggle_node flips.
                const bool open = window_.expanded_nodes.count(name) != 0;
                // The clear command carries a RootNodeRef with the index, its size at this
                // rendering, the query and the root id, so clearing removes just the records this
                // row counted.
                widget->show(
                    std::string(open ? "▼ 📁" : "▶ 📁") + " " + name + window_.tr("hist_root_files", node.file_count) +
                        format_size(node.byte_sum),
                    std::string(index_->time_str(node.latest)), window_.tr("hist_clear_btn"),
                    [window, name] { window->toggle_node(name); },
                    [window, ref = RootNodeRef{index_, index_->size(), query_, node.id}] {
                        window->delete_root_node(ref);
                    });
                return widget;
            }
            case Kind::Sub: {
                const HistoryFolderNode& node = tree_.subs[r.a];
                // The "root/sub" text that toggle_node stores and prepare_rows splits at its first
                // slash.
                const std::string key = sub_key(r.a);
                auto widget = std::dynamic_pointer_cast<SubRow>(current);
                if (!widget) widget = SubRow::create(list);
                widget->show(std::string(expanded_subs_[node.id] ? "▼ 📂" : "▶ 📂") + " " + index_->sub_name(node.id) +
                                 window_.tr("hist_sub_files", node.file_count) + format_size(node.byte_sum),
                             std::string(index_->time_str(node.latest)), [window, key] { window->toggle_node(key); });
                return widget;
            }
            case Kind::File:
            case Kind::BoxFile: {
                auto widget = std::dynamic_pointer_cast<FileRow>(current);
                // A new FileRow takes its look from the row's kind.
                if (!widget) widget = FileRow::create(list, r.kind == Kind::BoxFile);
                widget->show("📄 " + index_->file_name(r.a) + format_size(index_->size_bytes(r.a)),
                             std::string(index_->time_str(r.a)),
                             [window, url = std::string(index_->url(r.a))] { window->delete_single_url(url); });
                return widget;
            }
            case Kind::LoadMore: {
                auto widget = std::dynamic_pointer_cast<tk::Button>(current);
                if (!widget) widget = make_load_more(list);
                // The count left was worked out in set.
                widget->set_text(window_.tr("hist_load_more", more_left_[r.a]));
                widget->set_command(
                    [window, name = index_->root_name(tree_.roots[r.a].id)] { window->load_more_in_folder(name); });
                return widget;
            }
            case Kind::NoResult: {
                auto widget = std::dynamic_pointer_cast<tk::Label>(current);
                if (!widget) widget = make_no_result(list);
                widget->set_text(window_.tr("hist_no_result"));
                return widget;
            }
            // Spacer rows have no widget, so none is returned.
            default: return nullptr;
        }
    }

    std::vector<tk::ListBand> bands() const override { return bands_; }

    // The rows read the history map's records: after the map changed otherwise than by added
    // records, they are made anew before any row is shown.
    bool renew() override {
        // False when no rows were made yet or when the index still covers the map: records only
        // appended leave the item pointers valid.
        if (!index_ || index_->current_for(window_.history_dict())) return false;
        // The map changed otherwise than by appending, so the rows are made again from the current
        // map before any row is shown.
        window_.prepare_rows();
        return true;
    }

private:
    struct Row {
        Kind kind;
        std::uint32_t a = 0;  // root or sub-folder (index into the tree), or record
        std::uint32_t b = 0;  // the root or sub-folder the row lies under
    };

    // The same "root/sub" text that row_key uses and that toggle_node stores.
    std::string sub_key(std::uint32_t sub) const {
        const std::uint32_t id = tree_.subs[sub].id;
        return index_->root_name(index_->root_of_sub(id)) + "/" + index_->sub_name(id);
    }

    HistoryViewerWindow& window_;
    // Defaults in Kind order, used until measure runs; the spacers stay 0 because row_place fixes
    // their heights.
    int height_[kKinds] = {28, 32, 28, 28, 28, 28, 0, 0};
    std::shared_ptr<const HistoryIndex> index_;
    HistoryTree tree_;
    std::string query_;
    std::vector<bool> expanded_subs_;
    std::vector<Row> rows_;
    std::vector<tk::ListBand> bands_;
    std::vector<std::size_t> more_left_;
};

std::shared_ptr<HistoryViewerWindow> HistoryViewerWindow::create(tk::Widget& master, AppState& main_app,
                                                                 HistoryMap& history_dict,
                                                                 std::function<void()> save_callback, TextLookup tr,
                                                                 std::shared_ptr<HistoryIndexCache> index_cache) {
    // A window opened without a cache gets one of its own, so its index is not shared with other
    // windows.
    if (!index_cache) index_cache = std::make_shared<HistoryIndexCache>();
    return tk::Toplevel::create<HistoryViewerWindow>(master, main_app, history_dict, std::move(save_callback),
                                                     std::move(tr), std::move(index_cache));
}

HistoryViewerWindow::HistoryViewerWindow(tk::Widget& master, AppState& main_app, HistoryMap& history_dict,
                                         std::function<void()> save_callback, TextLookup tr,
                                         std::shared_ptr<HistoryIndexCache> index_cache)
    : tk::Toplevel(master, {.fg_color = COLOR_BG_MAIN}),
      main_app(main_app),
      tr(std::move(tr)),
      save_callback(std::move(save_callback)),
      history_dict_(&history_dict),
      index_cache_(std::move(index_cache)) {}

void HistoryViewerWindow::build() {
    tk::Toplevel::build();
    set_title(tr("hist_win_title"));
    set_geometry("880x650");
    set_minsize(750, 450);
    set_topmost(true);

    auto top_bar = tk::Frame::create(*this, {.corner_radius = 8, .fg_color = COLOR_BG_CARD});
    top_bar->pack({.fill = "x", .padx = 15, .pady = {15, 5}});
    tk::Label::create(*top_bar,
                      {.text = tr("hist_search_lbl"), .text_color = COLOR_TEXT_MAIN, .font = {"Segoe UI", 12, "bold"}})
        ->pack({.side = "left", .padx = {10, 2}, .pady = 8});
    entry_search = tk::Entry::create(*top_bar, {.width = 240, .placeholder_text = tr("hist_search_ph")});
    entry_search->pack({.side = "left", .padx = 5, .pady = 8});
    tk::Label::create(
        *top_bar, {.text = tr("history_keep_days"), .text_color = COLOR_TEXT_MAIN, .font = {"Segoe UI", 12, "bold"}})
        ->pack({.side = "left", .padx = {15, 2}, .pady = 8});
    opt_retention = tk::OptionMenu::create(
        *top_bar, {.values = {tr("always_keep"), tr("days_7"), tr("days_30")},
                   .width = 100,
                   .command = [this](const std::string& choice) { on_retention_changed(choice); }});
    opt_retention->pack({.side = "left", .padx = 2, .pady = 8});
    // The summary takes what room the bar has left; with too little for one line it goes onto
    // more (breaking after blanks, never inside a number) and the bar grows with it.
    lbl_count = tk::Label::create(
        *top_bar, {.text_color = COLOR_TEXT_MUTED, .anchor = "e", .justify = "right", .wrap_to_fit = true});
    lbl_count->pack({.side = "right", .padx = 10});

    // Each key release renders again; the cached index makes that a filter and count, not a new
    // read of the map.
    entry_search->bind("<KeyRelease>", [this](const tk::Event&) { render_items(); });

    // Showing the stored retention is no choice: nothing is saved or reloaded. A stored -1 (no
    // control writes it; the load keeps no history for it) shows as keeping everything.
    const double days = main_app.config_data.get(settings::history_retention_days);
    // Worked: a stored 0 or -1 shows the first entry, 7 the second, and any other value, such as
    // 14 or 30, the third.
    opt_retention->set(opt_retention->values()[days == 0 || days == -1 ? 0 : days == 7 ? 1 : 2]);

    scroll_frame = tk::VirtualList::create(*this, {.fg_color = COLOR_BG_CARD});
    scroll_frame->pack({.fill = "both", .expand = true, .padx = 15, .pady = {5, 15}});
    // Measured before set_model, so the first rows already get real heights.
    rows_ = std::make_shared<Rows>(*this);
    rows_->measure(*scroll_frame);
    scroll_frame->set_model(rows_);
    render_items();
}

std::size_t HistoryViewerWindow::visible_limit(const std::string& root_name) const {
    auto it = folder_visible_limits.find(root_name);
    // A root without a stored limit shows one page.
    return it == folder_visible_limits.end() ? kPageSize : it->second;
}

void HistoryViewerWindow::render_items() {
    // A command may come after the window was closed; then nothing is drawn.
    if (!exists()) return;
    prepare_rows();
    scroll_frame->refresh();
}

void HistoryViewerWindow::prepare_rows() {
    const HistoryMap& history = history_dict();
    // Held in the window, so the index stays alive as long as the rows use it.
    index_ = index_cache_->index_for(history);
    // Lower-cased like the index's paths.
    std::string query = history_query(entry_search->get());

    std::vector<bool> expanded_roots(index_->root_count()), expanded_subs(index_->sub_count());
    for (const std::string& key : expanded_nodes) {
        // A key without a slash names a root, and "root/sub" names a sub-folder, split at the
        // first slash.
        const std::size_t slash = key.find('/');
        const std::uint32_t root = index_->find_root(std::string_view(key).substr(0, slash));
        if (slash == std::string::npos) {
            // A key whose folder the index lacks expands nothing but stays in expanded_nodes, so
            // the folder reopens if its records come back.
            if (root != kNoHistoryId) expanded_roots[root] = true;
        } else if (const std::uint32_t sub = index_->find_sub(root, std::string_view(key).substr(slash + 1));
                   sub != kNoHistoryId) {
            expanded_subs[sub] = true;
        }
    }
    HistoryTree tree = build_nested_tree(*index_, query, expanded_roots, expanded_subs);
    // The totals are read before the tree is moved into the rows.
    const std::size_t roots = tree.roots.size(), files = tree.total_files;
    const long long bytes = tree.total_bytes;
    rows_->set(index_, std::move(tree), std::move(query), expanded_roots, expanded_subs);

    // The byte part appears only when the total is positive.
    lbl_count->set_text(tr("hist_summary", roots, files, bytes > 0 ? " | " + format_size(bytes) : std::string()));
}

void HistoryViewerWindow::toggle_node(const std::string& node_key) {
    // erase returns 0 when the key was absent, so one call either closes or opens the node.
    if (!expanded_nodes.erase(node_key)) expanded_nodes.insert(node_key);
    render_items();
}

void HistoryViewerWindow::load_more_in_folder(const std::string& root_name) {
    // Grows by one page per click; after the first click the root shows two pages' worth of
    // entries.
    folder_visible_limits[root_name] = visible_limit(root_name) + kPageSize;
    render_items();
}

void HistoryViewerWindow::delete_single_url(const std::string& url) {
    {
        // The history map is changed only under main_app.data_lock.
        std::lock_guard lock(main_app.data_lock);
        // A URL that is already gone returns without saving or rendering.
        if (!history_dict().erase(url)) return;
    }
    // Saving and rendering run after the lock is released.
    save_callback();
    render_items();
}

void HistoryViewerWindow::delete_root_node(const RootNodeRef& node) {
    // When the map changed otherwise than by appending since the rendering, the ref's ids may no
    // longer fit the map, so nothing is erased; saving and rendering still run.
    const std::vector<std::string> urls = node.index && node.index->current_for(history_dict())
                                              ? root_urls(*node.index, node.query, node.root, node.records)
                                              : std::vector<std::string>();
    {
        std::lock_guard lock(main_app.data_lock);
        // The URLs were collected before the lock was taken, so the lock covers only the erasing.
        for (const std::string& url : urls) history_dict().erase(url);
    }
    save_callback();
    render_items();
}

void HistoryViewerWindow::on_retention_changed(const std::string& choice) {
    const std::vector<std::string>& entries = opt_retention->values();
    const auto it = std::find(entries.begin(), entries.end(), choice);
    // A choice that is not a menu entry is ignored.
    if (it == entries.end()) return;
    // The menu position picks the days, and the min keeps it inside the table; e.g. the second
    // entry gives 7.
    const int days = kRetentionDays[std::min<std::size_t>(it - entries.begin(), std::size(kRetentionDays) - 1)];
    // The setting is stored first; the history is then loaded with the same number of days.
    main_app.config_data.change(
        [days](ConfigRecord& config) { config.set_whole(settings::history_retention_days, days); });
    // Loaded outside the lock; only the swap into the application's state takes it.
    HistoryMap kept = load_history(days);
    {
        std::lock_guard lock(main_app.data_lock);
        main_app.downloaded_history = std::move(kept);
    }
    // From here on the window reads the application's history, whatever map it was opened with.
    history_dict_ = &main_app.downloaded_history;
    render_items();
}

}  // namespace brisvane
