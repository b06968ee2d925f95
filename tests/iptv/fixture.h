/*
 * Runs the IPTV screens in a real window against an in-process service, replacing the built-in
 * configuration with one that points at the service. SetUp must run before any screen is shown: it
 * resets application state into a temporary folder, starts the server and trusts its local
 * authority. SetUp and TearDown also clear the login and lock-code keychain items. Tests put a
 * storyboard scene on screen with show, then drive it with tap, typeInto and choose. Each of these
 * settles virtual time so the results can be checked at once. TearDown reverses SetUp, detaching
 * the window before stopping the server and restoring the built-in configuration.
 */
#pragma once
// The IPTV screens in a window, driven through the window's input path,
// against zorivel-service in-process on 127.0.0.1 (the playlist over real
// TLS, trusted through the configured local authority), with the app's
// state in a temporary folder and the real keychain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/application_main.h"
#include "appstate/state.h"
#include "config/config.h"
#include "iptv/screens.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/http_client.h"
#include "platform/sdks/mobile_ads.h"
#include "platform/security/keychain.h"
#include "platform/uikit/storyboard.h"
#include "tests/appcore/support.h"
#include "tools/service/service.h"

namespace zv::iptv_test {

namespace fs = std::filesystem;
using appcore_test::pumpUntil;

// Different from each other, so a printed password cannot hide behind the user name.
inline constexpr const char* kUser = "viewer7";
inline constexpr const char* kPass = "Pw-93kq-secret";
// Used as the demo host in the test configuration.
inline constexpr const char* kHost = "https://localhost";

class IptvTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::resetApplication({.dataDirectory = dir.path().string()});
        service::Options options;
        options.api_key = Config::builtin().api_key;
        // The playlist listener's real port is read back from playlistPort() once the server has
        // started.
        options.playlist_port = 0;
        options.tls_dir = ZV_SERVICE_TLS_DIR;
        options.playlist_user = kUser;
        options.playlist_pass = kPass;
        server = std::make_unique<service::Server>(options);
        server->start();
        base = server->baseUrl();

