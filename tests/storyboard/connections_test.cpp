// What the storyboard wires between objects: actions reached through the
// window's input path, segues and their destinations, embeds, tab bar and
// navigation relationships.
#include "fixture.h"

namespace zv::ui::sbtest {
namespace {

class ConnectionsTest : public StoryboardTest {
protected:
    Storyboard board = Storyboard::load(fixture("basic.storyboard.json"));

    std::shared_ptr<ShowcaseController> showShowcase() {
        auto vc = board.instantiateAs<ShowcaseController>("showcase");
        show(vc);
        return vc;
    }
};

TEST_F(ConnectionsTest, TappingAButtonSendsItsActionWithTheButtonAsSender) {
    auto vc = showShowcase();
    auto heart = vc->heartButton.lock();
    ASSERT_TRUE(window->tap(heart));
    EXPECT_EQ(vc->hearts, 1);
    EXPECT_EQ(vc->heartSender, heart.get());
    // The background recogniser does not cancel touches, but a tap on an
    // enabled control belongs to the control.
    EXPECT_EQ(vc->backgroundTaps, 0);
}

TEST_F(ConnectionsTest, AGestureRecogniserDeclaredOnAViewSendsItsAction) {
    auto vc = showShowcase();
    window->tap(Point{300, 780});  // bare background, below the grid
    EXPECT_EQ(vc->backgroundTaps, 1);
    EXPECT_EQ(vc->hearts, 0);
}

TEST_F(ConnectionsTest, EachSeguePerformanceMakesANewDestinationPreparedBeforeItsViewLoads) {
    auto vc = showShowcase();
    int madeBefore = DetailController::made;
    std::vector<std::shared_ptr<ViewController>> shown;
    for (int round = 0; round < 2; ++round) {
        vc->performSegue("next", vc.get());
        advance(1);
        auto presented = vc->presentedViewController();
        ASSERT_TRUE(std::dynamic_pointer_cast<DetailController>(presented));
        EXPECT_EQ(presented->modalPresentationStyle(), ModalPresentationStyle::overFullScreen);
        EXPECT_TRUE(presented->isViewLoaded());
        shown.push_back(presented);
        vc->dismiss(false);
        advance(1);
    }
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_EQ(DetailController::made - madeBefore, 2);
    // The embed ran first, while the view loaded; then the two "next" segues.
    ASSERT_EQ(vc->prepared, (std::vector<std::string>{"", "next", "next"}));
    EXPECT_EQ(vc->destinationLoadedAtPrepare, (std::vector<bool>{false, false, false}));
}

TEST_F(ConnectionsTest, AButtonCanTriggerASegueThroughTheInputPath) {
    auto vc = showShowcase();
    auto next = std::dynamic_pointer_cast<Button>(vc->view()->subviews()[2]);
    ASSERT_TRUE(window->tap(next));
    advance(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailController>(vc->presentedViewController()));
    EXPECT_EQ(vc->prepared.back(), "next");
}

TEST_F(ConnectionsTest, EmbedPutsANewChildInsideTheContainerView) {
    auto vc = board.instantiateAs<ShowcaseController>("showcase");
    vc->loadViewIfNeeded();
    ASSERT_EQ(vc->children().size(), 1u);
    auto child = std::dynamic_pointer_cast<DetailController>(vc->children()[0]);
    ASSERT_TRUE(child);
    auto container = vc->view()->subviews()[6];
    EXPECT_EQ(container->accessibilityIdentifier(), "container")
        << "a container without its own identifier gets its id";
    EXPECT_EQ(child->view()->superview(), container);
    EXPECT_EQ(child->view()->frame(), container->bounds());
    EXPECT_EQ(child->caption.lock()->text(), "Detail");
    EXPECT_EQ(DetailController::loaded, 1);
}

TEST_F(ConnectionsTest, ShowPushesOntoTheNavigationStackOfTheRootScene) {
    auto nav = board.instantiateAs<NavigationController>("navHome");
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    auto root = nav->viewControllers()[0];
    EXPECT_STREQ(root->className(), "ViewController");
    show(nav);
    root->performSegue("open", nullptr);
    advance(1);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailController>(nav->topViewController()));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ConnectionsTest, TabRelationshipsMakeTheChildrenInOrderWithTheirItems) {
    auto tabs = board.instantiateAs<TabBarController>("tabs");
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 2u);
    auto first = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[0]);
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->viewControllers().at(0)->className(), "ViewController");
    EXPECT_TRUE(std::dynamic_pointer_cast<DetailController>(tabs->viewControllers()[1]));
    auto& one = first->tabBarItem();
    EXPECT_EQ(one->title(), "One");
    EXPECT_EQ(one->image().systemName(), "house");
    EXPECT_EQ(one->selectedImage().systemName(), "house.fill");
    auto& two = tabs->viewControllers()[1]->tabBarItem();
    EXPECT_EQ(two->title(), "Two");
    EXPECT_EQ(two->image().name(), "dot.png");
    EXPECT_TRUE(two->image().pixels());
    EXPECT_EQ(two->tag(), 2);
    EXPECT_FALSE(tabs->viewControllers()[1]->isViewLoaded()) << "children's views wait until shown";
    // A second instance has children of its own.
    auto again = board.instantiateAs<TabBarController>("tabs");
    EXPECT_NE(again->viewControllers()[1], tabs->viewControllers()[1]);
}

}  // namespace
}  // namespace zv::ui::sbtest
