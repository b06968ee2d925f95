// Animations change the model at once, record effects for the renderer and
// complete on the main queue's clock.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class AnimationTest : public ViewModelTest {
protected:
    std::shared_ptr<ViewController> screen = std::make_shared<ViewController>();
    std::shared_ptr<View> box;
    void SetUp() override {
        ViewModelTest::SetUp();
        show(screen);
        box = std::make_shared<View>(Rect{10, 10, 100, 100});
        screen->view()->addSubview(box);
        advance(2);  // the clock is not at zero in real use
        window->clearEffects();
    }
    std::vector<Effect> effectsOf(AnimatedProperty p) {
        std::vector<Effect> out;
        for (auto& e : window->effects())
            if (e.property == p && e.view.lock() == box) out.push_back(e);
        return out;
    }
};

TEST_F(AnimationTest, ModelValuesChangeAtOnceAndTheCompletionWaitsForTheDuration) {
    bool done = false;
    View::animate(0.5, 0.25, AnimationOption::curveLinear,
                  [&] {
                      box->setAlpha(0);
                      box->setFrame({50, 60, 100, 100});
                      box->setFrame({70, 80, 100, 100});
                  },
                  [&](bool finished) { done = finished; });
    EXPECT_EQ(box->alpha(), 0);
    EXPECT_EQ(box->frame(), (Rect{70, 80, 100, 100}));

    auto alpha = effectsOf(AnimatedProperty::alpha);
    ASSERT_EQ(alpha.size(), 1u);
    EXPECT_EQ(std::get<double>(alpha[0].from), 1);
    EXPECT_EQ(std::get<double>(alpha[0].to), 0);
    EXPECT_DOUBLE_EQ(alpha[0].startTime, 2.25);
    EXPECT_DOUBLE_EQ(alpha[0].duration, 0.5);
    EXPECT_EQ(alpha[0].curve, AnimationCurve::linear);
    // Two frame changes in one block: from the first value to the last.
    auto frames = effectsOf(AnimatedProperty::frame);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(std::get<Rect>(frames.back().from), (Rect{10, 10, 100, 100}));
    EXPECT_EQ(std::get<Rect>(frames.back().to), (Rect{70, 80, 100, 100}));

    // Delayed effects count as active before they start (the renderer shows
    // their "from" value); none is active once they end.
    EXPECT_EQ(window->activeEffects(2.1).size(), 3u);
    EXPECT_EQ(window->activeEffects(2.5).size(), 3u);
    EXPECT_TRUE(window->activeEffects(2.75).empty());
    advance(0.74);
    EXPECT_FALSE(done);
    advance(0.02);
    EXPECT_TRUE(done);
}

TEST_F(AnimationTest, NoEffectOutsideAnimationBlocksOrForUnchangedValues) {
    box->setAlpha(0.5);
    View::animate(0.3, [&] { box->setAlpha(0.5); });
    performWithoutAnimation([&] { View::animate(0.3, [&] { box->setAlpha(0.2); }); });
    EXPECT_TRUE(window->effects().empty());
    EXPECT_EQ(box->alpha(), 0.2);
}

TEST_F(AnimationTest, ACrossDissolveTransitionRecordsOneEffectForTheContainer) {
    int reloads = 0;
    bool done = false;
    View::transition(
        screen->view(), 0.3, AnimationOption::transitionCrossDissolve,
        [&] {
            ++reloads;
            box->setAlpha(0.3);  // covered by the transition, not animated alone
        },
        [&](bool) { done = true; });
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(window->effects().size(), 1u);
    const Effect& e = window->effects()[0];
    EXPECT_EQ(e.kind, EffectKind::transition);
    EXPECT_EQ(e.view.lock(), screen->view());
    EXPECT_EQ(e.options & AnimationOption::transitionMask, 0x500000u);
    advance(0.3);
    EXPECT_TRUE(done);
}

TEST_F(AnimationTest, TransitionFromViewToViewSwapsThemInTheSuperview) {
    auto other = std::make_shared<View>(Rect{0, 0, 50, 50});
    bool snapshotTaken = false;
    setSnapshotHook([&](View& v) {
        snapshotTaken = &v == box.get();
        return Image::systemNamed("snapshot");
    });
    View::transition(box, other, 0.3, AnimationOption::transitionCrossDissolve);
    setSnapshotHook(nullptr);
    EXPECT_EQ(box->superview(), nullptr);
    EXPECT_EQ(other->superview(), screen->view());
    ASSERT_EQ(window->effects().size(), 1u);
    EXPECT_EQ(window->effects()[0].outgoing, box);
    EXPECT_TRUE(snapshotTaken);
    EXPECT_EQ(window->effects()[0].snapshot.systemName(), "snapshot");
}

TEST_F(AnimationTest, APropertyAnimatorRunsItsBlocksWhenStartedAndCompletesAfterTheDuration) {
    std::vector<PropertyAnimator::Position> ends;
    {
        auto animator = std::make_shared<PropertyAnimator>(0.3, AnimationCurve::easeOut,
                                                           [&] { box->setBackgroundColor(Color::red()); });
        animator->addAnimations([&] { box->setBackgroundColor(Color::blue()); }, 0.5);
        animator->addCompletion([&](PropertyAnimator::Position p) { ends.push_back(p); });
        EXPECT_EQ(box->backgroundColor(), Color::clear());
        animator->startAnimation();
        EXPECT_TRUE(animator->isRunning());
    }
    // Dropped by its owner, it runs on.
    EXPECT_EQ(box->backgroundColor(), Color::blue());
    auto colours = effectsOf(AnimatedProperty::backgroundColor);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_DOUBLE_EQ(colours[1].startTime - colours[0].startTime, 0.15);
    EXPECT_DOUBLE_EQ(colours[1].duration, 0.15);
    advance(0.29);
    EXPECT_TRUE(ends.empty());
    advance(0.02);
    EXPECT_EQ(ends, (std::vector<PropertyAnimator::Position>{PropertyAnimator::Position::end}));
}

TEST_F(AnimationTest, PresentationsAndPushesRecordEffects) {
    auto presented = std::make_shared<ViewController>();
    screen->present(presented, true);
    ASSERT_FALSE(window->effects().empty());
    EXPECT_EQ(window->effects().back().kind, EffectKind::present);
    EXPECT_EQ(window->effects().back().view.lock(), presented->view());
    advance(1);
    presented->dismiss(true);
    EXPECT_EQ(window->effects().back().kind, EffectKind::dismiss);
    // The dismissed view stays alive for the renderer.
    EXPECT_EQ(window->effects().back().outgoing, presented->view());
    advance(1);
    // Old effects are dropped as new ones come.
    advance(5);
    View::animate(0.1, [&] { box->setAlpha(0.5); });
    EXPECT_EQ(window->effects().size(), 1u);
}

}  // namespace
}  // namespace zv::ui::testing
