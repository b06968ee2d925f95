#pragma once
// Launch fixture: zorivel-service in-process on 127.0.0.1, the application's
// state in a temporary folder, the main queue on the virtual clock, and
// launches through ApplicationMain as the program makes them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/application_main.h"
#include "appstate/state.h"
#include "config/config.h"
#include "platform/avkit/player.h"
#include "platform/cast/cast.h"
#include "platform/foundation/user_defaults.h"
#include "platform/messaging/messaging.h"
#include "platform/permissions/permissions.h"
#include "platform/rtdb/database.h"
#include "platform/runloop/runloop.h"
#include "platform/sdks/ad_mediation.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/mobile_ads.h"
#include "platform/sdks/second_push.h"
#include "platform/sdks/social.h"
#include "platform/security/keychain.h"
#include "platform/uikit/uikit.h"
#include "tests/appcore/main_storyboard.h"
#include "tests/support/app_reset.h"
#include "tests/support/platform_reset.h"
#include "tools/service/service.h"

namespace zv::appcore_test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zv-appcore-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

using test_support::pumpUntil;

// What the code under test prints to std::cout while it lives.
class CoutCapture {
public:
    CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }
    bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(buffer_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

using test_support::resetApplication;

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetApplication(stores());
        service::Options options;
        options.api_key = Config::builtin().api_key;
        server = std::make_unique<service::Server>(options);
        server->start();
        base = server->baseUrl();
        Config c = Config::builtin();
        c.default_base_url = base;
        c.database_url = base + "/rtdb";
        c.keychain_service = "zorivel-appcore-test-" + std::to_string(::getpid());
        setConfig(c);
        Keychain::configureShared(c.keychain_service);
        Keychain::shared().remove(app::kLoginPassItem);
        Keychain::shared().remove(app::kLockCodeItem);
        app::registerApplicationClasses();
    }

    void TearDown() override {
        // Answers still on their way land while this test's state is in place.
        server->stop();
        test_support::runUntilQuiet();
        resetApplication();
        Keychain::shared().remove(app::kLoginPassItem);
        Keychain::shared().remove(app::kLockCodeItem);
        setConfig(Config::builtin());
    }

    // The application's files in this test's folder, read as a new process reads them.
    test_support::ResetOptions stores() const { return {.dataDirectory = dir.path().string()}; }

    // A launch through the program's entry; the delegate it made.
    std::shared_ptr<app::AppDelegate> launch(std::optional<ui::LaunchOptions> options = std::nullopt) {
        app::ApplicationMainSetup setup;
        setup.mainStoryboard = [] { return mainStoryboard().instantiateInitialViewController(); };
        setup.eventLoop = [](ui::Application&, ui::Window&) { return 0; };
        setup.launchOptions = std::move(options);
        char name[] = "zorivel";
        char* argv[] = {name, nullptr};
        EXPECT_EQ(app::ApplicationMain(1, argv, nullptr, "AppDelegate", setup), 0);
        auto delegate = std::dynamic_pointer_cast<app::AppDelegate>(ui::Application::shared().delegate());
        EXPECT_TRUE(delegate);
        return delegate;
    }

    // A new process on the same files: the old application goes away first.
    std::shared_ptr<app::AppDelegate> relaunch() {
        test_support::runUntilQuiet();
        resetApplication(stores());
        return launch();
    }

    bool pump(const std::function<bool()>& done, double realTimeout = 30) { return pumpUntil(done, realTimeout); }

    std::shared_ptr<ui::Window> window() const {
        auto d = ui::Application::shared().delegate();
        return d ? d->window : nullptr;
    }
    std::shared_ptr<ui::ViewController> top() const {
        auto w = window();
        return w ? w->topViewController() : nullptr;
    }
    template <class T>
    std::shared_ptr<T> topAs() const {
        return std::dynamic_pointer_cast<T>(top());
    }
    // Waits for the top controller to be a T with no transition running.
    template <class T>
    std::shared_ptr<T> waitForTop() {
        pump([&] { return topAs<T>() && !window()->isTransitioning(); });
        return topAs<T>();
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.path == path;
        return n;
    }

    TempDir dir;
    std::unique_ptr<service::Server> server;
    std::string base;
};

}  // namespace zv::appcore_test
