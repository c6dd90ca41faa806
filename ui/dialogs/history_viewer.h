#pragma once
// The download-history manager: the finished downloads as a tree of folders (a root folder per
// first path segment, a sub-folder per second segment listing every file below it), filtered
// by a search text, with the retention period of the history and the deletion of one record or
// of everything listed under a root folder. Deleting removes records from the application's
// history map and the history file; files on disk are never touched.
//
// Everything runs on the event-loop thread, the one writer of the history map; the window's
// writes of the map take the application's data lock, under which the scan threads read it.
//
// The list is a virtual list: only the rows in view have widgets, and a row that a rendering
// shows again keeps its widgets, brought up to date. What each record contributes (its place
// in the tree, its lower-cased path) is derived once per state of the history map, so that a
// rendering with the map unchanged (a key stroke in the search field, a fold) only filters and
// counts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "app/app_state.h"
#include "ui/dialogs/history_tree.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class HistoryViewerWindow : public tk::Toplevel {
public:
    // Entries an expanded root shows before its load-more button, and how many more each press
    // shows.
    static constexpr std::size_t kPageSize = 50;

    // A window owned by `master` (the application's window) on the application's state
    // `main_app`: its settings record (the retention) and its history map `history_dict`,
    // whose deletions `save_callback` writes to the history file; `tr` gives the texts. Built
    // and rendered once; everything folded, every limit 50, an empty search field. `index_cache`
    // keeps what the window derives from the history for the next window (none: its own).
    static std::shared_ptr<HistoryViewerWindow> create(tk::Widget& master, AppState& main_app, HistoryMap& history_dict,
                                                       std::function<void()> save_callback, TextLookup tr,
                                                       std::shared_ptr<HistoryIndexCache> index_cache = nullptr);

    // What a root's clear button deletes: the records that its rendering listed under that root
    // (the index of that rendering with the number of records it had then, its search text and
    // the root's id in that index).
    struct RootNodeRef {
        std::shared_ptr<const HistoryIndex> index;
        std::uint32_t records = 0;
        std::string query;
        std::uint32_t root = kNoHistoryId;
    };

    // The retention menu's command, with the chosen entry's text: 0, 7 or 30 days by the
    // entry's place in the menu; stored, saved, and the history reloaded with it.
    void on_retention_changed(const std::string& choice);
    // Rebuilds the list and the summary from the history map, the search text, the expanded
    // nodes and the page limits.
    void render_items();
    // A root's key is its name; a sub-folder's is the root's name, "/" and its own name.
    void toggle_node(const std::string& node_key);
    void load_more_in_folder(const std::string& root_name);
    // Deletes the record of `url` when the map holds it (then saves and renders); otherwise
    // does nothing at all.
    void delete_single_url(const std::string& url);
    // Deletes what `node` lists that the map still holds, saves and renders (also when nothing
    // was left to delete). When the map was changed otherwise than by added records since that
    // rendering (emptied, records replaced), its listing no longer stands: nothing is deleted.
    void delete_root_node(const RootNodeRef& node);

    // The application's history map (after a retention choice, the map that replaced it).
    HistoryMap& history_dict() const { return *history_dict_; }

    AppState& main_app;
    const TextLookup tr;
    const std::function<void()> save_callback;
    std::map<std::string, std::size_t> folder_visible_limits;
    std::set<std::string> expanded_nodes;

    std::shared_ptr<tk::Entry> entry_search;
    std::shared_ptr<tk::OptionMenu> opt_retention;
    std::shared_ptr<tk::Label> lbl_count;
    std::shared_ptr<tk::VirtualList> scroll_frame;

protected:
    friend struct tk::Maker<HistoryViewerWindow>;
    HistoryViewerWindow(tk::Widget& master, AppState& main_app, HistoryMap& history_dict,
                        std::function<void()> save_callback, TextLookup tr,
                        std::shared_ptr<HistoryIndexCache> index_cache);
    void build();

private:
    class Rows;
    // How many list entries `root_name` shows now.
    std::size_t visible_limit(const std::string& root_name) const;
    // The rendering up to the list's rows: index, tree, rows and summary.
    void prepare_rows();

    HistoryMap* history_dict_;
    std::shared_ptr<HistoryIndexCache> index_cache_;
    std::shared_ptr<HistoryIndex> index_;
    std::shared_ptr<Rows> rows_;
};

}  // namespace brisvane
