// Controller lifecycle: the order of calls on present, dismiss, push, pop
// and segues, and who the presenter is.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

// Every RecordingController built through make appends to the one shared log. take empties it, so
// each expectation sees only the calls made since the previous take.
class LifecycleTest : public ViewModelTest {
protected:
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // The name becomes the prefix of the controller's log entries, so make("A") logs lines such as
    // "A.viewDidLoad".
    std::shared_ptr<RecordingController> make(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }
    // Copies the log and then clears it. A call whose result is ignored just throws away calls the
    // test does not check.
    Log take() {
        Log out = *log;
        log->clear();
        return out;
    }
};

TEST_F(LifecycleTest, FullScreenPresentAndDismissCallBothSidesInOrder) {
    auto a = make("A");
    show(a);
    EXPECT_EQ(take(), (Log{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));

    auto b = make("B");
    b->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    // Lets the test tell whether the completion ran before the animation ended, apart from where
    // it falls in the log.
    bool presented = false;
    a->present(b, true, [&] {
        log->push_back("completion");
        presented = true;
    });
    // Will-calls at once; the view is in the window at once.
    EXPECT_EQ(take(), (Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_EQ(b->view()->window(), window.get());
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    EXPECT_TRUE(b->isBeingPresented());
    // The two advances bracket the end of the animated presentation. At 0.39 s the completion has
    // not run; by 0.41 s it has.
    advance(0.39);
    EXPECT_FALSE(presented);
    advance(0.02);
    // On present, the presented controller's didAppear comes before the presenter's didDisappear,
    // and the completion comes last.
    EXPECT_EQ(take(), (Log{"B.viewDidAppear", "A.viewDidDisappear", "completion"}));
    // The covered presenter leaves the window.
    EXPECT_EQ(a->view()->window(), nullptr);
    EXPECT_EQ(window->topViewController(), b);

    // The dismiss mirrors the present: the will-calls and the presenter's return to the window
    // happen at once, and the dismissed view leaves the window at once.
    b->dismiss(true, [&] { log->push_back("dismissed"); });
    EXPECT_EQ(take(), (Log{"B.viewWillDisappear", "A.viewWillAppear"}));
    EXPECT_EQ(a->view()->window(), window.get());
    EXPECT_EQ(b->view()->window(), nullptr);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    // Half a second is longer than the dismiss animation, so the did-calls and the completion have
    // all run.
    advance(0.5);
    EXPECT_EQ(take(), (Log{"A.viewDidAppear", "B.viewDidDisappear", "dismissed"}));
    EXPECT_EQ(window->topViewController(), a);
}

TEST_F(LifecycleTest, SheetsLeaveThePresenterOnScreenAndAutomaticFollowsTheSystemVersion) {
    struct Case {
        const char* version;
        ModalPresentationStyle style;
        bool presenterDisappears;
    };
    // The presenter disappears only under fullScreen, and under automatic on a system version
    // before 13.
    const Case cases[] = {
        {"15.0", ModalPresentationStyle::automatic, false},  // a page sheet from system version 13
        {"12.4", ModalPresentationStyle::automatic, true},   // full screen before
        {"15.0", ModalPresentationStyle::pageSheet, false},
        {"15.0", ModalPresentationStyle::overFullScreen, false},
        {"15.0", ModalPresentationStyle::fullScreen, true},
    };
    for (const auto& c : cases) {
        // The trace labels the style by its integer value, for example "15.0 style 0".
        SCOPED_TRACE(c.version + std::string(" style ") + std::to_string(static_cast<int>(c.style)));
        // Each case gets a fresh window, so a presentation left from the previous case cannot
        // affect this one.
        window = std::make_shared<Window>();
        // The device's system version is global state and stays as the last case set it.
        Device::current().setSystemVersion(c.version);
        auto a = make("A");
        show(a);
        auto b = make("B");
        b->setModalPresentationStyle(c.style);
        // Drops A's load and appear entries, so only the presentation's calls are compared.
        take();
        // The presentation is unanimated, so the whole sequence is logged at once with no advance.
        a->present(b, false);
        Log expected = c.presenterDisappears
                           ? Log{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "B.viewDidAppear",
                                 "A.viewDidDisappear"}
                           : Log{"B.viewDidLoad", "B.viewWillAppear", "B.viewDidAppear"};
        EXPECT_EQ(take(), expected);
        // Whether the presenter is still in the window must agree with whether it got disappear
        // calls.
        EXPECT_EQ(a->view()->window() != nullptr, !c.presenterDisappears);
        // Dismissing from the presenter ends the case; the take after it clears the log for the
        // next case.
        a->dismiss(false);
        take();
    }
}

TEST_F(LifecycleTest, ASheetClosesWithADownwardSwipeFromItsTopEdgeOnly) {
    struct Case {
        const char* name;
        ModalPresentationStyle style;
        double startBelowTop;  // where the touch starts, below the sheet's top edge
        double distance;       // how far down it goes
        bool closes;
    };
    // Only the first two cases close. A 60-point drag is too short, a start 300 points below the
    // top edge is too low, and the two full-screen styles have no swipe to close.
    const Case cases[] = {
        {"page sheet, from the edge", ModalPresentationStyle::pageSheet, 10, 150, true},
        {"form sheet, from the edge", ModalPresentationStyle::formSheet, 30, 120, true},
        {"too short", ModalPresentationStyle::pageSheet, 10, 60, false},
        {"from the middle", ModalPresentationStyle::pageSheet, 300, 150, false},
        {"full screen", ModalPresentationStyle::fullScreen, 10, 150, false},
        {"over full screen", ModalPresentationStyle::overFullScreen, 10, 150, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_shared<Window>();
        auto a = make("A");
        show(a);
        auto b = make("B");
        b->setModalPresentationStyle(c.style);
        a->present(b, false);
        take();
        // Converting to nullptr gives the sheet's frame in window coordinates, which the drag
        // expects.
        Rect f = b->view()->convertRectTo(b->view()->bounds(), nullptr);
        // 100 points in from the left keeps the touch inside the sheet horizontally; vertically it
        // starts startBelowTop below the sheet's top edge.
        Point from{f.x() + 100, f.y() + c.startBelowTop};
        window->drag(from, {from.x, from.y + c.distance});
        advance(1);
        EXPECT_EQ(a->presentedViewController() == nullptr, c.closes);
        if (c.closes) {
            // A is not covered by a sheet, so only B's disappear calls are logged.
            EXPECT_EQ(take(), (Log{"B.viewWillDisappear", "B.viewDidDisappear"}));
        }
        // dismissTopSheet reports true only when a sheet-style presentation is still up, that is,
        // when the swipe did not close it. Calling it also acts as cleanup.
        EXPECT_EQ(window->dismissTopSheet(), !c.closes && c.style != ModalPresentationStyle::fullScreen &&
                                                 c.style != ModalPresentationStyle::overFullScreen);
        advance(1);
        // Removes any full-screen presentation that neither the swipe nor dismissTopSheet took
        // away.
        a->dismiss(false);
    }
}

TEST_F(LifecycleTest, ASwipeOnAControlInASheetDoesNotFireTheControl) {
    auto a = make("A");
    show(a);
    auto b = make("B");
    b->setModalPresentationStyle(ModalPresentationStyle::pageSheet);
    a->present(b, false);
    // The button covers the sheet's top-left 200x40 points, so the drag below starts on it.
    auto button = std::make_shared<Button>(ButtonType::system, Rect{0, 0, 200, 40});
    int taps = 0;
    button->addTarget(std::weak_ptr<Object>(b), [&](Object*) { ++taps; }, ControlEvent::touchUpInside);
    b->view()->addSubview(button);
    Rect f = b->view()->convertRectTo(b->view()->bounds(), nullptr);
    // Starts 20 points below the sheet's top, on the button, and goes 200 points down. This closes
    // the sheet, while the touch never counts as a touch up inside.
    window->drag({f.x() + 20, f.y() + 20}, {f.x() + 20, f.y() + 220});
    advance(1);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(a->presentedViewController(), nullptr);
}

TEST_F(LifecycleTest, PresentingWhileAlreadyPresentingIsRefusedButWaitsForARunningTransition) {
    auto a = make("A");
    show(a);
    auto b = make("B");
    auto c = make("C");
    // Animated, so b's transition is still running when c is asked for.
    a->present(b, true);
    // Asked during b's presentation: runs once it has finished, and is then
    // refused because a already presents b (as on the original platform).
    a->present(c, false);
    EXPECT_FALSE(c->isViewLoaded());
    // After the transition ends, the queued request for c runs and is refused.
    advance(1);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(c->presentingViewController(), nullptr);
    // b can present c on top.
    b->present(c, false);
    EXPECT_EQ(b->presentedViewController(), c);
    // The stack runs from the window's root up to the topmost presented controller.
    EXPECT_EQ(window->presentationStack(), (std::vector<std::shared_ptr<ViewController>>{a, b, c}));
    // Dismissing from a takes both away.
    take();
    // Dismissing from a removes the whole chain above it, c included.
    a->dismiss(false);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(c->view()->window(), nullptr);
    EXPECT_EQ(window->topViewController(), a);
    // Both sheets go, the top one first; a (never covered) hears nothing.
    EXPECT_EQ(take(), (Log{"C.viewWillDisappear", "B.viewWillDisappear", "C.viewDidDisappear", "B.viewDidDisappear"}));
}

TEST_F(LifecycleTest, APresentationAskedForBeforeThePresenterIsInAWindowWaitsUntilItAppears) {
    // Outside a window nothing is presented, and nothing is lost either.
    auto a = make("A");
    auto b = make("B");
    // a is not in a window, so the request is held rather than run or dropped.
    a->present(b, false);
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_FALSE(b->isViewLoaded());
    // A second one while the first waits is refused.
    auto extra = make("extra");
    // Only one request can be held, so this one is discarded.
    a->present(extra, false);
    // Once a is in a window and time moves on, the held request for b runs.
    show(a);
    advance(1);
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_FALSE(extra->isViewLoaded());

    // A tab's screen that asks while its view loads, inside a tab bar that
    // is itself being presented (a start-up screen handing over): shown once
    // the tab bar has appeared, from the tab bar.
    a->dismiss(false);
    advance(1);
    // Presents its prompt from viewDidLoad, while its own tab bar is still being presented.
    class Asking : public ViewController {
    public:
        // overFullScreen leaves the tab bar in the window under the prompt.
        std::shared_ptr<ViewController> prompt = std::make_shared<ViewController>();
        void viewDidLoad() override {
            prompt->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
            present(prompt, true);
        }
    };
    auto tab = std::make_shared<Asking>();
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({tab});
    tabs->setModalPresentationStyle(ModalPresentationStyle::fullScreen);
    // Presenting the tab bar loads the selected tab's view at once. That triggers the prompt
    // request, which waits until the tab bar's presentation has finished.
    a->present(tabs, true);
    EXPECT_TRUE(tab->isViewLoaded());
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    advance(1);
    // The prompt is presented by the tab bar, the tab's top ancestor, not by the tab itself.
    EXPECT_EQ(tabs->presentedViewController(), tab->prompt);
    EXPECT_EQ(tab->prompt->view()->window(), window.get());
    EXPECT_EQ(window->topViewController(), tab->prompt);
}

TEST_F(LifecycleTest, PushAndPopFollowTheNavigationOrder) {
    auto root = make("R");
    auto nav = std::make_shared<NavigationController>(root);
    show(nav);
    EXPECT_EQ(take(), (Log{"R.viewDidLoad", "R.viewWillAppear", "R.viewDidAppear"}));

    auto b = make("B");
    nav->pushViewController(b, true);
    // Push differs from present in its did-calls: R.viewDidDisappear comes before B.viewDidAppear.
    EXPECT_EQ(take(), (Log{"B.viewDidLoad", "R.viewWillDisappear", "B.viewWillAppear"}));
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_EQ(nav->topViewController(), b);
    advance(NavigationController::kTransitionDuration);
    EXPECT_EQ(take(), (Log{"R.viewDidDisappear", "B.viewDidAppear"}));
    // After the push, the covered root's view is out of the window.
    EXPECT_EQ(root->view()->window(), nullptr);

    auto c = make("C");
    nav->pushViewController(c, false);
    take();
    // Back to the root: the middle controller hears nothing.
    auto popped = nav->popToRootViewController(true);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{b, c}));
    advance(1);
    EXPECT_EQ(take(), (Log{"C.viewWillDisappear", "R.viewWillAppear", "C.viewDidDisappear", "R.viewDidAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // Popped controllers lose both their navigation controller and their parent.
    EXPECT_EQ(c->navigationController(), nullptr);
    EXPECT_EQ(c->parent(), nullptr);
    // With only the root left, nothing can be popped, and the call returns nullptr.
    EXPECT_EQ(nav->popViewController(true), nullptr);
}

TEST_F(LifecycleTest, TheNavigationBarShowsTheTopTitleAndItsBackButtonPops) {
    auto root = make("R");
    root->setTitle("Series");
    auto nav = std::make_shared<NavigationController>(root);
    show(nav);
    // At the root the back button is hidden.
    EXPECT_TRUE(nav->navigationBar()->backButton()->isHidden());
    auto page = make("P");
    page->setTitle("Page");
    nav->pushViewController(page, false);
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "Page");
    // ASSERT_TRUE stops the test if the tap on the button labelled "Back" reports failure.
    ASSERT_TRUE(window->tap(findViewByText(window, "Back")));
    advance(1);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "Series");
    nav->setNavigationBarHidden(true);
    // A hidden bar's title can no longer be found in the window.
    EXPECT_EQ(findViewByText(window, "Series"), nullptr);
}

TEST_F(LifecycleTest, APushAskedDuringAPushWaitsForIt) {
    auto root = make("R");
    auto nav = std::make_shared<NavigationController>(root);
    show(nav);
    auto b = make("B");
    auto c = make("C");
    nav->pushViewController(b, true);
    // Asked during the first animated push, so b stays on top until that push ends.
    nav->pushViewController(c, true);
    EXPECT_EQ(nav->topViewController(), b);
    // The first duration finishes b's push and starts c's; the second finishes c's.
    advance(NavigationController::kTransitionDuration);
    EXPECT_EQ(nav->topViewController(), c);
    advance(NavigationController::kTransitionDuration);
    EXPECT_EQ(c->appearanceState(), AppearanceState::appeared);
    EXPECT_EQ(b->appearanceState(), AppearanceState::disappeared);
}

TEST_F(LifecycleTest, SeguePrepareRunsBeforeTheDestinationLoadsItsView) {
    auto a = make("A");
    auto nav = std::make_shared<NavigationController>(a);
    show(nav);
    std::shared_ptr<RecordingController> made;
    // Registers "toto" as a show segue. Its factory both stores and returns the destination.
    a->segues().add("toto", {SegueKind::show, [&] { return made = make("D"); }});
    // These checks prove that prepare sees the source and an unloaded destination, and that a
    // value it sets reaches the destination.
    a->onPrepare = [&](StoryboardSegue& s) {
        EXPECT_EQ(s.source(), a);
        EXPECT_FALSE(s.destination()->isViewLoaded());
        s.destinationAs<RecordingController>()->setTitle("passed");
    };
    take();
    a->performSegue("toto", a.get());
    Log got = take();
    // Guards the two indexed reads below against a short log.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "A.prepare:toto");
    EXPECT_EQ(got[1], "D.viewDidLoad");
    // show inside a navigation controller pushes.
    EXPECT_EQ(nav->topViewController(), made);
    EXPECT_EQ(made->title(), "passed");

    // An identifier that was never registered throws invalid_argument.
    EXPECT_THROW(a->performSegue("missing", nullptr), std::invalid_argument);
}

TEST_F(LifecycleTest, ShowWithoutNavigationPresentsAndModalSeguesSetTheirStyle) {
    auto a = make("A");
    show(a);
    std::shared_ptr<RecordingController> shown, modal;
    a->segues().add("menu", {SegueKind::show, [&] { return shown = make("S"); }});
    // A modal segue with a full-screen style and false as its fourth field. The checks right after
    // performSegue find it complete without any advance.
    a->segues().add("login", {SegueKind::presentModally, [&] { return modal = make("M"); },
                              ModalPresentationStyle::fullScreen, false});
    // a has no navigation controller, so show presents; the advance lets that presentation finish.
    a->performSegue("menu", nullptr);
    advance(1);
    EXPECT_EQ(a->presentedViewController(), shown);
    // The presentation must be cleared first, since a second present from a would be refused.
    shown->dismiss(false);
    a->performSegue("login", nullptr);
    EXPECT_EQ(a->presentedViewController(), modal);
    EXPECT_EQ(modal->modalPresentationStyle(), ModalPresentationStyle::fullScreen);
    // fullScreen removes the presenter from the window at once.
    EXPECT_EQ(a->view()->window(), nullptr);
}

TEST_F(LifecycleTest, EmbedSeguesRunWhileTheHostViewLoads) {
    auto host = make("H");
    std::shared_ptr<RecordingController> child;
    // The factory builds a root view with a 300x400 container, found later by its accessibility
    // identifier.
    host->setViewFactory([](ViewController&) {
        auto root = std::make_shared<View>(Screen::bounds());
        auto container = std::make_shared<View>(Rect{10, 100, 300, 400});
        container->setAccessibilityIdentifier("container");
        root->addSubview(container);
        return root;
    });
    // An embed segue with an empty identifier, so prepare logs "H.prepare:" with nothing after the
    // colon. Its last field names the container view.
    host->segues().add("", {SegueKind::embed, [&] { return child = make("T"); }, ModalPresentationStyle::automatic,
                            true, "container"});
    show(host);
    // prepare, the child's load, the host's own viewDidLoad; then appearance
    // reaches the child through the host.
    EXPECT_EQ(take(), (Log{"H.prepare:", "T.viewDidLoad", "H.viewDidLoad", "H.viewWillAppear", "T.viewWillAppear",
                           "H.viewDidAppear", "T.viewDidAppear"}));
    EXPECT_EQ(child->parent(), host);
    auto container = findViewByIdentifier(host->view(), "container");
    EXPECT_EQ(child->view()->superview(), container);
    // The child's view fills the container's bounds at the container's own origin.
    EXPECT_EQ(child->view()->frame(), (Rect{0, 0, 300, 400}));
}

TEST_F(LifecycleTest, AChildAddedToAVisibleParentAppearsAndOneRemovedDisappears) {
    auto parent = make("P");
    show(parent);
    auto child = make("C");
    take();
    // addChild, addSubview and didMove together make the containment sequence; by its end the
    // child has loaded and appeared.
    parent->addChild(child);
    parent->view()->addSubview(child->view());
    child->didMove(parent.get());
    EXPECT_EQ(take(), (Log{"C.viewDidLoad", "C.viewWillAppear", "C.viewDidAppear"}));
    // The reverse order, view first and then parent, produces the child's disappear calls.
    child->view()->removeFromSuperview();
    child->removeFromParent();
    EXPECT_EQ(take(), (Log{"C.viewWillDisappear", "C.viewDidDisappear"}));
}

TEST_F(LifecycleTest, AChildPresentsThroughItsTopAncestorAndCanDismissIt) {
    auto tab = std::make_shared<TabBarController>();
    auto first = make("F");
    tab->setViewControllers({first});
    show(tab);
    auto alertLike = make("X");
    alertLike->setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
    // The request from the tab is carried out by its top ancestor, the tab bar controller. The tab
    // still reports what it presented.
    first->present(alertLike, false);
    EXPECT_EQ(tab->presentedViewController(), alertLike);
    EXPECT_EQ(first->presentedViewController(), alertLike);
    EXPECT_EQ(alertLike->presentingViewController(), tab);
    // The player-style "dismiss myself" from inside the presented controller.
    alertLike->dismiss(false);
    EXPECT_EQ(tab->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace zv::ui::testing
