// The trailer's web view with the real engine against zorivel-service's
// trailer page on 127.0.0.1: what the page shows reaches the view's pixels,
// a tap on the video's play control plays it, a page that cannot load never
// crashes, a link off the page's host goes to the desktop, and a closed view
// frees its page. Waits are conditions with generous limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/runloop/runloop.h"
#include "platform/webkit/engine_host.h"
#include "platform/webkit/web_view.h"
#include "tools/service/service.h"

namespace zv::web {
namespace {

constexpr double kLimit = 60;
constexpr double kScale = 2;

bool waitFor(const std::function<bool()>& done, double limit = kLimit) {
    return MainQueue::main().runUntil(done, limit);
}

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint32_t at(int x, int y) const {
        std::uint32_t v;
        std::memcpy(&v, pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        return v & 0xFFFFFF;
    }
    // Share of the pixels of a region that differ from `other`'s.
    double changedIn(const Picture& other, int x0, int y0, int x1, int y1) const {
        std::size_t changed = 0, all = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++all) changed += at(x, y) != other.at(x, y);
        return all ? static_cast<double>(changed) / static_cast<double>(all) : 0;
    }
};

class WebEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainQueue::main().bindToCurrentThread();
        MainQueue::main().useRealClock();
        MainQueue::main().reset();
        const auto media = service::defaultMediaDir();
        ASSERT_TRUE(std::filesystem::exists(media / "series.mp4")) << "no sample media: run scripts/make-media.sh";
        service::Options options;
        options.api_key = zv::config().api_key;
        options.media_dir = media;
        server = std::make_unique<service::Server>(options);
        server->start();
        setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        window = std::make_shared<ui::Window>();
        web = std::make_shared<WKWebView>(ui::Rect{16, 100, 358, 260});
        window->addSubview(web);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
    }
    void TearDown() override {
        web.reset();
        window.reset();
        setOpener({});
        server.reset();
        MainQueue::main().reset();
    }

    std::string trailer() const { return server->baseUrl() + "/trailer/embed/clip42"; }

    Picture picture() const {
        Picture p;
        p.width = static_cast<int>(web->bounds().width() * kScale);
        p.height = static_cast<int>(web->bounds().height() * kScale);
        p.pixels.assign(static_cast<std::size_t>(p.width) * p.height * 4, 0);
        if (!web->drawPixels(p.width, p.height, p.pixels.data(), p.width * 4)) p.pixels.clear();
        return p;
    }

    // Waits until the page shows, with a picture at the renderer's size.
    void loadTrailer() {
        web->load(URLRequest{trailer()});
        ASSERT_TRUE(web->usesEngine());
        ASSERT_TRUE(waitFor([&] {
            Picture p = picture();
            return !p.pixels.empty() && web->title() == "clip42";
        })) << "state: loading " << web->isLoading() << ", title '" << web->title() << "', "
            << EngineHost::shared().error();
    }

    std::unique_ptr<service::Server> server;
    std::vector<std::string> opened;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<WKWebView> web;
};

TEST_F(WebEngineTest, TheTrailerPageShowsAndItsVideoPlaysAfterATapOnPlay) {
    loadTrailer();
    EXPECT_FALSE(web->loadFailed());
    EXPECT_EQ(web->displayText(), "clip42");
    // The engine fetched the page and its video from the service.
    bool askedVideo = false;
    for (const auto& r : server->requests()) askedVideo = askedVideo || r.path == "/media/series.mp4";
    EXPECT_TRUE(askedVideo);

    // The video's picture (the sample's blue) fills the top of the view once
    // the engine decoded its first frame; the page below it is black.
    const int w = static_cast<int>(358 * kScale);
    const int videoBottom = w * 270 / 480;
    auto isBlue = [](std::uint32_t v) {
        int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        return std::abs(r - 0x1f) < 40 && std::abs(g - 0x5f) < 40 && std::abs(b - 0xbf) < 40;
    };
    // The page settles on the video's first picture with its controls.
    Picture first = picture();
    ASSERT_TRUE(waitFor([&] {
        MainQueue::main().runUntil([] { return false; }, 0.5);
        Picture now = picture();
        const bool settled = !now.pixels.empty() && isBlue(now.at(w / 2, videoBottom / 3)) &&
                             now.changedIn(first, 0, 0, w, now.height) == 0;
        first = std::move(now);
        return settled;
    })) << "no still video picture in the page";
    EXPECT_EQ(first.at(w / 2, videoBottom + 40), 0u) << std::hex << first.at(w / 2, videoBottom + 40);

    // Autoplay waits for the user: nothing moves, and a still page hands
    // over no pictures at all (the window has nothing to redraw).
    const std::uint64_t pictures = web->pictureCount();
    MainQueue::main().runUntil([] { return false; }, 1.0);
    EXPECT_EQ(picture().changedIn(first, 0, 0, w, first.height), 0.0);
    EXPECT_EQ(web->pictureCount(), pictures);
    EXPECT_FALSE(web->isPlayingAudio());

    // The play control sits at the start of the controls' bar, near the
    // video's bottom; the clock at the top of the video is what moves.
    const int y1 = videoBottom / 4;
    ASSERT_TRUE(window->tap({16 + 62, 100 + (videoBottom - 44) / kScale}));
    Picture later;
    ASSERT_TRUE(waitFor([&] {
        later = picture();
        return later.changedIn(first, 0, 0, w, y1) > 0.002;
    })) << "the video did not move after the tap";
    Picture evenLater;
    ASSERT_TRUE(waitFor([&] {
        evenLater = picture();
        return evenLater.changedIn(later, 0, 0, w, y1) > 0.002;
    })) << "the video moved once, then stopped";
    // Its sound goes through the engine's own media stack.
    EXPECT_TRUE(waitFor([&] { return web->isPlayingAudio(); }));
}

