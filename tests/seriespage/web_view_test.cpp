// The trailer's web view where the engine is missing: the request it keeps,
// the tile it shows, and the desktop hand-over of a tapped tile through the
// window's input path.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/runloop.h"
#include "platform/webkit/web_view.h"
#include "tests/support/platform_reset.h"

namespace zv::web {
namespace {

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the browser engine (the trailer shows the tile); the
        // engine has its own tests in tests/webkit.
        test_support::resetPlatform();
        setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        window = std::make_shared<ui::Window>();
        web = std::make_shared<WKWebView>(ui::Rect{16, 100, 358, 236});
        window->addSubview(web);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override { test_support::resetPlatform(); }

    // The tile shows once the view learnt that the engine is missing.
    void load(const URLRequest& request) {
        web->load(request);
        ASSERT_TRUE(MainQueue::main().runUntil([&] { return !web->usesEngine() || !isWebAddress(request.url); }));
        window->layoutIfNeeded();
    }

    std::vector<std::string> opened;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<WKWebView> web;
};

TEST_F(WebViewTest, KeepsTheLastRequestAndShowsItsHost) {
    EXPECT_FALSE(web->lastRequest());
    EXPECT_FALSE(web->url());
    EXPECT_TRUE(web->hostLabel()->isHidden());

    load(URLRequest{"https://first.example/embed/a"});
    const URLRequest second{"http://user@trailers.example:8080/embed/b?x=1",
                            URLRequestCachePolicy::reloadIgnoringLocalCacheData, 12};
    load(second);
    ASSERT_TRUE(web->lastRequest());
    EXPECT_EQ(*web->lastRequest(), second);
    EXPECT_EQ(web->url(), second.url);
    window->layoutIfNeeded();
    EXPECT_EQ(web->hostLabel()->text(), "trailers.example");
    EXPECT_FALSE(web->hostLabel()->isHidden());
    EXPECT_EQ(web->playSymbol()->image().systemName(), "play.fill");
}

TEST_F(WebViewTest, ATapHandsOnlyWebAddressesToTheDesktop) {
    struct Case {
        std::string url;
        bool handed;
    };
    const Case cases[] = {
        {"https://trailers.example/embed/Ab1", true},
        {"HTTP://127.0.0.1:8787/trailer/embed/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://files.example/a", false},
        {"https://trailers.example/embed/a b", false},   // a blank never reaches the opener
        {"https://trailers.example/embed/a\n--x", false},
        {"-https://x.example", false},
        {"https://", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        load(URLRequest{c.url});
        ASSERT_TRUE(window->tap(web));
        if (c.handed)
            EXPECT_EQ(opened, std::vector<std::string>{c.url});
        else
            EXPECT_TRUE(opened.empty());
        EXPECT_EQ(openInBrowser(c.url), c.handed);
    }
}

TEST_F(WebViewTest, NothingLoadedNothingOpened) {
    ASSERT_FALSE(window->tap(web) && !opened.empty());
    EXPECT_TRUE(opened.empty());
}

TEST(WebAddressTest, HostOfAnAddress) {
    struct Case {
        const char* url;
        const char* host;
    };
    const Case cases[] = {
        {"https://a.example/x", "a.example"},
        {"https://a.example", "a.example"},
        {"http://u:p@b.example:81?q", "b.example"},
        {"http://[::1]:8080/x", "[::1]"},
        {"no address", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hostOf(c.url), c.host) << c.url;
}

// The default opener runs the desktop's xdg-open with the address as one
// argument: a stand-in xdg-open first on PATH writes down what it got.
TEST(DesktopOpenerTest, TheAddressIsOneArgumentAndNeverAShellLine) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zv-opener-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const fs::path dir = pattern;
    const fs::path script = dir / "xdg-open";
    const fs::path record = dir / "args";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << record.string() << ".tmp\"\nmv \""
            << record.string() << ".tmp\" \"" << record.string() << "\"\n";
    }
    ::chmod(script.c_str(), 0755);
    const char* oldPath = ::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);

    const std::string url = "https://trailers.example/embed/a;touch${IFS}" + (dir / "pwned").string() + "&x=$(id)";
    EXPECT_TRUE(openWithDesktop(url));
    std::string got;
    // The opener runs in a process of its own: its record is polled for, within a generous bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::ifstream in(record);
        std::stringstream ss;
        ss << in.rdbuf();
        got = ss.str();
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(got, "1|" + url + "|");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace zv::web
