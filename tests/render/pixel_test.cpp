// Pixel-level checks of how the tree is painted: visibility, alpha, clipping,
// scrolling, transforms, corners, borders, images and their cache.
#include "fixture.h"

namespace zv::render::testing {
namespace {

using namespace zv::ui;

class PixelTest : public RenderTest {};

TEST_F(PixelTest, HiddenOrTransparentViewsAreNotDrawn) {
    struct Case {
        const char* name;
        bool hidden;
        double alpha;
        Rgba expected;
    };
    const Case cases[] = {
        {"shown", false, 1, kRed},
        {"hidden", true, 1, kWhite},
        {"alpha 0", false, 0, kWhite},
    };
    for (const auto& c : cases) {
        auto p = page({40, 40});
        auto red = box({10, 10, 20, 20}, Color::red());
        red->setHidden(c.hidden);
        red->setAlpha(c.alpha);
        // A child of a hidden view is not drawn either.
        auto child = box({2, 2, 4, 4}, Color::blue());
        red->addSubview(child);
        p->addSubview(red);
        PixelBuffer shot = render(*p);
        EXPECT_EQ(at(shot, 20, 20), c.expected) << c.name;
        EXPECT_EQ(at(shot, 13, 13), c.hidden || c.alpha == 0 ? kWhite : kBlue) << c.name;
    }
}

TEST_F(PixelTest, AlphaBlendsAndAppliesToTheGroup) {
    auto p = page({60, 40});
    auto half = box({0, 0, 20, 20}, Color::red());
    half->setAlpha(0.5);
    p->addSubview(half);
    // Two overlapping opaque children under a half-transparent parent: the
    // parent fades as one picture, the overlap is not darker.
    auto parent = std::make_shared<View>(Rect{30, 0, 30, 20});
    parent->setAlpha(0.5);
    parent->addSubview(box({0, 0, 20, 20}, Color::blue()));
    parent->addSubview(box({10, 0, 20, 20}, Color::blue()));
    p->addSubview(parent);
    PixelBuffer shot = render(*p);
    EXPECT_TRUE(near(at(shot, 10, 10), {255, 128, 128, 255}, 2)) << at(shot, 10, 10);
    EXPECT_TRUE(near(at(shot, 35, 10), {128, 128, 255, 255}, 2)) << at(shot, 35, 10);
    EXPECT_EQ(at(shot, 45, 10), at(shot, 35, 10));
    // A colour's own alpha blends too.
    auto p2 = page({20, 20});
    p2->addSubview(box({0, 0, 20, 20}, Color::blue().withAlpha(0.25)));
    EXPECT_TRUE(near(at(render(*p2), 10, 10), {191, 191, 255, 255}, 2));
}

TEST_F(PixelTest, ClipsToBoundsCutsSubviewsOff) {
    for (bool clips : {true, false}) {
        auto p = page({60, 60});
        auto frame = box({10, 10, 20, 20}, Color::green());
        frame->setClipsToBounds(clips);
        frame->addSubview(box({10, 10, 30, 30}, Color::red()));  // reaches to 50,50 in the page
        p->addSubview(frame);
        PixelBuffer shot = render(*p);
        EXPECT_EQ(at(shot, 25, 25), kRed) << clips;
        EXPECT_EQ(at(shot, 45, 45), clips ? kWhite : kRed) << clips;
        EXPECT_EQ(at(shot, 15, 15), kGreen) << clips;
    }
}

TEST_F(PixelTest, RoundedCornersClipBackgroundAndClippedChildren) {
    auto p = page({40, 40});
    auto round = box({0, 0, 40, 40}, Color::blue());
    round->setCornerRadius(20);
    round->setClipsToBounds(true);
    round->addSubview(box({0, 0, 40, 10}, Color::red()));
    p->addSubview(round);
    PixelBuffer shot = render(*p);
    EXPECT_EQ(at(shot, 1, 1), kWhite);    // outside the circle: neither colour
    EXPECT_EQ(at(shot, 20, 5), kRed);     // the child inside the circle
    EXPECT_EQ(at(shot, 20, 30), kBlue);
    EXPECT_EQ(at(shot, 39, 39), kWhite);
}

TEST_F(PixelTest, BorderIsDrawnInsideTheEdgeOverTheContent) {
    auto p = page({40, 40});
    auto framed = box({0, 0, 40, 40}, Color::white());
    framed->setBorderWidth(4);
    framed->setBorderColor(Color::blue());
    framed->addSubview(box({0, 0, 40, 40}, Color::red()));
    p->addSubview(framed);
    PixelBuffer shot = render(*p);
    EXPECT_EQ(at(shot, 1, 20), kBlue);
    EXPECT_EQ(at(shot, 38.5, 20), kBlue);
    EXPECT_EQ(at(shot, 20, 20), kRed);
    EXPECT_EQ(at(shot, 5, 20), kRed);
}

TEST_F(PixelTest, ScrollOffsetMovesTheContent) {
    auto p = page({40, 40});
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 40, 40});
    scroll->setContentSize({40, 200});
    scroll->addSubview(box({0, 0, 40, 100}, Color::red()));
    scroll->addSubview(box({0, 100, 40, 100}, Color::blue()));
    p->addSubview(scroll);
    EXPECT_EQ(at(render(*p), 20, 20), kRed);
    scroll->setContentOffset({0, 90});
    PixelBuffer shot = render(*p);
    EXPECT_EQ(at(shot, 20, 5), kRed);    // content 95
    EXPECT_EQ(at(shot, 20, 15), kBlue);  // content 105
    // The scroll view clips: content above the offset stays out of sight
    // of the page around it.
    auto outer = page({40, 80});
    auto inner = std::make_shared<ScrollView>(Rect{0, 40, 40, 40});
    inner->setContentSize({40, 200});
    inner->addSubview(box({0, 0, 40, 200}, Color::red()));
    inner->setContentOffset({0, 100});
    outer->addSubview(inner);
    EXPECT_EQ(at(render(*outer), 20, 20), kWhite);
}

