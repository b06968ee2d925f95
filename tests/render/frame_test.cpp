// A window's frame takes short cuts: fills that a later opaque view paints
// over are left out, the screen is not cleared under an opaque root, and
// images are copied 1:1 at whole device pixels. These checks hold the
// frame to what drawing every fill shows.
#include <functional>

#include "fixture.h"

namespace zv::render::testing {
namespace {

using namespace zv::ui;

class FrameTest : public RenderTest {
protected:
    // The window's frame, short cuts and all.
    PixelBuffer frame() {
        renderer->renderWindow(*window, 0);
        return renderer->copyFrame();
    }
    // The same tree with every fill drawn (the path of single views).
    PixelBuffer everyFill() { return renderer->renderView(*window, {}, 0); }
};

// A blue view under a covering view that must not hide it (or may hide it
// whole); the frame shows exactly what drawing every fill shows.
TEST_F(FrameTest, FillsLeftOutAreThoseNoPixelOfWhichShows) {
    struct Case {
        const char* name;
        std::function<void(View& page, View& under)> build;
    };
    const Rect under{40, 40, 100, 100};
    const Case cases[] = {
        {"opaque cover", [&](View& p, View&) { p.addSubview(box(under, Color::red())); }},
        {"cover at half a pixel past the edges",
         [&](View& p, View&) { p.addSubview(box({39.75, 39.75, 100.5, 100.5}, Color::red())); }},
        {"cover a quarter point short of the edges",
         [&](View& p, View&) { p.addSubview(box({40.25, 40.25, 99.5, 99.5}, Color::red())); }},
        {"translucent cover", [&](View& p, View&) {
             auto c = box(under, Color::red());
             c->setAlpha(0.5);
             p.addSubview(c);
         }},
        {"cover of a translucent colour", [&](View& p, View&) { p.addSubview(box(under, Color::red().withAlpha(0.5))); }},
        {"cover with round corners", [&](View& p, View&) {
             auto c = box(under, Color::red());
             c->setCornerRadius(20);
             p.addSubview(c);
         }},
        {"cover under a translucent parent", [&](View& p, View&) {
             auto parent = std::make_shared<View>(Rect{0, 0, 200, 200});
             parent->setAlpha(0.5);
             parent->addSubview(box(under, Color::red()));
             p.addSubview(parent);
         }},
        {"cover cut by its parent's clip", [&](View& p, View&) {
             auto parent = std::make_shared<View>(Rect{0, 0, 90, 200});
             parent->setClipsToBounds(true);
             parent->addSubview(box(under, Color::red()));
             p.addSubview(parent);
         }},
        {"cover cut by a round clip", [&](View& p, View&) {
             auto parent = std::make_shared<View>(under);
             parent->setClipsToBounds(true);
             parent->setCornerRadius(12);
             parent->addSubview(box({0, 0, 100, 100}, Color::red()));
             p.addSubview(parent);
         }},
        {"cover scaled down", [&](View& p, View&) {
             auto c = box(under, Color::red());
             c->setTransform(Transform::scale(0.5, 0.5));
             p.addSubview(c);
         }},
        {"cover scrolled aside", [&](View& p, View&) {
             auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 200, 200});
             scroll->setContentSize({200, 400});
             scroll->addSubview(box(under, Color::red()));
             p.addSubview(scroll);
             scroll->setContentOffset({0, 30});
         }},
        {"cover drawn first", [&](View& p, View& u) {
             p.insertSubview(box(under, Color::red()), 0);
             (void)u;
         }},
        {"hidden cover", [&](View& p, View&) {
             auto c = box(under, Color::red());
             c->setHidden(true);
             p.addSubview(c);
         }},
        {"cover fading in (half way shown, opaque in the model)", [&](View& p, View&) {
             auto c = box(under, Color::red());
             c->setAlpha(0.5);
             p.addSubview(c);
             View::animate(1, [&] { c->setAlpha(1); });
         }},
        {"opaque child of the covered view", [&](View&, View& u) { u.addSubview(box({0, 0, 100, 100}, Color::red())); }},
    };
    for (const auto& c : cases) {
        auto p = page({200, 200}, Color::white());
        auto u = box(under, Color::blue());
        p->addSubview(u);
        c.build(*p, *u);
        PixelBuffer shortCut = frame();
        PixelBuffer full = everyFill();
        EXPECT_TRUE(samePixels(shortCut, full)) << c.name;
    }
}

