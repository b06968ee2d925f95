// The application's own storyboard and nibs under resources/: every scene,
// prototype and nib builds with every declared outlet and action
// connected (a missing outlet fails here, not at run time), and the
// scenes the application starts with are laid out as intended.
//
// Views of the application's classes are built with loadView() only, so
// no controller code (requests, timers) runs here.
#include <gtest/gtest.h>

#include <iostream>

#include "platform/runloop/runloop.h"
#include "platform/uikit/storyboard.h"
#include "platform/uikit/uikit.h"
#include "tests/storyboard/standin.h"

#if defined(ZV_WITH_APP_CLASSES) && __has_include("app/application_main.h")
#include "app/application_main.h"
#include "tests/support/platform_reset.h"
#define ZV_HAVE_APP_CLASSES 1
#endif

namespace zv::ui::sbtest {
namespace {

const std::string kStoryboard = std::string(ZV_RESOURCES_SOURCE) + "/Main.storyboard.json";

// Stand-ins for application classes not written yet, named as the
// application will name them. Each is registered only when the application
// has not registered the real one.
class OneItemCellStandin : public CollectionViewCell {
public:
    OneItemCellStandin() {
        outlet("portrait", portrait);
        outlet("name", name);
    }
    const char* className() const override { return "OneItemCell"; }
    std::weak_ptr<ImageView> portrait;
    std::weak_ptr<Label> name;
};

std::vector<std::string>& standins() {
    static std::vector<std::string> names;
    return names;
}

template <class Base>
void standIn(const std::string& name) {
    if (ClassRegistry::shared().contains(name)) return;
    ClassRegistry::shared().add(name, [name] { return std::make_shared<Standin<Base>>(name); });
    standins().push_back(name);
}

class ApplicationClasses : public ::testing::Environment {
public:
    void SetUp() override {
#ifdef ZV_HAVE_APP_CLASSES
        zv::app::registerApplicationClasses();
#endif
        standIn<ViewController>("SplashViewController");
        standIn<TabBarController>("MyTabViewController");
        standIn<TableViewController>("LoginViewController");
        for (auto* name : {"LiveViewController", "VODMoviesViewController", "VODShowsViewController",
                           "OneViewController", "fakViewController", "TwoViewController", "LivViewController"})
            standIn<ViewController>(name);
        for (auto* name : {"InfoTableViewController", "SettingViewController", "SettingsViewController"})
            standIn<TableViewController>(name);
        if (!ClassRegistry::shared().contains("OneItemCell")) {
            ClassRegistry::shared().add("OneItemCell", [] { return std::make_shared<OneItemCellStandin>(); });
            standins().push_back("OneItemCell");
        }
        if (!standins().empty()) {
            std::cerr << "[ stand-ins ] classes the application does not register yet:";
            for (auto& n : standins()) std::cerr << " " << n;
            std::cerr << "\n";
        }
    }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ApplicationClasses);

class MainStoryboardTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::resetPlatform(); }
    void TearDown() override { test_support::resetPlatform(); }

    Storyboard board = Storyboard::load(kStoryboard);
};

TEST(MainStoryboardCheck, EverySceneNibAndImageIsComplete) {
    auto problems = checkStoryboard(kStoryboard);
    std::string all;
    for (auto& p : problems) all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:" << all;
}

TEST_F(MainStoryboardTest, TheSplashIsTheInitialSceneWithItsLogoAndSpinner) {
    auto splash = board.instantiateInitialViewController();
    ASSERT_TRUE(splash);
    EXPECT_STREQ(splash->className(), "SplashViewController");
    splash->loadView();
    auto root = splash->viewIfLoaded();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->frame(), Screen::bounds());
    EXPECT_EQ(root->backgroundColor(), Color::hex(0x0E0E12));

    std::shared_ptr<Label> logo;
    std::shared_ptr<ActivityIndicatorView> spinner;
    forEachView(root, [&](const std::shared_ptr<View>& v) {
        if (v->accessibilityIdentifier() == "splash.logo") logo = std::dynamic_pointer_cast<Label>(v);
        if (v->accessibilityIdentifier() == "splash.spinner")
            spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(v);
        return true;
    });
    ASSERT_TRUE(logo);
    ASSERT_TRUE(spinner);
    EXPECT_EQ(logo->text(), "Zorivel");
    EXPECT_EQ(logo->font().weight, FontWeight::bold);
    EXPECT_GE(logo->font().size, 34);
    EXPECT_EQ(logo->textAlignment(), TextAlignment::center);
    EXPECT_EQ(logo->frame().midX(), Screen::kSize.width / 2);
    EXPECT_NEAR(logo->frame().midY(), Screen::kSize.height / 2, 60);
    EXPECT_EQ(spinner->frame().midX(), Screen::kSize.width / 2);
    EXPECT_GT(spinner->frame().minY(), logo->frame().maxY()) << "the spinner sits below the logo";
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
}