TEST_F(PixelTest, ScaleTransformAppliesAboutTheCentre) {
    auto p = page({40, 40});
    auto v = box({0, 0, 40, 40}, Color::red());
    v->setTransform(Transform::scale(0.5, 0.5));
    p->addSubview(v);
    PixelBuffer shot = render(*p);
    EXPECT_EQ(at(shot, 5, 5), kWhite);
    EXPECT_EQ(at(shot, 11, 11), kRed);
    EXPECT_EQ(at(shot, 29, 29), kRed);
    EXPECT_EQ(at(shot, 35, 35), kWhite);
}

// An image of three vertical bands (red, green, blue), 300 x 100 pixels.
class ImageModeTest : public PixelTest {
protected:
    std::shared_ptr<const PixelBuffer> bandsImage = bands(300, 100, {0xFF0000, 0x00FF00, 0x0000FF});
    // An image view 100 x 100 at (100, 100) on a white page of 300 x 300.
    PixelBuffer shoot(ContentMode mode, bool clips) {
        auto p = page({300, 300});
        auto iv = std::make_shared<ImageView>(Rect{100, 100, 100, 100});
        iv->setImage(Image(bandsImage, 1));
        iv->setContentMode(mode);
        iv->setClipsToBounds(clips);
        p->addSubview(iv);
        return render(*p);
    }
};

