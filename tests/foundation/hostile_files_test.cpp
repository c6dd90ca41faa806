// Settings and history files that are hostile or damaged: deep nesting, huge maps, left-over
// temporary files, damaged files met again and again.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/json_text.h"
#include "foundation/settings.h"
#include "small_stack.h"
#include "work_dir.h"

namespace brisvane {
namespace {

using testing_support::run_on_stack;
using testing_support::WINDOWS_MAIN_STACK;

// `levels` lists inside each other, the innermost holding 1.
std::string nested_lists(std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

class HostileFiles : public testing_support::WorkDirTest {
protected:
    bool logged(const std::string& start) const {
        for (const auto& r : log_->records)
            if (r.message.rfind(start, 0) == 0) return true;
        return false;
    }
    std::vector<std::string> damaged_copies(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& n : listing())
            if (n.rfind(name + ".damaged-", 0) == 0) out.push_back(n);
        return out;
    }
    void clear_folder() {
        for (const auto& name : listing()) std::filesystem::remove_all(name);
        log_->records.clear();
    }
};

// Lists and maps nested beyond the bound fail the load like any damaged file, on a stack as
// small as a Windows main thread's, however deep the file goes; the next save writes the
// defaults, not a document grown by its indentation.
TEST_F(HostileFiles, DeepNestingFailsTheLoadWithoutExhaustingTheStack) {
    const std::string over = nested_lists(MAX_JSON_NESTING);  // one more level under the map
    const std::string cases[] = {
        "{\"x\": " + nested_lists(10'000) + "}",
        "{\"x\": " + nested_lists(100'000) + "}",
        nested_lists(100'000),
        R"({"profiles": [{"name": "a", "extra": )" + nested_lists(10'000) + "}]}",
        "{\"x\": " + std::string(100'000, '[') + "}",  // deep and broken
        "{\"x\": " + over + "}",
    };
    for (const auto& text : cases) {
        const std::string label = text.substr(0, 40) + "... (" + std::to_string(text.size()) + " bytes)";
        clear_folder();
        write_file(CONFIG_FILE, text);
        run_on_stack(WINDOWS_MAIN_STACK, [&] {
            ConfigRecord config = load_config();
            EXPECT_EQ(config, default_config()) << label;
            save_config(config);
        });
        EXPECT_TRUE(logged("Failed to load config: ")) << label << "\n" << log_->joined();
        ASSERT_EQ(damaged_copies(CONFIG_FILE).size(), 1u) << label;
        EXPECT_EQ(read_file(damaged_copies(CONFIG_FILE)[0]), text) << label;
        EXPECT_LT(std::filesystem::file_size(CONFIG_FILE), 4096u) << label;
    }
    for (const auto& text : {"{\"u\": {\"url\": \"u\", \"x\": " + nested_lists(10'000) + "}}", nested_lists(100'000)}) {
        clear_folder();
        write_file(HISTORY_FILE, text);
        run_on_stack(WINDOWS_MAIN_STACK, [&] { EXPECT_TRUE(load_history().empty()); });
        EXPECT_TRUE(logged("Failed to load history: lists and maps nest deeper than")) << log_->joined();
        ASSERT_EQ(damaged_copies(HISTORY_FILE).size(), 1u);
        EXPECT_EQ(read_file(damaged_copies(HISTORY_FILE)[0]), text);
        EXPECT_FALSE(exists(HISTORY_FILE)) << "set aside, not copied";
    }
}

// Nesting up to the bound loads, saves and loads back unchanged on the same small stack.
TEST_F(HostileFiles, NestingUpToTheBoundRoundTrips) {
    const std::string deepest = nested_lists(MAX_JSON_NESTING - 1);
    write_file(CONFIG_FILE, "{\"x\": " + deepest + "}");
    write_file(HISTORY_FILE, "{\"u\": {\"url\": \"u\", \"x\": " + nested_lists(MAX_JSON_NESTING - 2) + "}}");
    run_on_stack(WINDOWS_MAIN_STACK, [&] {
        ConfigRecord config = load_config();
        EXPECT_EQ(config.stored("x"), Json::parse(deepest));
        save_config(config);
        EXPECT_EQ(load_config(), config);
        HistoryMap history = load_history();
        ASSERT_EQ(history.size(), 1u);
        save_history(history);
        EXPECT_EQ(load_history(), history);
    });
    EXPECT_TRUE(log_->records.empty()) << log_->joined();
}

// A record nested past the bound in memory is not written: the file it would make could not be
// read back. The old file stays.
TEST_F(HostileFiles, SaveRefusesWhatCouldNotBeReadBack) {
    Json deep = 1;
    for (std::size_t i = 0; i < MAX_JSON_NESTING; ++i) deep = Json::array({std::move(deep)});
    ConfigRecord config = default_config();
    save_config(config);
    const std::string before = read_file(CONFIG_FILE);
    config.store("x", deep);
    save_config(config);
    EXPECT_TRUE(logged("Failed to save config: lists and maps nest deeper than")) << log_->joined();
    EXPECT_EQ(read_file(CONFIG_FILE), before);

    HistoryMap history;
    history.insert_or_assign("u", deep);
    save_history(history);
    EXPECT_TRUE(logged("Failed to save history: lists and maps nest deeper than")) << log_->joined();
    EXPECT_FALSE(exists(HISTORY_FILE));
    EXPECT_EQ(listing(), std::vector<std::string>{CONFIG_FILE}) << "no temporary file is left";
}

// The reader keeps what nlohmann's own ordered reader gives (file order; a repeated key keeps
// its first place and takes the last value) on maps past the size where it indexes their keys.
TEST_F(HostileFiles, LargeMapsKeepOrderAndRepeatedKeys) {
    std::string map = "{";
    for (int i = 0; i < 3000; ++i) {
        // Every 7th key repeats an earlier one; keys from 0..2999 in a scrambled order.
        const int k = (i * 1237) % 3000;
        const int key = i % 7 == 6 ? (k / 2) : k;
        map += (i ? ", \"k" : "\"k") + std::to_string(key) + "\": " + (i % 3 ? "[" + std::to_string(i) + "]" : "{}");
    }
    map += "}";
    const std::string small = R"({"b": 1, "a": 2, "b": 3})";
    for (const std::string& text : {map, "{\"deep\": {\"inner\": " + map + "}, \"k1\": " + map + "}", small}) {
        EXPECT_EQ(parse_json_text(text), Json::parse(text));
        EXPECT_EQ(parse_json_text(text).dump(), Json::parse(text).dump());
    }

    // Through the settings: unknown keys after the defaults in the file's order, a repeated
    // default key in its default place.
    write_file(CONFIG_FILE, "{\"zz\": " + map + ", \"theme\": \"Light\", \"aa\": 1, \"theme\": \"Dark\", \"zz\": 2}");
    ConfigRecord config = load_config();
    EXPECT_EQ(config.get(settings::theme), "Dark");
    EXPECT_EQ(config.stored("zz"), 2);
    ASSERT_EQ(config.keys().size(), 27u);
    EXPECT_EQ(config.keys()[25], "zz");
    EXPECT_EQ(config.keys()[26], "aa");

    // Through the history: a record of many keys is written back byte for byte.
    const std::string record_text = to_json_text(Json::parse(map));
    write_file(HISTORY_FILE, to_json_text(Json::object({{"u", Json::parse(map)}})));
    const std::string history_text = read_file(HISTORY_FILE);
    HistoryMap history = load_history();
    ASSERT_EQ(history.size(), 1u);
    save_history(history);
    EXPECT_EQ(read_file(HISTORY_FILE), history_text);
    EXPECT_TRUE(log_->records.empty()) << log_->joined();
}

// Temporary files of interrupted saves are removed by the next load or save of the same file;
// other files, even close look-alikes, stay.
TEST_F(HostileFiles, LeftOverTemporaryFilesAreRemoved) {
    const std::string config_temps[] = {
        ".brisvane_config.json.0123456789abcdef.tmp",
        ".brisvane_config.json.damaged-2027-01-15-08.00.00.fedcba9876543210.tmp",
    };
    const std::string history_temps[] = {".download_history.json.00000000deadbeef.tmp"};
    const std::string others[] = {
        ".brisvane_config.json.FEDCBA9876543210.tmp",
        ".brisvane_config.json.0123456789abcde.tmp",
        ".brisvane_config.json.0123456789abcdef.tmp~",
        "brisvane_config.json.0123456789abcdef.tmp",
        ".brisvane_config.json.tmp",
        ".brisvane_config.jsonx.0123456789abcdef.tmp",
        ".other.json.0123456789abcdef.tmp",
        "notes.txt",
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        bool config_temps_go;
        bool history_temps_go;
    };
    const Case cases[] = {
        {"load_config, no file", [] { load_config(); }, true, false},
        {"save_config", [] { save_config(default_config()); }, true, false},
        {"load_history, no file", [] { load_history(); }, false, true},
        {"save_history", [] { save_history(HistoryMap()); }, false, true},
        {"load_history(-1) touches nothing", [] { load_history(-1); }, false, false},
    };
    for (const auto& c : cases) {
        clear_folder();
        for (const auto& n : config_temps) write_file(n, "partial");
        for (const auto& n : history_temps) write_file(n, "partial");
        for (const auto& n : others) write_file(n, "keep");
        std::filesystem::create_directory(".brisvane_config.json.aaaaaaaaaaaaaaaa.tmp");
        c.act();
        for (const auto& n : config_temps) EXPECT_EQ(exists(n), !c.config_temps_go) << c.what << ": " << n;
        for (const auto& n : history_temps) EXPECT_EQ(exists(n), !c.history_temps_go) << c.what << ": " << n;
        for (const auto& n : others) EXPECT_TRUE(exists(n)) << c.what << ": " << n;
        EXPECT_TRUE(std::filesystem::is_directory(".brisvane_config.json.aaaaaaaaaaaaaaaa.tmp")) << c.what;
    }
}

// A settings file that stays damaged is copied aside once; a new damage gets a copy of its own.
// A damaged history file is set aside as it is: the next load finds none, a new damage is set
// aside again.
TEST_F(HostileFiles, DamagedFileIsKeptOncePerContent) {
    const std::string name = CONFIG_FILE;
    write_file(name, "{\"broken\": ");
    for (int i = 0; i < 3; ++i) load_config();
    ASSERT_EQ(damaged_copies(name).size(), 1u) << name;
    const std::string first = damaged_copies(name)[0];
    EXPECT_EQ(read_file(first), "{\"broken\": ");
    EXPECT_NE(log_->records.back().message.find("already kept as " + first), std::string::npos) << log_->joined();
    write_file(name, "{\"broken\": 2");  // another damage, another copy
    load_config();
    load_config();
    auto copies = damaged_copies(name);
    ASSERT_EQ(copies.size(), 2u) << name;
    EXPECT_EQ(read_file(copies[0] == first ? copies[1] : copies[0]), "{\"broken\": 2");

    clear_folder();
    write_file(HISTORY_FILE, "{\"broken\": ");
    for (int i = 0; i < 3; ++i) load_history();
    ASSERT_EQ(damaged_copies(HISTORY_FILE).size(), 1u);
    EXPECT_EQ(read_file(damaged_copies(HISTORY_FILE)[0]), "{\"broken\": ");
    EXPECT_EQ(listing().size(), 1u);
    write_file(HISTORY_FILE, "{\"broken\": 2");
    load_history();
    ASSERT_EQ(damaged_copies(HISTORY_FILE).size(), 2u);
    EXPECT_FALSE(exists(HISTORY_FILE));
}

}  // namespace
}  // namespace brisvane