TEST_F(MainStoryboardTest, SplashAndSignInSeguesPresentFullScreenFrontEnds) {
    struct Expect {
        const char* scene;
        const char* segue;
        const char* destinationClass;
    };
    for (auto e : {Expect{"splash", "menu", "MyTabViewController"}, Expect{"splash", "login", "LoginViewController"},
                   Expect{"signin", "login", "MyTabViewController"}}) {
        SCOPED_TRACE(std::string(e.scene) + " -> " + e.segue);
        auto vc = board.instantiateViewController(e.scene);
        const SegueDescriptor* d = vc->segues().find(e.segue);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->kind, SegueKind::presentModally);
        EXPECT_EQ(d->style, ModalPresentationStyle::fullScreen);
        auto first = d->destination();
        auto second = d->destination();
        ASSERT_TRUE(first);
        EXPECT_STREQ(first->className(), e.destinationClass);
        EXPECT_NE(first, second) << "every performance arrives at a new instance";
        EXPECT_FALSE(first->isViewLoaded());
    }
}

TEST_F(MainStoryboardTest, TheTabBarHoldsTenScenesInTheOrderTheFrontEndsExpect) {
    auto tabs = std::dynamic_pointer_cast<TabBarController>(board.instantiateViewController("tabs"));
    ASSERT_TRUE(tabs);
    EXPECT_STREQ(tabs->className(), "MyTabViewController");
    struct Tab {
        const char* screenClass;
        bool inNavigation;
        const char* title;
        const char* symbol;
    };
    const Tab expected[] = {
        {"LiveViewController", false, "Live", "tv"},
        {"VODMoviesViewController", true, "Movies", "film"},
        {"VODShowsViewController", true, "Series", "play.rectangle"},
        {"InfoTableViewController", false, "Account", "person"},
        {"SettingViewController", false, "Settings", "gearshape"},
        {"OneViewController", true, "الرئيسية", "house"},
        {"fakViewController", true, "المفضلة", "heart"},
        {"TwoViewController", true, "بحث", "magnifyingglass"},
        {"LivViewController", false, "البث المباشر", "tv"},
        {"SettingsViewController", false, "تواصل معنا", "envelope"},
    };
    ASSERT_EQ(tabs->viewControllers().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("tab " + std::to_string(i));
        auto vc = tabs->viewControllers()[i];
        std::shared_ptr<ViewController> screen = vc;
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
            EXPECT_TRUE(expected[i].inNavigation);
            ASSERT_EQ(nav->viewControllers().size(), 1u);
            EXPECT_TRUE(nav->isNavigationBarHidden());
            screen = nav->viewControllers()[0];
        } else {
            EXPECT_FALSE(expected[i].inNavigation);
        }
        EXPECT_STREQ(screen->className(), expected[i].screenClass);
        EXPECT_EQ(vc->tabBarItem()->title(), expected[i].title);
        EXPECT_EQ(vc->tabBarItem()->image().systemName(), expected[i].symbol);
        EXPECT_EQ(vc->tabBarItem()->tag(), static_cast<int>(i));
    }
}

TEST_F(MainStoryboardTest, TheSeriesTileNibDequeuesWithItsOutlets) {
    auto nib = Nib::named("OneItemCell");
    ASSERT_TRUE(nib);
    class Source : public Object, public CollectionViewDataSource {
    public:
        int numberOfItemsInSection(CollectionView&, int) override { return 2; }
        std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, const IndexPath& ip) override {
            return cv.dequeueReusableCell("oneitem", ip);
        }
    };
    auto source = std::make_shared<Source>();
    auto grid = std::make_shared<CollectionView>(Rect{0, 0, 390, 600});
    grid->registerNib(nib, "oneitem");
    grid->setDataSource(source);
    grid->layoutIfNeeded();
    auto cells = grid->visibleCells();
    ASSERT_EQ(cells.size(), 2u);
    for (auto& cell : cells) {
        EXPECT_STREQ(cell->className(), "OneItemCell");
        EXPECT_TRUE(cell->isOutletConnected("portrait"));
        EXPECT_TRUE(cell->isOutletConnected("name"));
    }
}

TEST_F(MainStoryboardTest, TheBundledBackgroundDecodes) {
    Image bg = Image::named("bg.png");
    ASSERT_TRUE(bg.pixels());
    EXPECT_EQ(bg.size(), (Size{390, 844}));
}

}  // namespace
}  // namespace zv::ui::sbtest
