// The settings file as the program has always written it: for each file of settings_files/
// (NAME.json, an empty NAME.json standing for no file at all), what loading it and saving the
// record writes (NAME.saved.json, with "\n" line ends, "@SYSTEM_LANGUAGE@" for the language
// detected at start and "@PROTECTED:<password>@" for a protected password, whose bytes differ at
// each save). A file the program wrote loads and saves back to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "foundation/json_text.h"
#include "foundation/settings.h"
#include "platform/data_protection.h"
#include "work_dir.h"

namespace brisvane {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A written settings file in the fixtures' form: "\n" line ends, each protected password as the
// clear text it stands for.
std::string comparable(std::string text) {
    if (TEXT_LINE_END != "\n") replace_all(text, TEXT_LINE_END, "\n");
    const std::string member = "\"password_protected\": \"";
    for (std::size_t at = text.find(member); at != std::string::npos; at = text.find(member, at + 1)) {
        const std::size_t start = at + member.size();
        const std::size_t end = text.find('"', start);
        if (end == start) continue;
        const std::vector<std::uint8_t> clear =
            platform::unprotect_data(base64_decode(text.substr(start, end - start)));
        text.replace(start, end - start, "@PROTECTED:" + std::string(clear.begin(), clear.end()) + "@");
    }
    return text;
}

std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(BRISVANE_SETTINGS_FILES_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".saved.json")) names.push_back(name.substr(0, name.size() - 11));
    }
    std::sort(names.begin(), names.end());
    return names;
}

using SettingsRoundTrip = testing_support::WorkDirTest;

TEST_F(SettingsRoundTrip, EveryFixtureIsSavedAsBeforeAndASavedFileSavesToTheSameBytes) {
    const fs::path dir = BRISVANE_SETTINGS_FILES_DIR;
    const std::vector<std::string> names = fixture_names();
    ASSERT_GE(names.size(), 16u);
    const std::string language = default_config().get(settings::language);
    for (const std::string& name : names) {
        for (const auto& left : listing()) fs::remove_all(left);
        const std::string input = read_bytes(dir / (name + ".json"));
        if (!input.empty()) write_file(CONFIG_FILE, input);
        save_config(load_config());
        std::string expected = read_bytes(dir / (name + ".saved.json"));
        replace_all(expected, "@SYSTEM_LANGUAGE@", language);
        const std::string saved = read_file(CONFIG_FILE);
        EXPECT_EQ(comparable(saved), expected) << name;

        save_config(load_config());
        const std::string again = read_file(CONFIG_FILE);
        if (comparable(saved).find("@PROTECTED:") == std::string::npos) EXPECT_EQ(again, saved) << name;
        else EXPECT_EQ(comparable(again), comparable(saved)) << name;
    }
}

}  // namespace
}  // namespace brisvane
