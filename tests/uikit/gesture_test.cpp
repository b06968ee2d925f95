// Gesture recognisers through the input path: the edge pan's states, taps
// and the pan's translation.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class Swiper : public ViewController {
public:
    std::vector<GestureRecognizer::State> states;
    std::vector<Point> translations;
    void screenOut(Object* sender) {
        auto g = static_cast<ScreenEdgePanGestureRecognizer*>(sender);
        states.push_back(g->state());
        translations.push_back(g->translationIn(view().get()));
    }
};

class GestureTest : public ViewModelTest {
protected:
    std::shared_ptr<Swiper> screen = std::make_shared<Swiper>();
    std::shared_ptr<ScreenEdgePanGestureRecognizer> edge;
    void SetUp() override {
        ViewModelTest::SetUp();
        show(screen);
        edge = std::make_shared<ScreenEdgePanGestureRecognizer>(screen, &Swiper::screenOut);
        edge->setEdges(RectEdge::left);
        screen->view()->addGestureRecognizer(edge);
    }
    using S = GestureRecognizer::State;
};

TEST_F(GestureTest, AnEdgeSwipeBeginsChangesAndEnds) {
    window->drag({5, 400}, {205, 410}, 4);
    EXPECT_EQ(screen->states, (std::vector<S>{S::began, S::changed, S::changed, S::changed, S::ended}));
    EXPECT_EQ(screen->translations.back(), (Point{200, 10}));
    EXPECT_EQ(edge->state(), S::ended);
}

TEST_F(GestureTest, SwipesThatDoNotQualifyFailWithoutActions) {
    struct Case {
        const char* name;
        Point from;
        Point to;
    };
    const Case cases[] = {
        {"starts away from the edge", {100, 400}, {300, 400}},
        {"moves along the edge", {5, 300}, {15, 600}},
        {"moves towards the edge", {15, 400}, {0, 400}},
        {"barely moves", {5, 400}, {9, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen->states.clear();
        window->drag(c.from, c.to, 5);
        EXPECT_TRUE(screen->states.empty());
        EXPECT_EQ(edge->state(), S::failed);
    }
}

TEST_F(GestureTest, ACancelledTouchCancelsTheSwipe) {
    window->touchDown({3, 400});
    window->touchMoved({60, 400});
    window->touchMoved({120, 400});
    window->touchCancelled();
    EXPECT_EQ(screen->states, (std::vector<S>{S::began, S::changed, S::cancelled}));
}

TEST_F(GestureTest, TheEdgeSwipeWinsOverAScrollViewUnderIt) {
    auto scroller = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
    scroller->setContentSize({2000, 844});
    screen->view()->addSubview(scroller);
    window->drag({5, 400}, {200, 400});
    EXPECT_EQ(screen->states.back(), S::ended);
    EXPECT_EQ(scroller->contentOffset(), (Point{0, 0}));
    // Away from the edge the scroll view moves.
    window->drag({300, 400}, {100, 400});
    EXPECT_EQ(scroller->contentOffset(), (Point{200, 0}));
}

TEST_F(GestureTest, DoubleTapsNeedTwoTapsInTime) {
    auto v = std::make_shared<View>(Rect{0, 0, 390, 844});
    screen->view()->addSubview(v);
    int fired = 0;
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->setNumberOfTapsRequired(2);
    tap->addAction([&](Object*) { ++fired; });
    v->addGestureRecognizer(tap);
    window->tap(Point{200, 300});
    EXPECT_EQ(fired, 0);
    window->tap(Point{200, 300});
    EXPECT_EQ(fired, 1);
    window->tap(Point{200, 300});
    advance(1);
    window->tap(Point{200, 300});
    EXPECT_EQ(fired, 1);
    // A tap that moves is no tap.
    window->drag({200, 300}, {200, 360});
    window->drag({200, 300}, {200, 360});
    EXPECT_EQ(fired, 1);
}

TEST_F(GestureTest, PanTranslationIsInTheGivenViewsCoordinates) {
    auto v = std::make_shared<View>(Rect{100, 100, 200, 200});
    screen->view()->addSubview(v);
    auto pan = std::make_shared<PanGestureRecognizer>();
    std::vector<Point> seen;
    pan->addAction([&](Object* s) { seen.push_back(static_cast<PanGestureRecognizer*>(s)->translationIn(v.get())); });
    v->addGestureRecognizer(pan);
    v->setTransform(Transform::scale(2, 2));
    window->drag({200, 200}, {240, 200}, 2);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (Point{20, 0}));
    EXPECT_EQ(pan->locationIn(nullptr), (Point{240, 200}));
}

}  // namespace
}  // namespace zv::ui::testing
