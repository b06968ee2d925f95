#include "appstate/state.h"

#include <cstdint>
#include <optional>

#include "config/config.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"

namespace zv::app {

namespace {

struct State {
    settings_model settings;  // remember_me false until loaded
    srv_ctrl control;
    series_list series;
    std::vector<ctgry> categories;
    std::vector<std::int64_t> favourites;
    std::vector<std::int64_t> done;
    std::int64_t runs = 0;
    bool english = true;
    std::optional<std::string> base;  // unread until first use
    // The stored record still holds this secret in clear: it stays there
    // until the keychain has it, or a save while the keychain is away loses it.
    bool loginPassInRecord = false;
    bool lockCodeInRecord = false;
};

State& state() {
    static State s;
    return s;
}

UserDefaults& defaults() { return UserDefaults::standard(); }

// An empty secret means "no item".
bool storeSecret(const char* item, const std::string& value) {
    return value.empty() ? Keychain::shared().remove(item) : Keychain::shared().set(item, value);
}

// A stored list of integers is kept and written back; anything else becomes
// an empty list.
std::vector<std::int64_t> loadIdList(const char* key) {
    auto list = defaults().integerListForKey(key);
    std::vector<std::int64_t> ids = list ? *list : std::vector<std::int64_t>{};
    defaults().set(key, ids);
    return ids;
}

void loadFirstLaunch() {
    defaults().set(kFirstKey, std::string("first"));
    defaults().set(kRunsKey, std::int64_t{0});
    defaults().set(kLanguageKey, std::string("en"));
    defaults().set(kFavouritesKey, std::vector<std::int64_t>{});
    defaults().set(kDoneKey, std::vector<std::int64_t>{});
    defaults().set(kPostKey, config().default_base_url);
    defaults().set(kRatedKey, false);
    settings_model stored;
    stored.remember_me = true;
    if (auto json = encode_settings(stored)) defaults().set(kSettingsKey, Data{*json});
}

void loadLaterLaunch() {
    State& s = state();
    // The counter stops at the largest integer rather than overflow.
    const std::int64_t runs = defaults().integerForKey(kRunsKey).value_or(0);
    s.runs = runs < INT64_MAX ? runs + 1 : runs;
    defaults().set(kRunsKey, s.runs);

    if (auto language = defaults().stringForKey(kLanguageKey))
        s.english = *language == "en";
    else
        defaults().set(kLanguageKey, std::string("en"));

    if (auto post = defaults().stringForKey(kPostKey))
        s.base = *post;
    else
        defaults().set(kPostKey, config().default_base_url);

    s.done = loadIdList(kDoneKey);
    s.favourites = loadIdList(kFavouritesKey);

    auto stored = defaults().dataForKey(kSettingsKey);
    if (!stored) return;
    auto loaded = decode_settings(stored->bytes);
    if (!loaded) return;
    settings_model settings = loaded->settings;
    s.loginPassInRecord = loaded->legacy_login_pass;
    s.lockCodeInRecord = loaded->legacy_lock_code;
    if (!loaded->legacy_login_pass) settings.login_pass = Keychain::shared().get(kLoginPassItem).value_or("");
    if (!loaded->legacy_lock_code) settings.lock_code = Keychain::shared().get(kLockCodeItem).value_or("");
    s.settings = settings;
    saveSettings();
}

}  // namespace

settings_model& app_settings() { return state().settings; }
srv_ctrl& server_ctrl() { return state().control; }
series_list& all_series() { return state().series; }
std::vector<ctgry>& all_categories() { return state().categories; }
std::vector<std::int64_t>& fav_ids() { return state().favourites; }
std::vector<std::int64_t>& done_ids() { return state().done; }
std::int64_t& run_count() { return state().runs; }
bool& isEnglish() { return state().english; }

std::string& base_url() {
    State& s = state();
    if (!s.base) s.base = defaults().stringForKey(kPostKey).value_or(config().default_base_url);
    return *s.base;
}

WebApiClient& webApi() {
    static WebApiClient client([] { return base_url(); }, config().api_key);
    return client;
}

void saveSettings() {
    State& s = state();
    const settings_model& settings = s.settings;
    auto json = encode_settings(settings);
    if (!json) return;
    if (storeSecret(kLoginPassItem, settings.login_pass)) s.loginPassInRecord = false;
    if (storeSecret(kLockCodeItem, settings.lock_code)) s.lockCodeInRecord = false;
    if (s.loginPassInRecord || s.lockCodeInRecord) {
        if (auto kept = encode_settings(settings, s.loginPassInRecord, s.lockCodeInRecord)) json = kept;
    }
    defaults().set(kSettingsKey, Data{*json});
}

void loadPersistedState() {
    if (defaults().stringForKey(kFirstKey))
        loadLaterLaunch();
    else
        loadFirstLaunch();
}

void resetStateForTesting() { state() = State{}; }

}  // namespace zv::app