TEST_F(WebEngineTest, APageThatCannotLoadShowsTheEnginesErrorAndNeverCrashes) {
    // A port where nothing listens: refused at once.
    server->stop();
    web->load(URLRequest{trailer()});
    ASSERT_TRUE(waitFor([&] { return !web->isLoading() && web->loadFailed(); }));
    // The engine's error page, or nothing: never a stale or broken picture.
    Picture p = picture();
    if (!p.pixels.empty()) EXPECT_NE(p.at(10, 10), 0u);
    // The view still works: the next load shows the page.
    server = std::make_unique<service::Server>([] {
        service::Options o;
        o.api_key = zv::config().api_key;
        o.media_dir = service::defaultMediaDir();
        return o;
    }());
    server->start();
    loadTrailer();
    EXPECT_FALSE(web->loadFailed());
}

TEST_F(WebEngineTest, OnlyWebAddressesAreLoaded) {
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "about:blank", "data:text/html,x"}) {
        SCOPED_TRACE(url);
        web->load(URLRequest{url});
        EXPECT_FALSE(web->isLoading());
        ASSERT_TRUE(web->lastRequest());
        EXPECT_EQ(web->lastRequest()->url, url);
    }
    // Nothing was asked of the engine for them: no page exists.
    EXPECT_EQ(EngineHost::shared().livePages(), 0);
    EXPECT_TRUE(opened.empty());
}

TEST_F(WebEngineTest, ALinkOffThePagesHostGoesToTheDesktop) {
    loadTrailer();
    // The page's link sits under the video, at the left: it names the clip
    // under the service's other host name.
    const double videoBottom = 358.0 * 270 / 480;
    ASSERT_TRUE(window->tap({16 + 24, 100 + videoBottom + 14}));
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"http://localhost:" + std::to_string(server->port()) +
                                               "/trailer/embed/clip42"});
    // The view stays on the trailer.
    EXPECT_EQ(web->title(), "clip42");
    EXPECT_FALSE(web->isLoading());
}

// The engine's web processes that are children of this one.
int webProcesses() {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (comm) state ppid ...": the name may hold blanks, the last ')' ends it.
        const auto close = stat.rfind(')');
        const auto open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        n += ppid == ::getpid() && stat.compare(open + 1, 13, "WPEWebProcess") == 0;
    }
    return n;
}

TEST_F(WebEngineTest, ClosingTheViewFreesItsPageAndItsWebProcess) {
    loadTrailer();
    EXPECT_EQ(EngineHost::shared().livePages(), 1);
    EXPECT_GE(webProcesses(), 1);
    web->removeFromSuperview();
    web.reset();
    EXPECT_TRUE(waitFor([] { return EngineHost::shared().livePages() == 0; }));
    EXPECT_TRUE(waitFor([] { return webProcesses() == 0; })) << webProcesses() << " web processes left";
}

