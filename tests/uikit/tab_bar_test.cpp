// Tab bar controller: selection, the delegate, taps through the input path,
// right-to-left bars and the item appearance proxy.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

// Logs each shouldSelect and didSelect with the controller's title. allow decides the answer
// shouldSelect gives.
class RecordingTabDelegate : public Object, public TabBarControllerDelegate {
public:
    explicit RecordingTabDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool tabBarControllerShouldSelect(TabBarController& tab, ViewController& vc) override {
        log_->push_back("shouldSelect:" + vc.title());
        return allow;
    }
    void tabBarControllerDidSelect(TabBarController&, ViewController& vc) override {
        log_->push_back("didSelect:" + vc.title());
    }
    // True by default; a test sets it to false to refuse a tab switch.
    bool allow = true;

private:
    std::shared_ptr<Log> log_;
};

// Bounces the tapped item the way the application's tab bar does.
class BouncingTabController : public TabBarController {
public:
    explicit BouncingTabController(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    // Logs the item, then springs its view to 0.9 scale over 0.3 s with damping 0.5. A second
    // animation back to identity starts at 0.3 of the duration, 0.09 s later.
    void tabBarDidSelectItem(TabBar&, TabBarItem& item) override {
        log_->push_back("didSelectItem:" + item.title());
        auto view = item.view();
        // An item with no view is logged but not bounced.
        if (!view) return;
        auto animator = std::make_shared<PropertyAnimator>(0.3, 0.5, [view] {
            view->setTransform(Transform::scale(0.9, 0.9));
        });
        animator->addAnimations([view] { view->setTransform(Transform::identity()); }, 0.3);
        animator->startAnimation();
    }

private:
    std::shared_ptr<Log> log_;
};

class TabBarTest : public ViewModelTest {
protected:
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // Titles match the log names T0 to T(n-1), so delegate entries and appearance entries name the
    // same tabs.
    std::vector<std::shared_ptr<ViewController>> tabs(int n) {
        std::vector<std::shared_ptr<ViewController>> out;
        for (int i = 0; i < n; ++i) {
            auto vc = std::make_shared<RecordingController>("T" + std::to_string(i), log);
            vc->setTitle("T" + std::to_string(i));
            out.push_back(vc);
        }
        return out;
    }
    Log take() {
        Log out = *log;
        log->clear();
        return out;
    }
};

TEST_F(TabBarTest, SettingViewControllersKeepsTheSelectionSane) {
    auto all = tabs(10);
    struct Case {
        const char* name;
        int selectedBefore;
        std::vector<int> keep;  // indexes into `all`
        int expectedIndex;
        int expectedTab;  // index into `all`
    };
    // If the selected controller is kept, the index follows it: 3 moves to index 2. If it is gone,
    // the old index stays if it still exists, giving all[5]; otherwise it falls to 0. An empty
    // list gives -1 and nullptr.
    const Case cases[] = {
        {"selected stays in the list", 3, {1, 2, 3}, 2, 3},
        {"selected removed, same index exists", 0, {5, 6, 7, 8, 9}, 0, 5},
        {"selected removed, index past the end", 4, {0, 1}, 0, 0},
        {"list emptied", 2, {}, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tab = std::make_shared<TabBarController>();
        // Starting from all ten tabs makes every selectedBefore a valid index.
        tab->setViewControllers(all);
        tab->setSelectedIndex(c.selectedBefore);
        std::vector<std::shared_ptr<ViewController>> kept;
        for (int i : c.keep) kept.push_back(all[i]);
        tab->setViewControllers(kept);
        EXPECT_EQ(tab->selectedIndex(), c.expectedIndex);
        EXPECT_EQ(tab->selectedViewController(), c.expectedTab < 0 ? nullptr : all[c.expectedTab]);
        EXPECT_EQ(tab->tabBar()->items().size(), kept.size());
        for (auto& vc : kept) EXPECT_EQ(vc->tabBarController(), tab);
    }
}

TEST_F(TabBarTest, DroppingTabsInViewWillAppearShowsTheKeptTabOnly) {
    // As the application's tab bar does on its first appearance.
    class Trimming : public TabBarController {
    public:
        // Drops the first tab and resets the list five times. Each time the selected tab is
        // removed and index 0 still exists, so the selection ends on all[5].
        void viewWillAppear(bool) override {
            auto vcs = viewControllers();
            for (int i = 0; i < 5; ++i) {
                vcs.erase(vcs.begin());
                setViewControllers(vcs);
            }
        }
    };
    auto tab = std::make_shared<Trimming>();
    auto all = tabs(10);
    tab->setViewControllers(all);
    show(tab);
    EXPECT_EQ(tab->selectedViewController(), all[5]);
    EXPECT_EQ(tab->viewControllers().size(), 5u);
    // Only the kept, selected tab loaded and appeared.
    EXPECT_EQ(take(), (Log{"T5.viewDidLoad", "T5.viewWillAppear", "T5.viewDidAppear"}));
    // all[0] was selected at first but was never loaded, and once removed it has no parent.
    EXPECT_FALSE(all[0]->isViewLoaded());
    EXPECT_EQ(all[0]->parent(), nullptr);
}

TEST_F(TabBarTest, ATapAsksTheDelegateSwitchesTabsAndBouncesTheItem) {
    auto tab = std::make_shared<BouncingTabController>(log);
    auto delegate = std::make_shared<RecordingTabDelegate>(log);
    tab->setDelegate(delegate);
    auto all = tabs(3);
    tab->setViewControllers(all);
    show(tab);
    take();

    auto button = tab->tabBar()->buttons()[2];
    ASSERT_TRUE(window->tap(button));
    // shouldSelect comes first. The new tab loads and gets willAppear before the old tab's
    // willDisappear. The controller's didSelectItem comes before the delegate's didSelect.
    EXPECT_EQ(take(), (Log{"shouldSelect:T2", "T2.viewDidLoad", "T2.viewWillAppear", "T0.viewWillDisappear",
                           "T0.viewDidDisappear", "T2.viewDidAppear", "didSelectItem:T2", "didSelect:T2"}));
    EXPECT_EQ(tab->selectedIndex(), 2);
    EXPECT_EQ(tab->tabBar()->selectedItem(), all[2]->tabBarItem());
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(all[2]->view()->window(), window.get());
    EXPECT_EQ(all[0]->view()->window(), nullptr);

    // The bounce: the model is back at identity; two effects wait for the renderer.
    EXPECT_TRUE(button->transform().isIdentity());
    std::vector<Effect> bounce;
    // Keeps only the transform effects on the tapped button.
    for (auto& e : window->effects())
        if (e.property == AnimatedProperty::transform && e.view.lock() == button) bounce.push_back(e);
    ASSERT_EQ(bounce.size(), 2u);
    EXPECT_EQ(std::get<Transform>(bounce[0].to), Transform::scale(0.9, 0.9));
    EXPECT_DOUBLE_EQ(bounce[0].dampingRatio, 0.5);
    // The second animation's start is 0.3 × 0.3 s = 0.09 s after the first.
    EXPECT_DOUBLE_EQ(bounce[1].startTime - bounce[0].startTime, 0.09);
    EXPECT_TRUE(std::get<Transform>(bounce[1].to).isIdentity());

    // The selected tab again: no appearance calls, still the item callbacks.
    window->tap(button);
    EXPECT_EQ(take(), (Log{"shouldSelect:T2", "didSelectItem:T2", "didSelect:T2"}));

    // A refusing delegate keeps the tab.
    delegate->allow = false;
    window->tap(tab->tabBar()->buttons()[1]);
    // A refused switch stops after shouldSelect.
    EXPECT_EQ(take(), (Log{"shouldSelect:T1"}));
    EXPECT_EQ(tab->selectedIndex(), 2);
}

// Cross-dissolves from the shown tab's view to the new one before agreeing,
// as the application's tab bar does.
class DissolvingDelegate : public Object, public TabBarControllerDelegate {
public:
    // Counts the cross-dissolves started, so a test can check that reselecting adds none.
    int transitions = 0;
    // Refuses when no tab view is shown yet. Calling vc.view() loads the next tab's view, which is
    // why T1.viewDidLoad comes first in the log.
    bool tabBarControllerShouldSelect(TabBarController& tab, ViewController& vc) override {
        auto current = tab.selectedViewController();
        if (!current || !current->viewIfLoaded()) return false;
        auto& next = vc.view();
        // Reselecting the shown tab compares equal here, so no dissolve starts.
        if (next != current->viewIfLoaded()) {
            ++transitions;
            View::transition(current->viewIfLoaded(), next, 0.3, AnimationOption::transitionCrossDissolve);
        }
        return true;
    }
};

TEST_F(TabBarTest, ACrossDissolveInShouldSelectKeepsTheSwitchOrderly) {
    auto tab = std::make_shared<TabBarController>();
    auto delegate = std::make_shared<DissolvingDelegate>();
    tab->setDelegate(delegate);
    auto all = tabs(3);
    // The third tab is a navigation controller whose root is all[2].
    auto nav = std::make_shared<NavigationController>(all[2]);
    nav->setTitle("N");
    tab->setViewControllers({all[0], all[1], nav});
    show(tab);
    take();
    window->tap(tab->tabBar()->buttons()[1]);
    EXPECT_EQ(delegate->transitions, 1);
    // This delegate logs nothing, so only appearance calls are listed.
    EXPECT_EQ(take(), (Log{"T1.viewDidLoad", "T1.viewWillAppear", "T0.viewWillDisappear", "T0.viewDidDisappear",
                           "T1.viewDidAppear"}));
    // One view per tab in the container, the new one under the bar.
    auto& kids = tab->view()->subviews();
    // The dissolve and the tab switch both place the new view, yet it must appear only once, with
    // the tab bar still on top.
    EXPECT_EQ(std::count(kids.begin(), kids.end(), all[1]->view()), 1);
    EXPECT_EQ(all[0]->view()->window(), nullptr);
    EXPECT_EQ(kids.back(), tab->tabBar());
    EXPECT_EQ(all[1]->view()->frame(), tab->contentFrame());
    bool dissolved = false;
    // Looks for a transition effect whose outgoing view is T0's.
    for (auto& e : window->effects())
        if (e.kind == EffectKind::transition && e.outgoing == all[0]->view()) dissolved = true;
    EXPECT_TRUE(dissolved);
    // The same tab again: no transition.
    window->tap(tab->tabBar()->buttons()[1]);
    EXPECT_EQ(delegate->transitions, 1);
    // The visible screen resolves through the tab and its navigation stack.
    EXPECT_EQ(window->visibleViewController(), all[1]);
    window->tap(tab->tabBar()->buttons()[2]);
    EXPECT_EQ(window->visibleViewController(), all[2]);
    auto pushed = std::make_shared<ViewController>();
    nav->pushViewController(pushed, false);
    EXPECT_EQ(window->visibleViewController(), pushed);
    // The pushed controller finds the tab bar controller through the navigation controller.
    EXPECT_EQ(pushed->tabBarController(), tab);
}

TEST_F(TabBarTest, ForcedRightToLeftPutsTheFirstTabAtTheRightEnd) {
    auto tab = std::make_shared<TabBarController>();
    tab->setViewControllers(tabs(5));
    show(tab);
    auto& bar = tab->tabBar();
    // Left to right, the first button lies left of the last.
    EXPECT_LT(bar->buttons()[0]->frame().x(), bar->buttons()[4]->frame().x());
    bar->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    window->layoutIfNeeded();
    // Under forced right-to-left, button 0 ends at the bar's right edge and button 4 starts at x
    // 0.
    EXPECT_DOUBLE_EQ(bar->buttons()[0]->frame().maxX(), bar->bounds().width());
    EXPECT_DOUBLE_EQ(bar->buttons()[4]->frame().x(), 0);
    // Taps follow the frames.
    window->tap(Point{bar->bounds().width() - 10, bar->frame().y() + 20});
    EXPECT_EQ(tab->selectedIndex(), 0);
    window->tap(Point{10, bar->frame().y() + 20});
    EXPECT_EQ(tab->selectedIndex(), 4);
}

TEST_F(TabBarTest, TheAppearanceProxyStylesItemsWithoutTheirOwnAttributes) {
    // Sets the proxy's normal-state title attributes, which every item without its own attributes
    // falls back to.
    TabBarItem::appearance().setTitleTextAttributes({Font::named("Questv1-Bold", 12), Color::lightGray()},
                                                    ControlStates::normal);
    TabBarItem item("Live", Image::systemNamed("tv"));
    auto normal = item.effectiveTitleTextAttributes(ControlStates::normal);
    EXPECT_EQ(normal.font, Font::named("Questv1-Bold", 12));
    EXPECT_EQ(normal.foregroundColor, Color::lightGray());
    // Selected: the font carries over, the colour stays the bar's.
    auto selected = item.effectiveTitleTextAttributes(ControlStates::selected);
    EXPECT_EQ(selected.font, Font::named("Questv1-Bold", 12));
    // Only the font carries over to the selected state; the colour is left unset, so the bar
    // supplies it.
    EXPECT_FALSE(selected.foregroundColor.has_value());
    // An item's own attributes win.
    item.setTitleTextAttributes({std::nullopt, Color::red()}, ControlStates::normal);
    EXPECT_EQ(item.effectiveTitleTextAttributes(ControlStates::normal).foregroundColor, Color::red());
    EXPECT_EQ(item.effectiveTitleTextAttributes(ControlStates::normal).font, Font::named("Questv1-Bold", 12));
}

TEST_F(TabBarTest, RetitledItemsShowInTheBar) {
    auto tab = std::make_shared<TabBarController>();
    auto all = tabs(2);
    tab->setViewControllers(all);
    show(tab);
    // Retitling an item after the bar is shown updates its button's text, so the button can be
    // found by it.
    tab->tabBar()->items()[1]->setTitle("افلام");
    EXPECT_EQ(findViewByText(window, "افلام"), tab->tabBar()->buttons()[1]);
    EXPECT_TRUE(window->tap(findViewByText(window, "افلام")));
    EXPECT_EQ(tab->selectedViewController(), all[1]);
}

}  // namespace
}  // namespace zv::ui::testing