TEST_F(ImageModeTest, ContentModesPlaceTheImage) {
    struct Case {
        const char* name;
        ContentMode mode;
        bool clips;
        // Samples: left edge, centre, right edge of the view (middle row),
        // the view's top centre, and left of the view.
        Rgba left, centre, right, top, outsideLeft;
    };
    const Case cases[] = {
        {"scaleToFill", ContentMode::scaleToFill, false, kRed, kGreen, kBlue, kGreen, kWhite},
        // 100 x 33 across the middle: white above and below.
        {"aspectFit", ContentMode::scaleAspectFit, false, kRed, kGreen, kBlue, kWhite, kWhite},
        // 300 x 100 centred: only the green third shows inside...
        {"aspectFill clipped", ContentMode::scaleAspectFill, true, kGreen, kGreen, kGreen, kGreen, kWhite},
        // ...and without clipping it spills over the sides.
        {"aspectFill", ContentMode::scaleAspectFill, false, kGreen, kGreen, kGreen, kGreen, kRed},
        // Natural size (300 x 100) centred: here the same as aspectFill.
        {"center", ContentMode::center, false, kGreen, kGreen, kGreen, kGreen, kRed},
        // Natural size from the left edge: the red third, clipped.
        {"left", ContentMode::left, true, kRed, kRed, kRed, kRed, kWhite},
    };
    for (const auto& c : cases) {
        PixelBuffer shot = shoot(c.mode, c.clips);
        EXPECT_EQ(at(shot, 102, 150), c.left) << c.name;
        EXPECT_EQ(at(shot, 150, 150), c.centre) << c.name;
        EXPECT_EQ(at(shot, 198, 150), c.right) << c.name;
        EXPECT_EQ(at(shot, 150, 102), c.top) << c.name;
        EXPECT_EQ(at(shot, 80, 150), c.outsideLeft) << c.name;
    }
}

TEST_F(PixelTest, ImagesAreScaledOnceAndReused) {
    auto p = page({200, 200});
    auto image = Image(bands(400, 600, {0xFF0000, 0x0000FF}), 1);
    auto a = std::make_shared<ImageView>(Rect{0, 0, 100, 150});
    auto b = std::make_shared<ImageView>(Rect{100, 0, 100, 150});
    a->setImage(image);
    b->setImage(image);
    p->addSubview(a);
    p->addSubview(b);
    renderer->clearImageCache();
    PixelBuffer first = render(*p);
    auto stats = renderer->imageCacheStats();
    EXPECT_EQ(stats.misses, 1u);  // one size: one scaled copy for both views
    EXPECT_EQ(stats.entries, 1u);
    EXPECT_EQ(stats.bytes, 200u * 300u * 4u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(samePixels(render(*p), first));
    stats = renderer->imageCacheStats();
    EXPECT_EQ(stats.misses, 1u);
    EXPECT_EQ(stats.hits, 7u);
    // Another size is another copy; the scaled picture is right.
    b->setFrame({100, 0, 50, 75});
    PixelBuffer second = render(*p);
    EXPECT_EQ(renderer->imageCacheStats().misses, 2u);
    EXPECT_EQ(at(second, 110, 30), kRed);
    EXPECT_EQ(at(second, 140, 30), kBlue);
    // An image that is gone leaves the cache at the next frame.
    a->setImage({});
    b->setImage({});
    image = {};
    renderer->renderWindow(*window, 0);
    EXPECT_EQ(renderer->imageCacheStats().entries, 0u);
}

TEST_F(PixelTest, SymbolsAreDrawnInTheTint) {
    auto p = page({100, 50});
    auto filled = std::make_shared<ImageView>(Rect{0, 0, 50, 50});
    filled->setImage(Image::systemNamed("suit.heart.fill"));
    filled->setContentMode(ContentMode::scaleAspectFit);
    filled->setTintColor(Color::red());
    auto outline = std::make_shared<ImageView>(Rect{50, 0, 50, 50});
    outline->setImage(Image::systemNamed("suit.heart"));
    outline->setContentMode(ContentMode::scaleAspectFit);
    outline->setTintColor(Color::red());
    p->addSubview(filled);
    p->addSubview(outline);
    PixelBuffer shot = render(*p);
    EXPECT_EQ(at(shot, 25, 25), kRed);
    EXPECT_EQ(at(shot, 75, 25), kWhite);  // an outline is empty inside
    // Fitted to the 50-point box: the filled heart spans 2.4..21.6 of the
    // 24-point grid; the outline's stroke reaches a point further out.
    auto edge = inkColumns(shot, 20, 30, 200);
    EXPECT_NEAR(edge.first, 5, 1);
    EXPECT_NEAR(edge.second, 97, 1);
}

TEST_F(PixelTest, SpinnerTurnsWithTheClock) {
    auto p = page({40, 40});
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::large);
    spinner->setFrame({0, 0, 40, 40});
    spinner->startAnimating();
    p->addSubview(spinner);
    PixelBuffer t0 = render(*p, 0);
    EXPECT_TRUE(samePixels(render(*p, 1.0), t0));  // one turn a second
    EXPECT_FALSE(samePixels(render(*p, 0.5), t0));
    renderer->renderWindow(*window, 0);
    EXPECT_TRUE(renderer->lastFrameAnimating());
    spinner->stopAnimating();
    renderer->renderWindow(*window, 0);
    EXPECT_FALSE(renderer->lastFrameAnimating());
    EXPECT_TRUE(samePixels(render(*p, 0.5), render(*box({0, 0, 40, 40}, Color::white()))));
}

