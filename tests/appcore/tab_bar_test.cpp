// The tab bar on its own: the tab set chosen once per instance, the bounce of
// the tapped item and the cross-dissolve between tabs, driven through taps.
#include "app/my_tab_view_controller.h"
#include "tests/appcore/support.h"

namespace zv::appcore_test {
namespace {

using app::MyTabViewController;

// A bare window with the application reset before and after each test, without a service or a
// launch, so the tab controller comes straight from the main storyboard.
class TabBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetApplication();
        window = std::make_shared<ui::Window>();
    }
    void TearDown() override {
        window.reset();
        resetApplication();
    }
    // Both flags are set before the controller is made from the storyboard, and the first test
    // shows the tab set is fixed by their values at that point. advance(1) lets main-queue work
    // from the first appearance run before the test looks.
    std::shared_ptr<MyTabViewController> showTabs(bool back, bool english) {
        app::server_ctrl().back = back;
        app::isEnglish() = english;
        auto tabs = std::dynamic_pointer_cast<MyTabViewController>(mainStoryboard().instantiateViewController("tabs"));
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        MainQueue::main().advance(1);
        return tabs;
    }
    // Filters the window's recorded effects by kind; the tests call clearEffects first so only the
    // tap's own effects are counted.
    std::vector<ui::Effect> effectsOf(ui::EffectKind kind) const {
        std::vector<ui::Effect> out;
        for (const auto& e : window->effects())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    std::shared_ptr<ui::TabBarButton> button(MyTabViewController& tabs, int index) {
        return tabs.tabBar()->buttons().at(index);
    }

    std::shared_ptr<ui::Window> window;
};

// The first appearance, with back and English both false, fixes five controllers. Flipping both
// flags before a second appearance changes neither the controllers, the Arabic titles, the layout
// direction nor the shared tab item title attributes.
TEST_F(TabBarTest, TheTabSetIsChosenOnceAndSurvivesLaterAppearances) {
    auto tabs = showTabs(false, false);
    auto chosen = tabs->viewControllers();
    ASSERT_EQ(chosen.size(), 5u);
    std::vector<std::string> arabic(std::begin(MyTabViewController::kArabicTitles),
                                    std::end(MyTabViewController::kArabicTitles));

    // A full-screen modal and back: a second viewWillAppear.
    app::server_ctrl().back = true;
    app::isEnglish() = true;
    auto modal = std::make_shared<ui::ViewController>();
    modal->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    // An unanimated full-screen present and dismiss gives the tabs a second appearance; advance(1)
    // lets the dismissal finish so the state reads appeared again.
    tabs->present(modal, false);
    tabs->dismiss(false);
    MainQueue::main().advance(1);
    EXPECT_EQ(tabs->appearanceState(), ui::AppearanceState::appeared);

    EXPECT_EQ(tabs->viewControllers(), chosen);
    std::vector<std::string> titles;
    for (const auto& item : tabs->tabBar()->items()) titles.push_back(item->title());
    EXPECT_EQ(titles, arabic);
    EXPECT_EQ(tabs->tabBar()->semanticContentAttribute(), ui::SemanticContentAttribute::unspecified);
    EXPECT_FALSE(ui::TabBarItem::appearance().titleTextAttributes(ui::ControlStates::normal));
}

TEST_F(TabBarTest, TappingAnotherTabBouncesItsItemAndCrossDissolves) {
    auto tabs = showTabs(true, true);
    auto from = tabs->selectedViewController()->view();
    window->clearEffects();
    double start = MainQueue::main().now();

    // Tapping button 2 selects index 2 and records one 0.3 s transition from the old selected view
    // to the new one.
    ASSERT_TRUE(window->tap(button(*tabs, 2)));
    EXPECT_EQ(tabs->selectedIndex(), 2);
    auto to = tabs->selectedViewController()->view();

    auto transitions = effectsOf(ui::EffectKind::transition);
    ASSERT_EQ(transitions.size(), 1u);
    EXPECT_DOUBLE_EQ(transitions[0].duration, 0.3);
    EXPECT_EQ(transitions[0].options, 0x500000u);
    EXPECT_EQ(transitions[0].view.lock(), to);
    EXPECT_EQ(transitions[0].outgoing, from);

    // The bounce: down to 0.9 over 0.3 s with a 0.5 spring, back from 30 % of it.
    auto itemView = tabs->tabBar()->items()[2]->view();
    ASSERT_TRUE(itemView);
    std::vector<ui::Effect> bounce;
    for (const auto& e : effectsOf(ui::EffectKind::property))
        if (e.view.lock() == itemView && e.property == ui::AnimatedProperty::transform) bounce.push_back(e);
    ASSERT_EQ(bounce.size(), 2u);
    EXPECT_EQ(std::get<ui::Transform>(bounce[0].to), ui::Transform::scale(0.9, 0.9));
    EXPECT_DOUBLE_EQ(bounce[0].startTime, start);
    EXPECT_DOUBLE_EQ(bounce[0].duration, 0.3);
    EXPECT_DOUBLE_EQ(bounce[0].dampingRatio, 0.5);
    EXPECT_EQ(std::get<ui::Transform>(bounce[1].to), ui::Transform::identity());
    // The return starts at 30 % of the 0.3 s bounce, start + 0.09, and lasts the remaining 0.3 -
    // 0.09 = 0.21 s.
    EXPECT_DOUBLE_EQ(bounce[1].startTime, start + 0.09);
    EXPECT_DOUBLE_EQ(bounce[1].duration, 0.21);
    // No time was advanced, yet the view already reads the last animation's target, identity.
    EXPECT_TRUE(itemView->transform().isIdentity());
}

// Tapping the already selected tab records the two bounce effects but no transition, and the
// controller still allows selecting its current controller.
TEST_F(TabBarTest, TappingTheSelectedTabBouncesWithoutATransition) {
    auto tabs = showTabs(true, true);
    window->clearEffects();
    ASSERT_TRUE(window->tap(button(*tabs, 0)));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_TRUE(effectsOf(ui::EffectKind::transition).empty());
    EXPECT_EQ(effectsOf(ui::EffectKind::property).size(), 2u);
    EXPECT_TRUE(tabs->tabBarControllerShouldSelect(*tabs, *tabs->selectedViewController()));
}

// shouldSelect answers false whenever no selected view is loaded, whether the controller was never
// shown or has no controllers, and asking does not load the tab's view.
TEST_F(TabBarTest, NoSelectedViewRefusesTheChange) {
    // Never shown: no controller's view is loaded.
    auto unshown = std::make_shared<MyTabViewController>();
    auto tab = std::make_shared<ui::ViewController>();
    unshown->setViewControllers({tab, std::make_shared<ui::ViewController>()});
    EXPECT_FALSE(unshown->tabBarControllerShouldSelect(*unshown, *tab));
    // No controllers at all.
    auto empty = std::make_shared<MyTabViewController>();
    EXPECT_FALSE(empty->tabBarControllerShouldSelect(*empty, *tab));
    EXPECT_FALSE(tab->isViewLoaded());
}

// An item that is not in the bar has no view, so selecting it records no effect of any kind.
TEST_F(TabBarTest, AnItemWithoutAViewIsNotBounced) {
    auto tabs = showTabs(true, true);
    window->clearEffects();
    auto loose = std::make_shared<ui::TabBarItem>("loose", ui::Image{});
    tabs->tabBarDidSelectItem(*tabs->tabBar(), *loose);
    EXPECT_TRUE(window->effects().empty());
}

}  // namespace
}  // namespace zv::appcore_test