// Drags in the view move the page with the finger, up to its end; drags
// that start outside the view, or that the page cannot follow, scroll the
// scroll view around it. The view is shorter than the trailer page: the
// video (358 x 201.4 points) with the link below it.
TEST_F(WebEngineTest, DragsScrollThePageAndOnlyThePage) {
    auto outer = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, 390, 844});
    outer->setContentSize({390, 2000});
    web->removeFromSuperview();
    web->setFrame({16, 300, 358, 150});
    outer->addSubview(web);
    window->addSubview(outer);
    window->layoutIfNeeded();
    loadTrailer();
    ASSERT_TRUE(waitFor([&] { return web->pageScroll().down; }));
    EXPECT_FALSE(web->pageScroll().up);

    // The video's bottom edge in the view, in pixels, seen in its left
    // margin (clear of the controls): -1 while it is below the view.
    const double videoBottom = 358.0 * 270 / 480 * kScale;
    auto isBlue = [](std::uint32_t v) {
        int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        return std::abs(r - 0x1f) < 40 && std::abs(g - 0x5f) < 40 && std::abs(b - 0xbf) < 40;
    };
    auto edge = [&] {
        Picture p = picture();
        if (p.pixels.empty() || !isBlue(p.at(4, 0))) return -2;
        for (int y = 1; y < p.height; ++y)
            if (!isBlue(p.at(4, y))) return y;
        return -1;
    };
    ASSERT_TRUE(waitFor([&] { return edge() == -1; })) << edge();

    const double x = 16 + 300, top = 300;
    auto pageAt = [&](double scrolled) {
        const int want = static_cast<int>(std::lround(videoBottom - scrolled * kScale));
        int seen = 0;
        const bool ok = waitFor([&] {
            seen = edge();
            return std::abs(seen - want) <= 3;
        });
        if (!ok) ADD_FAILURE() << "video's bottom at " << seen << ", expected " << want;
        return ok;
    };
    struct Drag {
        double fromY, toY;  // in the view
        double scrolled;    // the page's offset after it, in points
    };
    // The page's content is 232 points high: it scrolls by 82 at most.
    const Drag drags[] = {
        {130, 70, 60},   // the page follows the finger
        {130, 90, 82},   // and stops at its end
        {60, 80, 62},    // and comes back
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.scrolled);
        window->drag({x, top + d.fromY}, {x, top + d.toY});
        ASSERT_TRUE(pageAt(d.scrolled));
        EXPECT_EQ(outer->contentOffset().y, 0);
    }

    // A drag that starts above the view scrolls the scroll view; the page
    // stays where it was.
    window->drag({x, 250}, {x, 100});
    EXPECT_GT(outer->contentOffset().y, 100);
    EXPECT_TRUE(pageAt(62));

    // Back at its top the page cannot follow a drag down: the scroll view
    // takes it, though it starts in the view.
    const double offset = outer->contentOffset().y;
    const double viewTop = top - offset;
    window->drag({x, viewTop + 20}, {x, viewTop + 120});
    ASSERT_TRUE(waitFor([&] { return edge() == -1 && !web->pageScroll().up; }));
    EXPECT_EQ(outer->contentOffset().y, offset);
    window->drag({x, viewTop + 20}, {x, viewTop + 120});
    EXPECT_LT(outer->contentOffset().y, offset - 50);
    EXPECT_EQ(edge(), -1);
}

// What each cache policy does with the page on show and with one that is
// not. The engine keeps no HTTP cache (its session is ephemeral), so every
// load goes to the service, and a load that may only use what is kept
// fails unless it is the page on show.
TEST_F(WebEngineTest, CachePoliciesDecideWhatIsFetched) {
    loadTrailer();
    auto pageRequests = [&](const std::string& path) {
        int n = 0;
        for (const auto& r : server->requests()) n += r.path == path;
        return n;
    };
    struct Case {
        URLRequestCachePolicy policy;
        bool samePage;
        bool fetched;
        bool failed;
    };
    const Case cases[] = {
        {URLRequestCachePolicy::useProtocolCachePolicy, true, true, false},
        {URLRequestCachePolicy::reloadIgnoringLocalCacheData, true, true, false},
        {URLRequestCachePolicy::returnCacheDataElseLoad, true, true, false},
        {URLRequestCachePolicy::returnCacheDataDontLoad, true, false, false},
        {URLRequestCachePolicy::returnCacheDataDontLoad, false, false, true},
        {URLRequestCachePolicy::reloadIgnoringLocalCacheData, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.policy) << (c.samePage ? " same" : " other"));
        const std::string path = c.samePage ? "/trailer/embed/clip42" : "/trailer/embed/clip43";
        const int before = pageRequests(path);
        web->load(URLRequest{server->baseUrl() + path, c.policy, 60});
        ASSERT_TRUE(waitFor([&] { return !web->isLoading(); }));
        EXPECT_EQ(pageRequests(path) > before, c.fetched);
        EXPECT_EQ(web->loadFailed(), c.failed);
        // A failed load leaves the page on show as it was.
        EXPECT_EQ(web->title(), c.samePage || c.failed ? "clip42" : "clip43");
        // The next case starts from the trailer.
        if (!c.samePage && !c.failed) loadTrailer();
    }
}

}  // namespace
}  // namespace zv::web
