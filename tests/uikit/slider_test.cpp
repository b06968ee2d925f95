// The slider driven through the window's input path: the thumb follows the
// finger, value changes are reported while dragging and at the end, a touch
// off the thumb moves nothing, and a drag on the thumb is not a scroll.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class SliderTest : public ViewModelTest {
protected:
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<Slider> slider;
    // Each valueChanged as (value, still tracking).
    std::vector<std::pair<double, bool>> changes;
    Log touches;

    void SetUp() override {
        ViewModelTest::SetUp();
        show(screen);
        // 228 points of travel for the thumb's centre: 20 + 14 ... 20 + 242.
        slider = std::make_shared<Slider>(Rect{20, 300, 256, 31});
        slider->setMaximumValue(100);
        screen->view()->addSubview(slider);
        watch(slider);
    }
    void watch(const std::shared_ptr<Slider>& s) {
        std::weak_ptr<Slider> weak = s;
        s->addAction(
            [this, weak](Object*) {
                if (auto s = weak.lock()) changes.emplace_back(s->value(), s->isTracking());
            },
            ControlEvent::valueChanged);
        s->addAction([this](Object*) { touches.push_back("upInside"); }, ControlEvent::touchUpInside);
        s->addAction([this](Object*) { touches.push_back("upOutside"); }, ControlEvent::touchUpOutside);
    }
    // The thumb's centre in window coordinates.
    Point thumb() { return slider->convertPointTo(slider->thumbRect().center(), nullptr); }
};

TEST_F(SliderTest, TheThumbFollowsTheFingerAndReportsWhileDraggingAndAtTheEnd) {
    EXPECT_EQ(thumb(), (Point{34, 315.5}));
    // Grabbed 5 points right of its centre: the thumb keeps that offset.
    Point start{39, 316};
    window->drag(start, {39 + 114, 316}, 6);
    EXPECT_DOUBLE_EQ(slider->value(), 50);
    EXPECT_EQ(thumb(), (Point{34 + 114, 315.5}));
    ASSERT_GE(changes.size(), 3u);
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
        EXPECT_TRUE(changes[i].second) << i;
        EXPECT_LE(changes[i].first, changes[i + 1].first) << i;
    }
    EXPECT_EQ(changes.back(), (std::pair<double, bool>{50, false}));
    EXPECT_EQ(touches, (Log{"upInside"}));
    // The filled track reaches the thumb's centre; the rest is the empty track.
    Rect filled = slider->minimumTrackView()->frame();
    EXPECT_DOUBLE_EQ(filled.x() + filled.width(), slider->thumbRect().center().x);
    EXPECT_EQ(slider->maximumTrackView()->frame().width(), 256);

    // Beyond the ends the value stops at the limits; lifting far below
    // the slider still sets the value but is a touch up outside.
    changes.clear();
    touches.clear();
    window->drag(thumb(), {400, 600}, 4);
    EXPECT_DOUBLE_EQ(slider->value(), 100);
    EXPECT_EQ(changes.back(), (std::pair<double, bool>{100, false}));
    EXPECT_EQ(touches, (Log{"upOutside"}));
}

TEST_F(SliderTest, NotContinuousReportsOnceWhenTheFingerLifts) {
    slider->setContinuous(false);
    window->drag(thumb(), {34 + 57, 316}, 8);
    EXPECT_DOUBLE_EQ(slider->value(), 25);
    EXPECT_EQ(changes, (std::vector<std::pair<double, bool>>{{25, false}}));

    // A thumb held and let go where it was changes nothing.
    changes.clear();
    window->tap(thumb());
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, ATouchOffTheThumbMovesNothing) {
    window->drag({200, 316}, {250, 316}, 5);
    window->tap(Point{260, 316});
    EXPECT_EQ(slider->value(), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(touches.empty());

    slider->setEnabled(false);
    window->drag(thumb(), {200, 316}, 5);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, ADragOnTheThumbIsNotAScroll) {
    auto scroller = std::make_shared<ScrollView>(Rect{0, 100, 390, 400});
    scroller->setContentSize({1200, 400});
    screen->view()->addSubview(scroller);
    auto inner = std::make_shared<Slider>(Rect{20, 200, 256, 31});
    inner->setMaximumValue(100);
    scroller->addSubview(inner);
    Point grab = inner->convertPointTo(inner->thumbRect().center(), nullptr);

    window->drag(grab, {grab.x + 114, grab.y}, 10);
    EXPECT_DOUBLE_EQ(inner->value(), 50);
    EXPECT_EQ(scroller->contentOffset(), (Point{0, 0}));

    // Off the thumb the same drag scrolls.
    window->drag({300, 216}, {200, 216}, 10);
    EXPECT_DOUBLE_EQ(inner->value(), 50);
    EXPECT_EQ(scroller->contentOffset(), (Point{100, 0}));
}

TEST_F(SliderTest, ValuesStayWithinTheLimits) {
    struct Case {
        const char* what;
        double min, max, value;
        double wantMin, wantMax, wantValue;
    };
    const Case cases[] = {
        {"inside", 0, 10, 4, 0, 10, 4},
        {"below", 0, 10, -3, 0, 10, 0},
        {"above", 0, 10, 12, 0, 10, 10},
        {"minimum raised past the value", 5, 10, 0, 5, 10, 5},
        {"maximum below the minimum", 8, 3, 9, 3, 3, 3},
    };
    for (const auto& c : cases) {
        Slider s;
        s.setMaximumValue(10);
        s.setMinimumValue(c.min);
        s.setMaximumValue(c.max);
        s.setValue(c.value);
        EXPECT_EQ(s.minimumValue(), c.wantMin) << c.what;
        EXPECT_EQ(s.maximumValue(), c.wantMax) << c.what;
        EXPECT_EQ(s.value(), c.wantValue) << c.what;
    }
    // Setting the value in code reports nothing.
    slider->setValue(30);
    EXPECT_TRUE(changes.empty());
}

TEST_F(SliderTest, RightToLeftRunsFromTheRightUnlessItIsAPlaybackControl) {
    Application::shared().setUserInterfaceLayoutDirection(LayoutDirection::rightToLeft);
    slider->setValue(25);
    slider->layoutIfNeeded();
    EXPECT_EQ(thumb(), (Point{34 + 171, 315.5}));
    Rect filled = slider->minimumTrackView()->frame();
    EXPECT_DOUBLE_EQ(filled.x(), slider->thumbRect().center().x);
    EXPECT_DOUBLE_EQ(filled.x() + filled.width(), 256);
    window->drag(thumb(), {thumb().x - 57, 316}, 4);
    EXPECT_DOUBLE_EQ(slider->value(), 50);

    slider->setSemanticContentAttribute(SemanticContentAttribute::playback);
    slider->layoutIfNeeded();
    EXPECT_EQ(thumb(), (Point{34 + 114, 315.5}));
}

TEST_F(SliderTest, TintsColourTheTrackAndTheThumb) {
    EXPECT_EQ(slider->minimumTrackView()->backgroundColor(), Color::systemBlue());
    EXPECT_EQ(slider->thumbView()->backgroundColor(), Color::white());
    slider->setMinimumTrackTintColor(Color::red());
    slider->setMaximumTrackTintColor(Color::white(1, 0.3));
    slider->setThumbTintColor(Color::yellow());
    EXPECT_EQ(slider->minimumTrackView()->backgroundColor(), Color::red());
    EXPECT_EQ(slider->maximumTrackView()->backgroundColor(), Color::white(1, 0.3));
    EXPECT_EQ(slider->thumbView()->backgroundColor(), Color::yellow());
}

}  // namespace
}  // namespace zv::ui::testing
