// Persisted state across simulated launches: each launch resets the
// variables and reopens the defaults file, as a new process would.
#include "appstate/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"
#include "tests/support/app_reset.h"

namespace fs = std::filesystem;
using namespace zv::app;
using zv::Data;
using zv::Keychain;
using zv::UserDefaults;

namespace {

// Each test gets its own data directory, named by process and test, and its own keychain service,
// so tests do not see each other's state.
class PersistedStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        zv::test_support::resetApplication();
        dir = fs::temp_directory_path() / ("zorivel-state-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes anything left by an earlier run with the same pid and test name.
        fs::remove_all(dir);
        service = "zorivel-state-test-" + std::to_string(::getpid());
        Keychain::configureShared(service);
        // Both secret items are removed, so every test starts with no keychain entries.
        Keychain::shared().remove(kLoginPassItem);
        Keychain::shared().remove(kLockCodeItem);
        // The built-in configuration fixes default_base_url, which the seeded post value is
        // compared against.
        zv::setConfig(zv::Config::builtin());
    }
    void TearDown() override {
        // The secrets are cleared again so no test values stay in the keychain.
        Keychain::shared().remove(kLoginPassItem);
        Keychain::shared().remove(kLockCodeItem);
        zv::test_support::resetApplication();
        fs::remove_all(dir);
    }
    // A new process: fresh variables, the store read again from disk.
    void launch() {
        // Passing dir puts the defaults file inside the test directory, and loadPersistedState
        // then reads it as a starting program would.
        zv::test_support::resetApplication({.dataDirectory = dir.string()});
        loadPersistedState();
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    nlohmann::json storedSettings() {
        auto data = defaults().dataForKey(kSettingsKey);
        // A missing record fails the test here but still returns null JSON, so the caller's
        // assertions also run and report.
        EXPECT_TRUE(data.has_value());
        return data ? nlohmann::json::parse(data->bytes) : nlohmann::json();
    }
    void storeSettings(const nlohmann::json& j) { defaults().set(kSettingsKey, Data{j.dump()}); }

    fs::path dir;
    std::string service;
};

// The first launch seeds every key, including a 15-key settings record with remember_me true. The
// in-memory settings keep their initial values and runs stays 0. Later launches read the record
// and count runs as 1 and then 2.
TEST_F(PersistedStateTest, FirstLaunchSeedsEveryKeyButKeepsInitialVariables) {
    launch();
    EXPECT_EQ(defaults().stringForKey("first"), "first");
    EXPECT_EQ(defaults().integerForKey("runs"), 0);
    EXPECT_EQ(defaults().stringForKey("language"), "en");
    EXPECT_EQ(defaults().integerListForKey("faks"), std::vector<std::int64_t>{});
    EXPECT_EQ(defaults().integerListForKey("done"), std::vector<std::int64_t>{});
    EXPECT_EQ(defaults().stringForKey("post"), zv::config().default_base_url);
    EXPECT_EQ(defaults().boolForKey("rt"), false);
    auto stored = storedSettings();
    EXPECT_EQ(stored["remember_me"], true);
    EXPECT_FALSE(stored.contains("login_pass"));
    EXPECT_FALSE(stored.contains("lock_code"));
    EXPECT_EQ(stored.size(), 15u);

    EXPECT_FALSE(app_settings().remember_me);
    EXPECT_EQ(run_count(), 0);
    EXPECT_TRUE(isEnglish());
    EXPECT_EQ(base_url(), zv::config().default_base_url);

    launch();  // nothing saved in between: the stored record wins
    EXPECT_TRUE(app_settings().remember_me);
    EXPECT_EQ(run_count(), 1);
    launch();
    EXPECT_EQ(run_count(), 2);
    EXPECT_EQ(defaults().integerForKey("runs"), 2);
}

TEST_F(PersistedStateTest, SettingChangedInFirstRunIsSavedFromMemory) {
    // Saving during the first run writes the in-memory settings, so remember_me is stored as false
    // in place of the seeded true.
    launch();
    settings_model copy = app_settings();
    copy.subtitle = "Large";
    app_settings() = copy;
    saveSettings();
    auto stored = storedSettings();
    EXPECT_EQ(stored["remember_me"], false);
    EXPECT_EQ(stored["subtitle"], "Large");
    launch();
    EXPECT_EQ(app_settings().subtitle, "Large");
}

TEST_F(PersistedStateTest, LanguageDecidesIsEnglish) {
    // An absent language is seeded as en. Any other stored string is kept, and only en counts as
    // English.
    struct Case {
        std::optional<std::string> stored;
        bool english;
        std::string after;
    } cases[] = {{"en", true, "en"}, {"ar", false, "ar"}, {"fr", false, "fr"}, {std::nullopt, true, "en"}};
    for (const auto& c : cases) {
        launch();
        if (c.stored)
            defaults().set("language", *c.stored);
        else
            defaults().remove("language");
        launch();
        EXPECT_EQ(isEnglish(), c.english) << c.stored.value_or("(absent)");
        EXPECT_EQ(defaults().stringForKey("language"), c.after);
    }
    launch();
    defaults().set("language", std::int64_t{5});  // not a string: replaced
    launch();
    EXPECT_TRUE(isEnglish());
    EXPECT_EQ(defaults().stringForKey("language"), "en");
}

TEST_F(PersistedStateTest, StoredSettingsThatDoNotDecodeAreIgnoredWhole) {
    launch();
    auto valid = storedSettings();
    valid["subtitle"] = "Small";

    // Three variants of a valid record: one key missing, one value of the wrong type, and one
    // unknown key added.
    auto missing = valid;
    missing.erase("refresh");
    auto wrongType = valid;
    wrongType["login_type"] = "1";
    auto extra = valid;
    extra["unknown"] = {1, 2};

    // A record that fails to decode leaves every setting at its default, and the stored bytes are
    // not overwritten.
    for (const auto& bad : {missing, wrongType}) {
        storeSettings(bad);
        launch();
        EXPECT_EQ(app_settings(), settings_model{}) << bad.dump();
        EXPECT_EQ(defaults().dataForKey(kSettingsKey)->bytes, bad.dump()) << "left as it was";
    }
    // A number no double holds fails the record like any other bad value.
    std::string huge = valid.dump();
    // The search relies on dump's compact form, with no space after the colon; the ASSERT stops
    // the test if that form changes.
    const std::string one = "\"login_type\":1";
    ASSERT_NE(huge.find(one), std::string::npos);
    huge.replace(huge.find(one), one.size(), "\"login_type\":1e400");
    defaults().set(kSettingsKey, Data{huge});
    launch();
    EXPECT_EQ(app_settings(), settings_model{});
    EXPECT_EQ(defaults().dataForKey(kSettingsKey)->bytes, huge) << "left as it was";

    // An unknown key does not fail decoding: the other values, such as subtitle, are still read.
    storeSettings(extra);
    launch();
    EXPECT_EQ(app_settings().subtitle, "Small");
}

TEST_F(PersistedStateTest, IdListsAreKeptOrReplacedByEmpty) {
    launch();
    defaults().set("faks", std::vector<std::int64_t>{7, 3});
    // A string holding JSON text is not a list, so done reads as empty and is rewritten as an
    // empty list.
    defaults().set("done", std::string("[\"1\"]"));
    launch();
    EXPECT_EQ(fav_ids(), (std::vector<std::int64_t>{7, 3}));
    EXPECT_TRUE(done_ids().empty());
    EXPECT_EQ(defaults().integerListForKey("done"), std::vector<std::int64_t>{});
}

// One entry of an unexpected type reads as its default: favourites,
// watched marks, settings and the counter all survive it.
TEST_F(PersistedStateTest, AnEntryOfTheWrongTypeCostsOnlyThatEntry) {
    launch();
    defaults().set("done", std::vector<std::int64_t>{7});
    defaults().set("runs", std::int64_t{4});
    defaults().set("language", std::string("ar"));
    auto settings = storedSettings();
    settings["subtitle"] = "Large";
    storeSettings(settings);
    // set cannot put strings into an integer-list entry, so the defaults file is edited directly
    // to give faks a list of strings.
    auto file = nlohmann::json::parse(std::ifstream(dir / "defaults.json"));
    file["faks"] = {{"type", "integer-list"}, {"value", {"12", "13"}}};
    std::ofstream(dir / "defaults.json") << file.dump();

    launch();
    // runs was 4 and this launch adds one.
    EXPECT_EQ(run_count(), 5);
    EXPECT_EQ(done_ids(), std::vector<std::int64_t>{7});
    EXPECT_FALSE(isEnglish());
    EXPECT_EQ(app_settings().subtitle, "Large");
    EXPECT_TRUE(fav_ids().empty());
    EXPECT_EQ(defaults().integerListForKey("faks"), std::vector<std::int64_t>{});
}

TEST_F(PersistedStateTest, TheLaunchCounterStopsAtTheLargestInteger) {
    launch();
    // INT64_MAX - 1 becomes INT64_MAX on the next launch and stays there on the launch after,
    // instead of wrapping.
    defaults().set("runs", INT64_MAX - 1);
    launch();
    EXPECT_EQ(run_count(), INT64_MAX);
    launch();
    EXPECT_EQ(run_count(), INT64_MAX);
    EXPECT_EQ(defaults().integerForKey("runs"), INT64_MAX);
}

TEST_F(PersistedStateTest, OnlyFirstLeftRecreatesTheRest) {
    launch();
    settings_model copy = app_settings();
    copy.epg = "2";
    app_settings() = copy;
    saveSettings();
    // Every key except first is removed, so this launch is not a first launch. Each missing key is
    // still recreated: runs counts 1, and the settings fall back to their defaults, losing the
    // saved epg.
    for (const char* key : {"runs", "language", "post", "faks", "done", "rt", "settings"}) defaults().remove(key);
    launch();
    EXPECT_EQ(defaults().integerForKey("runs"), 1);
    EXPECT_EQ(defaults().stringForKey("language"), "en");
    EXPECT_EQ(defaults().stringForKey("post"), zv::config().default_base_url);
    EXPECT_TRUE(defaults().integerListForKey("faks").has_value());
    EXPECT_TRUE(defaults().integerListForKey("done").has_value());
    EXPECT_EQ(app_settings(), settings_model{});
}

TEST_F(PersistedStateTest, PostIsReadOncePerProcess) {
    launch();
    EXPECT_EQ(base_url(), zv::config().default_base_url);
    defaults().set("post", std::string("http://127.0.0.1:1"));
    EXPECT_EQ(base_url(), zv::config().default_base_url) << "a new value waits for the next launch";
    launch();
    EXPECT_EQ(base_url(), "http://127.0.0.1:1");
}

TEST_F(PersistedStateTest, SecretsLiveInTheKeychainOnly) {
    launch();
    settings_model copy = app_settings();
    copy.login_pass = "s3cret";
    copy.lock_code = "1234";
    app_settings() = copy;
    saveSettings();
    // The raw bytes are searched, not only the keys, so a secret stored under any field name would
    // fail the test.
    auto raw = defaults().dataForKey(kSettingsKey)->bytes;
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_EQ(raw.find("1234"), std::string::npos);
    EXPECT_EQ(Keychain::shared().get(kLoginPassItem), "s3cret");
    launch();
    EXPECT_EQ(app_settings().login_pass, "s3cret");
    EXPECT_EQ(app_settings().lock_code, "1234");

    copy = app_settings();
    copy.lock_code = "";
    app_settings() = copy;
    saveSettings();
    EXPECT_FALSE(Keychain::shared().get(kLockCodeItem).has_value()) << "an empty value removes its item";
}

// A stored record that holds the secrets in plain fields is read, the secrets are copied into the
// keychain, and the record is rewritten without them.
TEST_F(PersistedStateTest, LegacySecretsMoveIntoTheKeychain) {
    launch();
    auto old = storedSettings();
    old["login_pass"] = "old-pass";
    old["lock_code"] = "9876";
    storeSettings(old);
    launch();
    EXPECT_EQ(app_settings().login_pass, "old-pass");
    EXPECT_EQ(app_settings().lock_code, "9876");
    EXPECT_EQ(Keychain::shared().get(kLoginPassItem), "old-pass");
    EXPECT_EQ(Keychain::shared().get(kLockCodeItem), "9876");
    auto now = storedSettings();
    EXPECT_FALSE(now.contains("login_pass"));
    EXPECT_FALSE(now.contains("lock_code"));
}

}  // namespace