namespace zv::ui::testing {
namespace {

// Content under the translucent bar: a tab's scroll view reaches its end
// above the bar, and the home-indicator strip under the bar's buttons is
// theirs.
class ContentUnderTheBarTest : public ViewModelTest {
protected:
    // Titles are set before the tabs are installed, and the advance lets the first appearance
    // settle.
    void SetUp() override {
        ViewModelTest::SetUp();
        first->tabBarItem()->setTitle("first");
        second->tabBarItem()->setTitle("second");
        tabs->setViewControllers({first, second});
        show(tabs);
        advance(1);
    }
    // Member initializers run when the fixture is constructed, before SetUp uses them.
    std::shared_ptr<ViewController> first = std::make_shared<ViewController>();
    std::shared_ptr<ViewController> second = std::make_shared<ViewController>();
    std::shared_ptr<TabBarController> tabs = std::make_shared<TabBarController>();
};

TEST_F(ContentUnderTheBarTest, TheEndOfScrolledContentIsReachedAboveTheBar) {
    // The y where the bar begins: screen height minus the bar's height minus the bottom safe area.
    const double barTop = Screen::kSize.height - TabBar::kBarHeight - Screen::kSafeArea.bottom;

    struct Case {
        const char* what;
        Size content;
        double wantBottom;  // the adjusted bottom inset
    };
    // A scroll view over the whole screen, as the tabs' screens lay out.
    const Case cases[] = {
        {"taller than the screen", {390, 2000}, Screen::kSize.height - barTop},
        {"fits, but its end is under the bar", {390, 800}, Screen::kSize.height - barTop},
        {"a strip that scrolls sideways only", {1200, 100}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own full-size scroller, removed at the end of the case.
        auto scroller = std::make_shared<ScrollView>(first->view()->bounds());
        scroller->setContentSize(c.content);
        first->view()->addSubview(scroller);
        EXPECT_DOUBLE_EQ(scroller->adjustedContentInset().bottom, c.wantBottom);
        if (c.wantBottom > 0) {
            // Three 500-point upward drags are enough to reach the end of either tall content
            // size.
            window->drag({195, 600}, {195, 100}, 5);
            window->drag({195, 600}, {195, 100}, 5);
            window->drag({195, 600}, {195, 100}, 5);
            // The content's last point sits on the bar's top edge.
            EXPECT_DOUBLE_EQ(c.content.height - scroller->contentOffset().y, barTop);
        }
        scroller->removeFromSuperview();
    }

    // Without a tab bar only the home-indicator strip is kept clear.
    auto plain = std::make_shared<ViewController>();
    // Replacing the root removes the tab bar from the window.
    window->setRootViewController(plain);
    auto scroller = std::make_shared<ScrollView>(plain->view()->bounds());
    scroller->setContentSize({390, 2000});
    plain->view()->addSubview(scroller);
    EXPECT_DOUBLE_EQ(scroller->adjustedContentInset().bottom, Screen::kSafeArea.bottom);
}

TEST_F(ContentUnderTheBarTest, ATouchInTheStripUnderTheButtonsSelectsTheTabAbove) {
    // Under the second button, in the home-indicator strip.
    window->tap(Point{300, Screen::kSize.height - 10});
    advance(1);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    // 20 points above the bottom edge, under the first button.
    window->tap(Point{100, Screen::kSize.height - 20});
    advance(1);
    EXPECT_EQ(tabs->selectedIndex(), 0);
}

}  // namespace
}  // namespace zv::ui::testing