        Config c = Config::builtin();
        c.default_base_url = base;
        c.demo_host = kHost;
        c.demo_user = kUser;
        c.demo_pass = kPass;
        // Built from the server's playlist port, so playlist requests reach the in-process
        // service.
        c.playlist_template = "xxxlocalhost:" + std::to_string(server->playlistPort()) +
                              "/get.php?username=qqq&password=vvv&type=m3u_plus&output=hls";
        for (auto [field, name] : {std::pair{&Config::sample_film_poster, "film-poster.jpg"},
                                   {&Config::sample_series_poster, "series-poster.jpg"},
                                   {&Config::sample_film_video, "film.mp4"},
                                   {&Config::sample_series_video, "sample-series.mp4"},
                                   {&Config::sample_live_stream, "live-index.m3u8"},
                                   {&Config::sample_live_image_a, "live-a.png"},
                                   {&Config::sample_live_image_b, "live-b.png"}})
            c.*field = base + "/media/" + name;
        c.ad_endpoint = base + "/ads/banner";
        c.trusted_ca_file = std::string(ZV_SERVICE_TLS_DIR) + "/ca.pem";
        // Suffixed with the process id so concurrent test processes keep separate keychain
        // entries.
        c.keychain_service = "zorivel-iptv-test-" + std::to_string(::getpid());
        setConfig(c);
        ASSERT_TRUE(http::Client::setExtraTrustedCertificates(c.trusted_ca_file));
        Keychain::configureShared(c.keychain_service);
        // Removes entries left by an earlier run so each test starts logged out and without a lock
        // code.
        Keychain::shared().remove(app::kLoginPassItem);
        Keychain::shared().remove(app::kLockCodeItem);
        sdks::MobileAds::sharedInstance().setCreativeEndpoint(c.ad_endpoint);
        app::registerApplicationClasses();
    }

    void TearDown() override {
        // Detaches the root before the window is released, so its screens are torn down while the
        // server is still running.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        server->stop();
        test_support::runUntilQuiet();
        test_support::resetApplication();
        Keychain::shared().remove(app::kLoginPassItem);
        Keychain::shared().remove(app::kLockCodeItem);
        // An empty path clears the extra trust that SetUp added.
        http::Client::setExtraTrustedCertificates("");
        setConfig(Config::builtin());
    }

    static const ui::Storyboard& board() {
        // The storyboard is loaded once per process. The application classes must be registered
        // before loading so that scenes can be instantiated.
        static const ui::Storyboard b = [] {
            app::registerApplicationClasses();
            return ui::Storyboard::main();
        }();
        return b;
    }

    // The scene as the window's root (a navigation controller's root when
    // `inNavigation`), loaded and laid out.
    template <class T>
    std::shared_ptr<T> show(const std::string& scene, bool inNavigation = false) {
        // A scene that is missing or of another type records a failure naming the scene and
        // returns nullptr.
        auto screen = std::dynamic_pointer_cast<T>(board().instantiateViewController(scene));
        EXPECT_TRUE(screen) << scene;
        if (!screen) return nullptr;
        showScreen(screen, inNavigation);
        return screen;
    }

    void showScreen(const std::shared_ptr<ui::ViewController>& screen, bool inNavigation = false) {
        if (window) window->setRootViewController(nullptr);
        // Each call replaces the window, so only one screen tree is live at a time.
        window = std::make_shared<ui::Window>();
        if (inNavigation) {
            nav = std::make_shared<ui::NavigationController>(screen);
            nav->setNavigationBarHidden(true);
            window->setRootViewController(nav);
        } else {
            window->setRootViewController(screen);
        }
        window->makeKeyAndVisible();
        settle();
    }

    // Lets transitions and queued work finish (virtual time).
    void settle() {
        test_support::settle();
        if (window) window->layoutIfNeeded();
    }

    bool pump(const std::function<bool()>& done) { return pumpUntil(done); }

    void tap(const std::shared_ptr<ui::View>& view) {
        ASSERT_TRUE(view);
        // ASSERT in a void helper only returns from the helper, so the calling test continues
        // after a failed tap.
        ASSERT_TRUE(window->tap(view)) << "not on screen: " << view->className();
        settle();
    }

    // Focuses the field by a tap and types into it through the window.
    void typeInto(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        tap(field);
        window->typeText(text);
        settle();
    }

    std::shared_ptr<ui::AlertController> alertOver(const ui::ViewController& screen) const {
        return std::dynamic_pointer_cast<ui::AlertController>(screen.presentedViewController());
    }

    void choose(const std::shared_ptr<ui::AlertController>& alert, const std::string& title) {
        ASSERT_TRUE(alert);
        // Taps the first action whose title matches exactly. A non-fatal failure is recorded if
        // none matches.
        for (const auto& action : alert->actions())
            if (action->title() == title) {
                tap(action->button());
                return;
            }
        FAIL() << "no action " << title;
    }

    std::vector<std::string> titlesOf(const ui::AlertController& alert) const {
        std::vector<std::string> titles;
        for (const auto& a : alert.actions()) titles.push_back(a->title());
        return titles;
    }

    // The settings record as a new process would load it.
    settings_model stored() const {
        // Reads the saved settings bytes straight from user defaults and decodes them, not from
        // in-memory state. Failure is recorded non-fatally and a default record is returned.
        auto data = UserDefaults::standard().dataForKey(app::kSettingsKey);
        if (!data) {
            ADD_FAILURE() << "no stored settings";
            return {};
        }
        auto decoded = decode_settings(data->bytes);
        if (!decoded.ok()) {
            ADD_FAILURE() << "stored settings do not decode";
            return {};
        }
        return decoded.value().settings;
    }

    appcore_test::TempDir dir;
    std::unique_ptr<service::Server> server;
    std::string base;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
};

}  // namespace zv::iptv_test
