// Whole screens of the application as a person meets them, against reference
// pictures (tests/screens/references): the application launched as the
// program launches it, against zorivel-service, on the virtual clock, and
// each picture taken once everything in motion has come to rest.
// ZORIVEL_UPDATE_REFERENCES=1 writes new references; every run leaves its
// pictures (and, on a mismatch, <name>.diff.png) in the build folder's
// screenshots/.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/my_tab_view_controller.h"
#include "iptv/screens.h"
#include "platform/avkit/player_view_controller.h"
#include "platform/render/renderer.h"
#include "series/one_view_controller.h"
#include "tests/appcore/support.h"
#include "tests/support/reference_images.h"

namespace zv::screens_test {
namespace {

using appcore_test::CoutCapture;
using appcore_test::LaunchTest;
using reference_images::PixelRect;
using reference_images::Tolerance;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Window frames are opaque: the screen under them is painted black first.
Rgb pixelAt(const ui::PixelBuffer& b, int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, b.pixels.data() + static_cast<std::size_t>(y) * b.stride + x * 4, 4);
    return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

// Share of the pixels in `r` for which `pred` holds.
template <class Pred>
double share(const ui::PixelBuffer& b, const PixelRect& r, Pred pred) {
    std::size_t n = 0, all = 0;
    for (int y = std::max(0, r.y); y < std::min(b.height, r.y + r.height); ++y)
        for (int x = std::max(0, r.x); x < std::min(b.width, r.x + r.width); ++x, ++all)
            if (pred(pixelAt(b, x, y))) ++n;
    return all ? static_cast<double>(n) / static_cast<double>(all) : 0;
}

bool isBlack(const Rgb& p) { return p.r < 8 && p.g < 8 && p.b < 8; }

class ScreenTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        // Before the storyboard loads: label sizes are the renderer's from the start.
        renderer = std::make_unique<render::Renderer>();
    }
    void TearDown() override {
        LaunchTest::TearDown();
        renderer.reset();
    }

    // A later launch in this interface language.
    static void seedLanguage(const std::string& language) {
        UserDefaults::standard().set(app::kFirstKey, std::string("first"));
        UserDefaults::standard().set(app::kLanguageKey, language);
    }

    // The window at rest: every effect over (2 s on) and the clock just past
    // a whole second, where a spinner shows its first spoke on top.
    ui::PixelBuffer shoot(ui::Window& w) {
        auto& queue = MainQueue::main();
        queue.runUntilIdle();
        double at = std::ceil(queue.now() + 2) + 1.0 / 16;
        queue.advance(at - queue.now());
        queue.runUntilIdle();
        renderer->renderWindow(w, at);
        return renderer->copyFrame();
    }

    static ::testing::AssertionResult matches(const ui::PixelBuffer& shot, const std::string& name,
                                              const Tolerance& t = {}) {
        return reference_images::matchesReference(shot, name, {ZV_SCREENS_REFERENCES, ZV_SCREENS_OUTPUT}, t);
    }

    // The rectangle of a view in device pixels of the window's frame.
    PixelRect pixelsOf(const ui::View& view) const {
        ui::Rect r = view.convertRectTo(view.bounds(), nullptr);
        double s = renderer->scale();
        return {static_cast<int>(std::floor(r.minX() * s)), static_cast<int>(std::floor(r.minY() * s)),
                static_cast<int>(std::ceil(r.width() * s)), static_cast<int>(std::ceil(r.height() * s))};
    }

    std::unique_ptr<render::Renderer> renderer;
};

TEST_F(ScreenTest, NoNetworkAlertOverTheSplash) {
    service::Fault fault;
    fault.status = 503;
    fault.body = "<html>maintenance</html>";
    fault.content_type = "text/html";
    server->setFault("/ios/splash", fault);
    CoutCapture console;  // the failure's line
    launch();
    ASSERT_TRUE(pump([&] { return topAs<ui::AlertController>() && !window()->isTransitioning(); }));
    auto alert = topAs<ui::AlertController>();

    ui::PixelBuffer shot = shoot(*window());
    EXPECT_TRUE(matches(shot, "no_network_alert"));
    // The panel: light.
    PixelRect box = pixelsOf(*alert->box());
    EXPECT_GT(share(shot, {box.x + 20, box.y + box.height / 2, box.width - 40, 2},
                    [](const Rgb& p) { return p.r > 200 && p.g > 200 && p.b > 200; }),
              0.5);
    // The splash around it is dimmed below its own colour (#0E0E12).
    EXPECT_GT(share(shot, {0, 0, shot.width, 200}, [](const Rgb& p) { return p.r < 0x0E && p.b < 0x12; }), 0.99);
}

