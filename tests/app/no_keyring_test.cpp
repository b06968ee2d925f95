// Launches with no secret service reachable at all. A process of its own:
// the D-Bus connection, once made, would outlive any change of environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "appstate/state.h"
#include "config/config.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"
#include "tests/support/app_reset.h"

namespace fs = std::filesystem;
using namespace zv::app;

TEST(NoKeyring, LegacySecretStaysInTheStoredRecordUntilTheKeychainHoldsIt) {
    fs::path dir = fs::temp_directory_path() / ("zorivel-nokeyring-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    auto& defaults = zv::UserDefaults::standard();
    auto launch = [&] {
        zv::test_support::resetApplication({.dataDirectory = dir.string()});
        loadPersistedState();
    };
    launch();
    auto old = nlohmann::json::parse(defaults.dataForKey(kSettingsKey)->bytes);
    old["login_pass"] = "old-pass";
    defaults.set(kSettingsKey, zv::Data{old.dump()});

    launch();
    EXPECT_EQ(app_settings().login_pass, "old-pass");
    auto stored = nlohmann::json::parse(defaults.dataForKey(kSettingsKey)->bytes);
    EXPECT_EQ(stored["login_pass"], "old-pass");
    EXPECT_FALSE(zv::Keychain::shared().get(kLoginPassItem).has_value());

    // A setting changed while the keychain is still away keeps the secret too.
    app_settings().hardware = true;
    saveSettings();
    stored = nlohmann::json::parse(defaults.dataForKey(kSettingsKey)->bytes);
    EXPECT_EQ(stored["login_pass"], "old-pass");
    EXPECT_EQ(stored["hardware"], true);
    launch();
    EXPECT_EQ(app_settings().login_pass, "old-pass");
    EXPECT_TRUE(app_settings().hardware);
    fs::remove_all(dir);
}

int main(int argc, char** argv) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorivel-test-bus", 1);
    zv::Keychain::configureShared("zorivel-nokeyring-test");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
