#pragma once
// App-wide state: module-level variables every screen reads and writes on the
// main thread, and the persisted copy of part of it in the user defaults.
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/settings_model.h"
#include "model/web_api.h"

namespace zv::app {

// Each is initialised on first use (function-local statics).
settings_model& app_settings();
srv_ctrl& server_ctrl();
series_list& all_series();
std::vector<ctgry>& all_categories();
std::vector<std::int64_t>& fav_ids();
std::vector<std::int64_t>& done_ids();
std::int64_t& run_count();
bool& isEnglish();
// The service base address: read once per process from "post" (or the
// configured default when "post" holds no string at first use).
std::string& base_url();

// The operator's web API, on `base_url` with the configured "api-key".
WebApiClient& webApi();

// Stores `app_settings` under "settings" and its two secrets in the keychain.
void saveSettings();
// First step of every launch: seeds the defaults at the first launch, loads
// them into the variables at every later one.
void loadPersistedState();

// User-defaults keys.
inline constexpr const char* kFirstKey = "first";
inline constexpr const char* kRunsKey = "runs";
inline constexpr const char* kLanguageKey = "language";
inline constexpr const char* kPostKey = "post";
inline constexpr const char* kFavouritesKey = "faks";
inline constexpr const char* kDoneKey = "done";
inline constexpr const char* kRatedKey = "rt";
inline constexpr const char* kSettingsKey = "settings";
// Keychain item names of the two secret settings.
inline constexpr const char* kLoginPassItem = "login_pass";
inline constexpr const char* kLockCodeItem = "lock_code";

// Tests only: puts every variable back to its initial value, as at the
// start of a new process.
void resetStateForTesting();

}  // namespace zv::app
