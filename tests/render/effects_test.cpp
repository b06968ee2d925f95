// Timed effects drawn at a chosen time on the virtual clock: fades,
// cross-dissolves, alpha and frame animations, the tab item's bounce,
// presentation, dismissal and navigation.
#include "fixture.h"
#include "platform/render/effects.h"

namespace zv::render::testing {
namespace {

using namespace zv::ui;

// An 8 x 8 image of one colour at scale 1. Because bands() is given a single colour, every column
// gets that colour, and bands() forces the alpha byte to 0xFF.
Image solid(std::uint32_t rgb) { return Image(bands(8, 8, {rgb}), 1); }

// Each test gets RenderTest's renderer, window, page() and render(), with the platform state reset
// before and after the test.
class EffectsTest : public RenderTest {};

TEST_F(EffectsTest, ImageFadeIsHalfWayAtHalfTime) {
    auto p = page({40, 40});
    auto iv = std::make_shared<ImageView>(Rect{0, 0, 40, 40});
    p->addSubview(iv);
    // How the image loader shows an image that was not in memory.
    View::transition(iv, 0.4, AnimationOption::transitionCrossDissolve, [&] { iv->setImage(solid(0xFF0000)); });
    // Red over white, `shown` of the way in.
    auto faded = [](double shown) {
        // Green and blue drop from 255 toward 0 as red comes in over white. At shown 0.5,
        // lround(127.5) gives 128, so the expected pixel is {255, 128, 128, 255}.
        int other = static_cast<int>(std::lround(255 * (1 - shown)));
        return Rgba{255, other, other, 255};
    };
    struct Sample {
        double time;
        double shown;
    };
    // Ease-in-out: slow at first, half way at half time.
    const Sample samples[] = {{0, 0}, {0.05, 0.0311}, {0.2, 0.5}, {0.35, 0.9689}, {0.4, 1}, {2, 1}};
    // The 2 s sample lies well past the 0.4 s duration and must still show the full image. Every
    // sample is read at the view's centre, and each channel may be off by 2.
    for (const auto& s : samples) {
        Rgba got = at(render(*p, s.time), 20, 20);
        EXPECT_TRUE(near(got, faded(s.shown), 2)) << s.time << ": " << got;
    }
}

TEST_F(EffectsTest, CrossDissolveStartsFromThePictureBefore) {
    auto p = page({40, 40});
    auto iv = std::make_shared<ImageView>(Rect{0, 0, 40, 40});
    // The blue image is set before the transition, so the dissolve starts from blue.
    iv->setImage(solid(0x0000FF));
    p->addSubview(iv);
    View::transition(iv, 0.3, AnimationOption::transitionCrossDissolve, [&] { iv->setImage(solid(0xFF0000)); });
    EXPECT_EQ(at(render(*p, 0), 20, 20), kBlue);
    // Half way, the two opaque images mix evenly. Red and blue each land near 255 * 0.5, which is
    // about 128.
    EXPECT_TRUE(near(at(render(*p, 0.15), 20, 20), {128, 0, 128, 255}, 2)) << at(render(*p, 0.15), 20, 20);
    EXPECT_EQ(at(render(*p, 0.3), 20, 20), kRed);
    // Without a transition style the change shows at once.
    View::transition(iv, 0.3, AnimationOption::transitionNone, [&] { iv->setImage(solid(0x0000FF)); });
    // With transitionNone, blue is applied at once. So 0.15 s already shows blue even though a 0.3
    // s duration was passed.
    EXPECT_EQ(at(render(*p, 0.15), 20, 20), kBlue);
}

TEST_F(EffectsTest, ReplacingAViewCrossDissolvesBetweenBoth) {
    auto p = page({40, 40});
    auto red = std::make_shared<View>(Rect{0, 0, 40, 40});
    red->setBackgroundColor(Color::red());
    p->addSubview(red);
    auto blue = std::make_shared<View>(Rect{0, 0, 40, 40});
    blue->setBackgroundColor(Color::blue());
    // The tab switch: from the old tab's view to the new one's.
    View::transition(red, blue, 0.3, AnimationOption::transitionCrossDissolve);
    // The two-view transition removes the old view from its superview right away. Its picture
    // still shows through the effect at time 0.
    EXPECT_EQ(red->superview(), nullptr);
    EXPECT_EQ(at(render(*p, 0), 20, 20), kRed);
    EXPECT_TRUE(near(at(render(*p, 0.15), 20, 20), {128, 0, 128, 255}, 2));
    EXPECT_EQ(at(render(*p, 0.3), 20, 20), kBlue);
}

TEST_F(EffectsTest, PropertyAnimationsFollowTheirCurveAndDelay) {
    auto p = page({100, 40});
    auto fading = std::make_shared<View>(Rect{0, 0, 40, 40});
    fading->setBackgroundColor(Color::red());
    p->addSubview(fading);
    auto moving = std::make_shared<View>(Rect{60, 0, 10, 10});
    moving->setBackgroundColor(Color::blue());
    p->addSubview(moving);
    // The fade runs linearly over 0..1 s. The move below waits 0.5 s and then runs for 0.5 s.
    View::animate(1.0, 0, AnimationOption::curveLinear, [&] { fading->setAlpha(0); });
    View::animate(0.5, 0.5, AnimationOption::curveLinear, [&] { moving->setFrame({60, 30, 10, 10}); });
    EXPECT_EQ(fading->alpha(), 0);  // the model changed at once
    PixelBuffer quarter = render(*p, 0.25);
    // At 0.25 s the red view is still 75% shown over white. 255 * 0.25 = 63.75, so green and blue
    // are about 64.
    EXPECT_TRUE(near(at(quarter, 20, 20), {255, 64, 64, 255}, 2)) << at(quarter, 20, 20);
    // Before its delay is over the moving view shows where it started.
    EXPECT_EQ(at(quarter, 65, 5), kBlue);
    // 0.75 s is 0.25 s into the 0.5 s move, which gives a linear progress of 0.5. The box's y has
    // gone from 0 to 15.
    PixelBuffer later = render(*p, 0.75);
    EXPECT_EQ(at(later, 65, 5), kWhite);
    EXPECT_EQ(at(later, 65, 19), kBlue);  // half way: 15..25
    // At 1.0 s alpha has reached 0, so only the white page shows.
    EXPECT_EQ(at(render(*p, 1.0), 20, 20), kWhite);
}

TEST_F(EffectsTest, TheTabItemBouncesAndComesBackToRest) {
    auto tabs = screens::showGridScreen(*window);
    auto& bar = tabs->tabBar();
    // The bar drawn before the animator starts is the reference picture.
    PixelBuffer rest = render(*bar, 0);
    auto view = bar->items()[1]->view();
    // The tab bar controller's bounce: scale to 0.9 and back, on a spring.
    auto animator = std::make_shared<PropertyAnimator>(0.3, 0.5, [view] { view->setTransform(Transform::scale(0.9, 0.9)); });
    // The 0.3 passed here is a fraction of the 0.3 s duration. The return to identity therefore
    // begins at 0.09 s, as the next test checks.
    animator->addAnimations([view] { view->setTransform(Transform::identity()); }, 0.3);
    animator->startAnimation();
    // At time 0 the spring has not moved yet, so the bar matches rest exactly.
    EXPECT_TRUE(samePixels(render(*bar, 0), rest));
    EXPECT_FALSE(samePixels(render(*bar, 0.06), rest));
    renderer->renderWindow(*window, 0.06);
    // At 0.06 s the scale is still in motion, so the window frame reports an animation in
    // progress.
    EXPECT_TRUE(renderer->lastFrameAnimating());
    // By 0.3 s both effects are over, and the bar is back to its rest pixels.
    EXPECT_TRUE(samePixels(render(*bar, 0.3), rest));
    renderer->renderWindow(*window, 0.5);
    // At 0.5 s, past the 0.3 s duration, the frame no longer reports animating.
    EXPECT_FALSE(renderer->lastFrameAnimating());
}

TEST_F(EffectsTest, ALaterEffectStartsWhereTheEarlierOneWas) {
    auto p = page({40, 40});
    auto v = std::make_shared<View>(Rect{0, 0, 40, 40});
    p->addSubview(v);
    auto animator = std::make_shared<PropertyAnimator>(0.3, 0.5, [v] { v->setTransform(Transform::scale(0.9, 0.9)); });
    animator->addAnimations([v] { v->setTransform(Transform::identity()); }, 0.3);
    animator->startAnimation();
    // Reads the presented horizontal scale at time t from an index built over the window's
    // effects, rather than the model's transform.
    auto scaleAt = [&](double t) { return detail::EffectIndex(window->effects(), t).presentation(*v).transform.sx; };
    // The second effect begins at 0.09 s from wherever the first had got to:
    // no jump to its recorded start value (0.9).
    double before = scaleAt(0.09 - 1e-6), after = scaleAt(0.09 + 1e-6);
    EXPECT_NEAR(before, after, 1e-3);
    // The presented value at the switch is more than 0.005 away from 0.9. So the match between
    // before and after shows that the second effect starts from the current value, not from its
    // recorded start.
    EXPECT_GT(std::abs(before - 0.9), 0.005);
    EXPECT_DOUBLE_EQ(scaleAt(0.3), 1.0);
    EXPECT_DOUBLE_EQ(scaleAt(0), 1.0);
    // A spring of damping 0.5 overshoots on its way.
    double lowest = 1;
    // Samples every 5 ms during the first effect.
    for (double t = 0; t < 0.09; t += 0.005) lowest = std::min(lowest, scaleAt(t));
    // Dipping below the 0.9 target shows the spring overshooting.
    EXPECT_LT(lowest, 0.9);
}

TEST_F(EffectsTest, AnAlertFadesInAndOutOverTheScreen) {
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(Color::white());
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto alert = AlertController::make("Title", "", AlertController::Style::alert);
    alert->addAction(AlertAction::make("OK", AlertAction::Style::standard));
    screen->present(alert, true);
    // Renders the whole window at t and reads the point (5, 100) of the frame.
    auto corner = [&](double t) {
        renderer->renderWindow(*window, t);
        return at(renderer->copyFrame(), 5, 100);
    };
    // Dimmed by black at 0.2 when shown; half of that half way in.
    EXPECT_EQ(corner(0), kWhite);
    // Half of the 0.2 black dimming over white gives 255 * 0.9 = 229.5, about 230. The fade-in is
    // sampled at half of kDismissDuration.
    EXPECT_TRUE(near(corner(AlertController::kDismissDuration / 2), {230, 230, 230, 255}, 2));
    MainQueue::main().advance(1);
    // After the queue advances 1 s, the presentation has finished. This time is where the
    // dismissal starts.
    double shown = MainQueue::main().now();
    // Full dimming: 255 * 0.8 = 204.
    EXPECT_TRUE(near(corner(shown), {204, 204, 204, 255}, 1));
    alert->dismiss(true, {});
    EXPECT_TRUE(near(corner(shown + AlertController::kDismissDuration / 2), {230, 230, 230, 255}, 2));
    // Once the dismissal duration has passed, the dimming is gone.
    EXPECT_EQ(corner(shown + AlertController::kDismissDuration), kWhite);
}

TEST_F(EffectsTest, APushSlidesTheNewScreenInFromTheTrailingSide) {
    auto first = std::make_shared<ViewController>();
    first->view()->setBackgroundColor(Color::red());
    auto nav = std::make_shared<NavigationController>(first);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto second = std::make_shared<ViewController>();
    second->view()->setBackgroundColor(Color::blue());
    nav->pushViewController(second, true);
    auto sample = [&](double t, double x) {
        renderer->renderWindow(*window, t);
        return at(renderer->copyFrame(), x, 400);
    };
    double half = NavigationController::kTransitionDuration / 2;
    EXPECT_EQ(sample(0, 300), kRed);
    EXPECT_EQ(sample(half, 100), kRed);
    // Half way through the push, x 100 still shows the old red screen while x 300 already shows
    // the new blue one.
    EXPECT_EQ(sample(half, 300), kBlue);
    // When the push finishes, the blue screen also covers x 100.
    EXPECT_EQ(sample(NavigationController::kTransitionDuration, 100), kBlue);
}

TEST_F(EffectsTest, AScreenPresentedModallyComesUpFromTheBottom) {
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(Color::red());
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    auto modal = std::make_shared<ViewController>();
    modal->view()->setBackgroundColor(Color::blue());
    screen->present(modal, true);
    auto sample = [&](double t, double y) {
        renderer->renderWindow(*window, t);
        return at(renderer->copyFrame(), 195, y);
    };
    double half = modal->transitionDuration() / 2;
    // At time 0 the modal has not risen, so the bottom still shows red.
    EXPECT_EQ(sample(0, 800), kRed);
    EXPECT_EQ(sample(half, 700), kBlue);
    EXPECT_EQ(sample(2 * half, 200), kBlue);
    // A sheet: the screen under it darkens as it comes up, and stays dark.
    Rgba early = sample(0.05, 30), middle = sample(half, 30), end = sample(2 * half, 30);
    // The strip at y 30 stays visible under the sheet. Its red falls as the dimming grows, and
    // settles between 100 and 200.
    EXPECT_GT(early.r, middle.r);
    EXPECT_GT(middle.r, end.r);
    EXPECT_GT(end.r, 100);
    EXPECT_LT(end.r, 200);
}

TEST(TimingCurves, EaseInOutIsSymmetricAndSpringsSettle) {
    Effect e;
    e.startTime = 1;
    e.duration = 2;
    // Before startTime, progress is held at 0.
    EXPECT_DOUBLE_EQ(detail::effectProgress(e, 0.5), 0);
    // The midpoint 1 + 2 / 2 = 2 gives 0.5.
    EXPECT_NEAR(detail::effectProgress(e, 2), 0.5, 1e-6);
    EXPECT_LT(detail::effectProgress(e, 1.2), 0.1);  // slow start
    // Times 1.5 and 2.5 mirror each other about the midpoint, so their progresses sum to 1.
    EXPECT_NEAR(detail::effectProgress(e, 1.5) + detail::effectProgress(e, 2.5), 1, 1e-6);
    EXPECT_DOUBLE_EQ(detail::effectProgress(e, 3), 1);
    e.curve = AnimationCurve::linear;
    // Linear: 0.5 s into the 2 s duration is 0.25.
    EXPECT_NEAR(detail::effectProgress(e, 1.5), 0.25, 1e-9);
    e.dampingRatio = 0.5;
    // Once dampingRatio is set, the curve becomes a spring. At 0.02 s before the end, it is within
    // 0.01 of 1.
    EXPECT_NEAR(detail::effectProgress(e, 2.98), 1, 0.01);
}

}  // namespace
}  // namespace zv::render::testing