TEST_F(ScreenTest, SeriesHomeWithItsTabBarAndPosters) {
    server->setBack(true);
    launch();
    auto tabs = waitForTop<app::MyTabViewController>();
    ASSERT_TRUE(tabs);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->selectedViewController());
    ASSERT_TRUE(nav && !nav->viewControllers().empty());
    auto home = std::dynamic_pointer_cast<app::OneViewController>(nav->viewControllers()[0]);
    ASSERT_TRUE(home && home->secondCV());
    auto grid = home->secondCV();
    // Posters arrive from the service in their own time.
    ASSERT_TRUE(pump([&] {
        auto cells = grid->visibleCells();
        return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const auto& cell) {
            auto tile = std::dynamic_pointer_cast<app::OneItemCell>(cell);
            return tile && tile->portrait() && tile->portrait()->image();
        });
    }));

    ui::PixelBuffer shot = shoot(*window());
    EXPECT_TRUE(matches(shot, "series_home"));
    // Every poster in full view is drawn: not the screen's flat background.
    for (const auto& cell : grid->visibleCells()) {
        auto tile = std::dynamic_pointer_cast<app::OneItemCell>(cell);
        PixelRect r = pixelsOf(*tile->portrait());
        if (r.y < 0 || r.y + r.height > shot.height) continue;
        Rgb corner = pixelAt(shot, r.x + 2, r.y + 2);
        double sameAsCorner = share(shot, r, [&](const Rgb& p) {
            return std::abs(p.r - corner.r) < 10 && std::abs(p.g - corner.g) < 10 && std::abs(p.b - corner.b) < 10;
        });
        EXPECT_LT(sameAsCorner, 0.95) << tile->name()->text();
    }
}

TEST_F(ScreenTest, IptvTabsAfterTheSignIn) {
    seedLanguage("ar");
    server->setBack(false);
    launch();
    auto signin = waitForTop<app::LoginViewController>();
    ASSERT_TRUE(signin);
    signin->performSegue("login", nullptr);
    auto tabs = waitForTop<app::MyTabViewController>();
    ASSERT_TRUE(tabs);

    ui::PixelBuffer shot = shoot(*window());
    EXPECT_TRUE(matches(shot, "iptv_tabs"));
}

TEST_F(ScreenTest, PlayingPlayerShowsTheVideoFittedBetweenBlackBars) {
    auto player = std::make_shared<av::Player>(base + "/media/series.m3u8");
    auto controller = std::make_shared<av::AVPlayerViewController>();
    controller->setPlayer(player);
    auto playerWindow = std::make_shared<ui::Window>();
    playerWindow->setRootViewController(controller);
    playerWindow->makeKeyAndVisible();
    player->play();
    ASSERT_TRUE(pump([&] { return player->currentTime() > 1.0 && player->presentationSize(); }, 60))
        << player->error();

    ui::PixelBuffer shot = shoot(*playerWindow);
    // The picture fitted to the width, centred; its content moves with time
    // and is left out of the comparison.
    auto [w, h] = *player->presentationSize();
    double fit = std::min(static_cast<double>(shot.width) / w, static_cast<double>(shot.height) / h);
    int vw = static_cast<int>(w * fit), vh = static_cast<int>(h * fit);
    PixelRect video{(shot.width - vw) / 2, (shot.height - vh) / 2, vw, vh};
    constexpr int kEdge = 4;  // scaling blurs the picture's edge
    PixelRect loose{video.x - kEdge, video.y - kEdge, video.width + 2 * kEdge, video.height + 2 * kEdge};
    EXPECT_TRUE(matches(shot, "player", Tolerance{48, 0.003, {loose}}));
    // Inside: the sample's blue; above and below: black.
    PixelRect inner{video.x + kEdge, video.y + kEdge, video.width - 2 * kEdge, video.height - 2 * kEdge};
    EXPECT_GT(share(shot, inner,
                    [](const Rgb& p) {
                        return std::abs(p.r - 0x1f) < 24 && std::abs(p.g - 0x5f) < 24 && std::abs(p.b - 0xbf) < 24;
                    }),
              0.6);
    EXPECT_GT(share(shot, {0, 0, shot.width, loose.y}, isBlack), 0.999);
    EXPECT_GT(share(shot, {0, loose.y + loose.height, shot.width, shot.height - loose.y - loose.height}, isBlack),
              0.999);
    controller->setPlayer(nullptr);
}

}  // namespace
}  // namespace zv::screens_test
