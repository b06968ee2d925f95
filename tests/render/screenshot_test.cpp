// Whole screens against reference pictures (tests/render/references).
// ZORIVEL_UPDATE_REFERENCES=1 writes new references instead of comparing.
// Every run leaves its pictures in the build folder (screenshots/); a
// mismatch also leaves <name>.diff.png there, differing pixels in red.
#include <cstdlib>

#include "fixture.h"
#include "tests/support/reference_images.h"

namespace zv::render::testing {
namespace {

using namespace zv::ui;

using reference_images::Tolerance;

::testing::AssertionResult matchesReference(const PixelBuffer& actual, const std::string& name, Tolerance t = {}) {
    return reference_images::matchesReference(actual, name, {ZV_RENDER_REFERENCES, ZV_RENDER_OUTPUT}, t);
}

// Pixels in a rectangle (points) that satisfy `pred`.
template <class Pred>
int countPixels(const PixelBuffer& b, const Rect& r, Pred pred) {
    int n = 0;
    for (int y = static_cast<int>(r.minY() * 2); y < static_cast<int>(r.maxY() * 2); ++y)
        for (int x = static_cast<int>(r.minX() * 2); x < static_cast<int>(r.maxX() * 2); ++x)
            if (pred(pixelAt(b, x, y))) ++n;
    return n;
}

bool isTint(const Rgba& p) { return p.b > 180 && p.r < 80 && p.g > 70 && p.g < 170; }  // system blue

class ScreenshotTest : public RenderTest {};

TEST_F(ScreenshotTest, Labels) {
    auto labels = screens::labelsPage();
    PixelBuffer shot = render(*labels);
    EXPECT_TRUE(matchesReference(shot, "labels"));
    // Natural alignment follows the text: Arabic hugs the right edge of its
    // guide, English the left; "left" and "right" are the page's sides for both.
    auto arabicNatural = inkColumns(shot, 14, 36);
    auto englishNatural = inkColumns(shot, 44, 66);
    EXPECT_GT(arabicNatural.second, 370);
    EXPECT_GT(arabicNatural.first, 120);
    EXPECT_LT(englishNatural.first, 20);
    EXPECT_LT(englishNatural.second, 300);
    auto arabicLeft = inkColumns(shot, 78, 100);
    EXPECT_LT(arabicLeft.first, 20);
    EXPECT_LT(arabicLeft.second, 280);
    auto englishRight = inkColumns(shot, 238, 260);
    EXPECT_GT(englishRight.second, 370);
    EXPECT_GT(englishRight.first, 100);
}

TEST_F(ScreenshotTest, NoNetworkAlertOverTheGrid) {
    auto tabs = screens::showGridScreen(*window);
    auto alert = screens::presentNoNetworkAlert(*tabs);
    MainQueue::main().advance(1);
    renderer->renderWindow(*window, MainQueue::main().now());
    PixelBuffer shot = renderer->copyFrame();
    EXPECT_TRUE(matchesReference(shot, "no_network_alert"));

    // The panel: 270 points wide, centred, white over a dimmed screen.
    Rect box = alert->box()->frame();
    EXPECT_DOUBLE_EQ(box.width(), 270);
    EXPECT_NEAR(box.midX(), 195, 0.5);
    Rgba panel = at(shot, box.minX() + 6, box.midY());
    EXPECT_GT(panel.r, 230);
    Rgba outside = at(shot, box.minX() - 6, box.midY());
    EXPECT_LT(outside.r, 60);
    // The warning sign is drawn in colour at the end of the message (its
    // left end: the message reads right to left).
    Rect message = alert->messageLabel()->convertRectTo(alert->messageLabel()->bounds(), nullptr);
    int yellow = countPixels(shot, message, [](const Rgba& p) { return p.r > 200 && p.g > 140 && p.b < 90; });
    EXPECT_GT(yellow, 40);
    // A hairline separates the message from the action.
    Rect action = alert->actions()[0]->button()->convertRectTo(alert->actions()[0]->button()->bounds(), nullptr);
    Rgba line = at(shot, action.midX() + 60, action.minY() + 0.2);
    Rgba below = at(shot, action.midX() + 60, action.minY() + 4);
    EXPECT_LT(line.r, below.r - 20);
    // The action's title is in the tint colour.
    EXPECT_GT(countPixels(shot, action, isTint), 30);
}

TEST_F(ScreenshotTest, TabBarWithFiveArabicItemsRightToLeft) {
    auto tabs = screens::showGridScreen(*window);
    auto& bar = tabs->tabBar();
    PixelBuffer shot = render(*bar);
    EXPECT_TRUE(matchesReference(shot, "tab_bar_rtl"));
    // The first (selected) tab stands at the right end, in the tint colour.
    double fifth = bar->bounds().width() / 5;
    EXPECT_GT(countPixels(shot, {4 * fifth, 0, fifth, 49}, isTint), 60);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(countPixels(shot, {slot * fifth, 0, fifth, 49}, isTint), 0) << slot;
    // The other titles are light grey (the appearance's normal colour).
    int grey = countPixels(shot, {0, 30, fifth, 19}, [](const Rgba& p) {
        return p.r > 120 && std::abs(p.r - p.g) < 8 && std::abs(p.g - p.b) < 8;
    });
    EXPECT_GT(grey, 20);
}

TEST_F(ScreenshotTest, GridOfPosters) {
    screens::showGridScreen(*window);
    renderer->renderWindow(*window, 0);
    PixelBuffer shot = renderer->copyFrame();
    EXPECT_TRUE(matchesReference(shot, "grid"));
    // The grid reads right to left: the first poster (red on top) is at the
    // top right, the third at the top left (yellow-green).
    EXPECT_TRUE(near(at(shot, 330, 120), {217, 98, 98, 255}, 3)) << at(shot, 330, 120);
    EXPECT_TRUE(near(at(shot, 30, 120), {195, 217, 98, 255}, 3)) << at(shot, 30, 120);
}

TEST_F(ScreenshotTest, Controls) {
    auto controls = screens::controlsPage();
    page({390, 470})->addSubview(controls);
    auto search = std::static_pointer_cast<TextField>(findViewByIdentifier(controls, "search"));
    ASSERT_TRUE(search->becomeFirstResponder());
    PixelBuffer shot = render(*controls);
    EXPECT_TRUE(matchesReference(shot, "controls"));
}

TEST_F(ScreenshotTest, Symbols) {
    auto symbols = screens::symbolsPage();
    EXPECT_TRUE(matchesReference(render(*symbols), "symbols"));
}

}  // namespace
}  // namespace zv::render::testing
