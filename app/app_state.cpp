/*
 * Holds the application's run-time state and builds it in a fixed order. A random secret is made
 * first and handed to the daemon client. The settings store and the history are set up from files
 * or from records the caller gives, and the language and theme are read from the settings. Reads
 * of the profiles and the history go through `data_lock`. `scan_context` bundles references to
 * this state for the scan threads. A single pipeline log handler may be attached, and it is
 * detached again when the state is destroyed.
 */
#include "app/app_state.h"

#include <random>

#include "base/logging.h"
#include "foundation/clock.h"
#include "i18n/languages.h"

namespace brisvane {
namespace {}  // namespace

// Four 32-bit draws fill the 16 bytes, lowest byte first. Bytes 6 and 8 then get the UUID version
// and variant bits. Each byte becomes two hex digits, high nibble first (0x4a gives "4a"), so the
// result always has 32 characters.
std::string make_rpc_secret() {
    std::random_device rd;
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t v = rd();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    // Keeps the low nibble and sets the high nibble to 4.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant of RFC 4122
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// The history is loaded only after delegation, because its retention in days is read from
// `config_data`, which exists only once the other constructor has built it.
AppState::AppState(std::string rpc_url) : AppState(load_config(), HistoryMap(), std::move(rpc_url)) {
    downloaded_history = load_history(config_data.get(settings::history_retention_days));
}

// Members are built in declaration order, so `rpc_secret` is already made when `aria2` receives
// it.
AppState::AppState(ConfigRecord config, HistoryMap history, std::string rpc_url, SettingsStore::Saver save_settings)
    : rpc_secret(make_rpc_secret()),
      config_data(data_lock, std::move(config), std::move(save_settings)),
      downloaded_history(std::move(history)),
      aria2(std::move(rpc_url), rpc_secret) {
    finish_construction();
}

// Detaching stops the process-wide logger from calling a handler whose owner is gone.
AppState::~AppState() {
    if (log_handler) remove_log_handler(log_handler);
}

void AppState::finish_construction() {
    curr_lang = config_data.get(settings::language);
    // A language left empty in the settings falls back to the one the system reports.
    if (curr_lang.empty()) curr_lang = detect_system_language();
    curr_theme = config_data.get(settings::theme);
    last_auto_scan_time = wall_time_now();
}

std::vector<ProfileRecord> ScanContext::copy_profiles() const {
    return config_data.copy_profiles();
}

bool ScanContext::history_contains(std::string_view url) const {
    // The scan threads read the history concurrently, so the lookup takes the same lock as every
    // write.
    std::lock_guard lock(data_lock);
    return downloaded_history.contains(url);
}

std::vector<ProfileRecord> AppState::copy_profiles() const {
    return config_data.copy_profiles();
}

bool AppState::history_contains(std::string_view url) const {
    std::lock_guard lock(data_lock);
    return downloaded_history.contains(url);
}

// The context holds only references, so it must not outlive this AppState.
ScanContext AppState::scan_context() {
    return ScanContext{data_lock, config_data, downloaded_history, auto_sync_active, scan_in_progress, aria2};
}

void AppState::attach_log_handler(PipelineLogHandler::UiCallback ui_callback) {
    // Any earlier handler is removed first, so at most one handler of this state is attached at a
    // time.
    if (log_handler) remove_log_handler(log_handler);
    log_handler = std::make_shared<PipelineLogHandler>(std::move(ui_callback));
    add_log_handler(log_handler);
}

}  // namespace brisvane