// An image view's own opaque picture hides its background; one that leaves
// any of it open does not (every pass takes this short cut, so the frame is
// held to the colours expected).
TEST_F(FrameTest, AnImageHidesItsViewsBackgroundOnlyWhereItIsOpaqueAndCoversIt) {
    struct Case {
        const char* name;
        std::uint32_t alpha;  // of every pixel of the red image
        ContentMode mode;
        Rgba top, centre;  // near the view's top edge, and at its centre
    };
    const Case cases[] = {
        {"opaque, filled", 0xFF, ContentMode::scaleAspectFill, kRed, kRed},
        {"opaque, fitted (bands above and below)", 0xFF, ContentMode::scaleAspectFit, kBlue, kRed},
        {"half transparent", 0x80, ContentMode::scaleToFill, {128, 0, 127, 255}, {128, 0, 127, 255}},
    };
    for (const auto& c : cases) {
        auto p = page({200, 200}, Color::white());
        auto image = std::make_shared<PixelBuffer>(*bands(300, 100, {0xFF0000}));
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) {
            // Premultiplied: the colour scales with the alpha.
            for (std::size_t k = i - 3; k < i; ++k) image->pixels[k] = static_cast<std::uint8_t>(image->pixels[k] * c.alpha / 255);
            image->pixels[i] = static_cast<std::uint8_t>(c.alpha);
        }
        auto iv = std::make_shared<ImageView>(Rect{20, 30, 100, 100});
        iv->setImage(Image(std::shared_ptr<const PixelBuffer>(image), 1));
        iv->setContentMode(c.mode);
        iv->setBackgroundColor(Color::blue());
        iv->setClipsToBounds(true);
        p->addSubview(iv);
        frame();  // the scaled copy made, so its opacity is known
        PixelBuffer shot = frame();
        EXPECT_TRUE(near(at(shot, 70, 33), c.top)) << c.name << ": " << at(shot, 70, 33);
        EXPECT_TRUE(near(at(shot, 70, 80), c.centre)) << c.name << ": " << at(shot, 70, 80);
        EXPECT_TRUE(samePixels(shot, everyFill())) << c.name;
    }
}

TEST_F(FrameTest, TheScreenIsClearedWhereNoOpaqueViewCoversIt) {
    struct Case {
        const char* name;
        std::function<void(View& page)> change;
        Rgba corner;  // the top-left pixel after the change
    };
    const Case cases[] = {
        {"page shrunk", [](View& p) { p.setFrame({10, 10, 100, 100}); }, kBlack},
        {"page translucent", [](View& p) { p.setAlpha(0.5); }, {128, 0, 0, 255}},
        {"page with round corners", [](View& p) { p.setCornerRadius(30); }, kBlack},
        {"page still covering", [](View&) {}, kRed},
    };
    for (const auto& c : cases) {
        auto p = page({390, 844}, Color::red());
        window->setBackgroundColor(Color::clear());
        window->rootViewController()->view()->setBackgroundColor(Color::clear());
        frame();  // red everywhere: what a frame left uncleared would keep
        c.change(*p);
        PixelBuffer shot = frame();
        Rgba corner = pixelAt(shot, 0, 0);
        EXPECT_TRUE(near(corner, c.corner, 2)) << c.name << ": " << corner;
    }
}

// At a fractional position an image is still copied pixel for pixel: its
// bands keep their exact colours and a sharp edge, with no blended column.
TEST_F(FrameTest, ImagesAreCopiedAtWholePixels) {
    const double offsets[] = {10, 10.25, 10.5, 10.8};
    for (double x : offsets) {
        auto p = page({100, 40}, Color::white());
        // 40 x 20 pixels: its own size at scale 2, and scaled from 80 x 40.
        for (int w : {40, 80}) {
            auto iv = std::make_shared<ImageView>(Rect{x, w == 40 ? 5.0 : 25.0, 20, 10});
            iv->setImage(Image(bands(w, w / 2, {0xFF0000, 0x0000FF}), w == 40 ? 2 : 4));
            iv->setContentMode(ContentMode::scaleToFill);
            p->addSubview(iv);
        }
        PixelBuffer shot = frame();
        for (int row : {15, 65}) {  // one pixel row through each image
            int reds = 0, blues = 0, others = 0;
            for (int px = 0; px < 200; ++px) {
                Rgba c = pixelAt(shot, px, row);
                reds += c == kRed;
                blues += c == kBlue;
                others += !(c == kRed || c == kBlue || c == kWhite);
            }
            EXPECT_EQ(reds, 20) << "x " << x << ", row " << row;
            EXPECT_EQ(blues, 20) << "x " << x << ", row " << row;
            EXPECT_EQ(others, 0) << "x " << x << ", row " << row;
        }
    }
}

// A scroll by fractions of a pixel moves the picture, never rescales it.
TEST_F(FrameTest, AnImageScrolledByFractionsIsScaledOnce) {
    auto p = page({200, 300}, Color::white());
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 200, 300});
    scroll->setContentSize({200, 2000});
    // 201.6 x 300.6 pixels: whole-pixel edges would make it 201 or 202 wide
    // and 300 or 301 high depending on where it stands.
    auto iv = std::make_shared<ImageView>(Rect{10.5, 20.3, 100.8, 150.3});
    iv->setImage(Image(bands(400, 600, {0xFF0000, 0x0000FF}), 1));
    iv->setContentMode(ContentMode::scaleToFill);
    scroll->addSubview(iv);
    p->addSubview(scroll);
    renderer->clearImageCache();
    for (double y : {0.0, 0.3, 0.55, 1.7, 11.45, 23.0}) {
        scroll->setContentOffset({0, y});
        PixelBuffer shot = frame();
        // The left band is at the view's top left wherever it scrolled to.
        EXPECT_EQ(at(shot, 12, 40 - y), kRed) << y;
        EXPECT_EQ(at(shot, 105, 40 - y), kBlue) << y;
    }
    EXPECT_EQ(renderer->imageCacheStats().misses, 1u);
}

}  // namespace
}  // namespace zv::render::testing