TEST_F(PixelTest, RenderWindowDrawsTheWholeScreenAtTheScale) {
    auto p = page({390, 844}, Color::blue());
    FrameView frame = renderer->renderWindow(*window, 0);
    EXPECT_EQ(frame.width, 780);
    EXPECT_EQ(frame.height, 1688);
    EXPECT_GE(frame.stride, 780 * 4);
    PixelBuffer copy = renderer->copyFrame();
    EXPECT_EQ(at(copy, 389, 843), kBlue);
    Renderer three(RendererOptions{3});
    EXPECT_EQ(three.renderWindow(*window, 0).width, 1170);
}

// A class of its own: what its draw methods list is what shows, in order,
// under and over its subviews; a clip it leaves open ends with the view.
class Marker : public View {
public:
    using View::View;
    void draw(DisplayList& list, Size size) const override {
        list.fillRect({0, 0, size.width, size.height}, Color::red());
        list.pushClip({0, 0, 10, size.height});
        list.fillRect({0, 0, size.width, 10}, Color::blue());
        // No pop: the renderer closes it.
    }
    void drawOverlay(DisplayList& list, Size size) const override {
        list.fillRect({size.width - 5, 0, 5, 5}, Color::green());
    }
};

TEST_F(PixelTest, AViewsOwnDisplayListIsWhatShows) {
    auto p = page({60, 40});
    auto m = std::make_shared<Marker>(Rect{0, 0, 30, 30});
    // A subview covering the lower part: under the overlay, over the content.
    auto under = box({20, 0, 10, 30}, Color::white());
    m->addSubview(under);
    p->addSubview(m);
    p->addSubview(box({40, 0, 20, 20}, Color::blue()));
    PixelBuffer shot = render(*p);
    EXPECT_EQ(at(shot, 2, 2), kBlue);     // inside the clip
    EXPECT_EQ(at(shot, 15, 2), kRed);     // clipped away: the red under it
    EXPECT_EQ(at(shot, 15, 20), kRed);
    EXPECT_EQ(at(shot, 25, 20), kWhite);  // the subview over the content
    EXPECT_EQ(at(shot, 27, 2), kGreen);   // the overlay over the subview
    // The sibling after it is not clipped by the clip left open.
    EXPECT_EQ(at(shot, 50, 10), kBlue);
}

TEST_F(PixelTest, PngRoundTrip) {
    auto p = page({20, 10});
    p->addSubview(box({10, 0, 10, 10}, Color::blue().withAlpha(0.5)));
    PixelBuffer shot = render(*p);
    std::string path = ::testing::TempDir() + "render_roundtrip.png";
    ASSERT_TRUE(writePng(shot, path));
    auto back = readPng(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(samePixels(*back, shot));
    EXPECT_FALSE(readPng(::testing::TempDir() + "no_such_file.png"));
}

}  // namespace
}  // namespace zv::render::testing
