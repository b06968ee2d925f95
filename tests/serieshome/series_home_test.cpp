// The series home as the user meets it: the storyboard scene inside a
// navigation controller in a window, app-wide state set up here, touches
// through the window's input path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/application_main.h"
#include "appstate/state.h"
#include "platform/cast/cast.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/runloop.h"
#include "platform/sdks/store_review.h"
#include "platform/uikit/storyboard.h"
#include "series/screens.h"
#include "ui/helpers.h"
#include "tests/appcore/support.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

const ui::Storyboard& storyboard() {
    static const ui::Storyboard board = [] {
        registerApplicationClasses();
        return ui::Storyboard::main();
    }();
    return board;
}

lt_ser series(std::int64_t id, std::string_view title, std::int64_t ctg) {
    // No poster address: the loader ignores it, so no request leaves here.
    return lt_ser{id, title, "", ctg};
}

std::vector<ctgry> catalogue() {
    return {
        ctgry{0, "الكل",
              std::vector<lt_ser>{series(1, "الأول", 1), series(2, "الثاني", 1), series(3, "الثالث", 2),
                                  series(4, "الرابع", 2), series(5, "الخامس", 1)}},
        ctgry{1, "دراما", std::vector<lt_ser>{series(3, "الثالث", 2), series(4, "الرابع", 2)}},
        ctgry{2, "كوميديا", std::vector<lt_ser>{}},
        ctgry{3, "تاريخي", std::vector<lt_ser>{series(5, "الخامس", 1)}},
    };
}

// A screen that receives the series it shows, as the series page does.
class PageStandin : public ui::ViewController, public SeriesPageInput {
public:
    ZV_CLASS(PageStandin)
};

class LockingDelegate : public ui::ApplicationDelegate, public OrientationLocking {};

class SeriesHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zv-serieshome-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        test_support::resetApplication({.dataDirectory = dir.string()});

        cast::CastContext::setSharedInstance(
            cast::CastOptions(cast::DiscoveryCriteria(cast::kDefaultMediaReceiverApplicationID)));
        all_categories() = catalogue();
    }

    void TearDown() override {
        window.reset();
        nav.reset();
        home.reset();
        test_support::resetApplication();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The screen as the tab bar shows it: in a navigation controller whose
    // bar is hidden, in a key window.
    void show() {
        home = storyboard().instantiateAs<OneViewController>("seriesHome");
        ASSERT_TRUE(home);
        nav = std::make_shared<ui::NavigationController>(home);
        nav->setNavigationBarHidden(true);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        settle();
        ASSERT_TRUE(home->isViewLoaded());
        strip = home->firstCV();
        grid = home->secondCV();
        ASSERT_TRUE(strip && grid);
    }

    // Lets transitions and queued layout finish.
    void settle() {
        test_support::settle();
        window->layoutIfNeeded();
    }

    std::shared_ptr<liveCategoryCollectionCell> stripCell(int row) {
        return std::dynamic_pointer_cast<liveCategoryCollectionCell>(strip->cellForItem({0, row}));
    }
    std::shared_ptr<OneItemCell> tile(int row) {
        return std::dynamic_pointer_cast<OneItemCell>(grid->cellForItem({0, row}));
    }
    void tapStrip(int row) {
        auto cell = stripCell(row);
        ASSERT_TRUE(cell) << "strip row " << row << " is not on screen";
        ASSERT_TRUE(window->tap(cell));
        settle();
    }
    void tapTile(int row) {
        auto cell = tile(row);
        ASSERT_TRUE(cell) << "grid row " << row << " is not on screen";
        ASSERT_TRUE(window->tap(cell));
        settle();
    }
    std::vector<std::string> gridTitles() {
        std::vector<std::string> titles;
        for (int i = 0; i < grid->numberOfItemsInSection(0); ++i) {
            auto t = tile(i);
            titles.push_back(t && t->name() ? t->name()->text() : "<not shown>");
        }
        return titles;
    }
    // Row -> selected? as drawn on each visible strip label.
    void expectSelectedRow(int selected) {
        for (int row = 0; row < strip->numberOfItemsInSection(0); ++row) {
            SCOPED_TRACE("strip row " + std::to_string(row));
            auto cell = stripCell(row);
            ASSERT_TRUE(cell);
            auto label = cell->nameLabel();
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), all_categories()[row].title);
            if (row == selected) {
                EXPECT_EQ(label->backgroundColor(), ui::Color::white());
                EXPECT_EQ(label->textColor(), ui::Color::black());
            } else {
                EXPECT_EQ(label->backgroundColor(), ui::Color::darkGray());
                EXPECT_EQ(label->textColor(), ui::Color::systemGray());
            }
            // The colours belong to the label only.
            EXPECT_EQ(cell->backgroundColor(), ui::Color::clear());
            EXPECT_EQ(cell->contentView()->backgroundColor(), ui::Color::clear());
        }
    }
    std::shared_ptr<ui::AlertController> shownAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window->topViewController());
    }

    fs::path dir;
    std::shared_ptr<OneViewController> home;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::CollectionView> strip;
    std::shared_ptr<ui::CollectionView> grid;
};

TEST_F(SeriesHomeTest, StartsOnTheAllSeriesCategoryWithTheFirstCategorySelected) {
    show();
    EXPECT_EQ(strip->tag(), 1);
    EXPECT_NE(grid->tag(), 1);
    EXPECT_EQ(strip->numberOfItemsInSection(0), 4);
    EXPECT_EQ(grid->numberOfItemsInSection(0), 5);
    EXPECT_EQ(home->this_cat, 0);
    EXPECT_EQ(home->showing_ser, *all_categories()[0].serieses);
    EXPECT_EQ(gridTitles(), (std::vector<std::string>{"الأول", "الثاني", "الثالث", "الرابع", "الخامس"}));
    expectSelectedRow(0);
    EXPECT_EQ(ui::FeedbackLog::shared().impactCount(), 0u);
}

TEST_F(SeriesHomeTest, ItemSizesFollowEachViewsOwnFrame) {
    show();
    struct Case {
        bool isStrip;
        ui::Size frame;
        ui::Size item;
    };
    const Case cases[] = {
        {false, {375, 500}, {184, 200}},
        {false, {390, 613}, {191.5, 245.2}},
        {false, {320, 250}, {156.5, 100}},
        {true, {390, 44}, {390 / 3.5, 44}},
        {true, {350, 60}, {100, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.isStrip ? "strip " : "grid ") + std::to_string(c.frame.width) + " x " +
                     std::to_string(c.frame.height));
        auto& cv = c.isStrip ? strip : grid;
        auto f = cv->frame();
        cv->setFrame({f.origin.x, f.origin.y, c.frame.width, c.frame.height});
        window->layoutIfNeeded();
        auto cell = cv->cellForItem({0, 0});
        ASSERT_TRUE(cell);
        EXPECT_NEAR(cell->frame().width(), c.item.width, 1e-9);
        EXPECT_NEAR(cell->frame().height(), c.item.height, 1e-9);
        if (!c.isStrip) {
            // Two columns: the second tile sits beside the first.
            auto second = cv->cellForItem({0, 1});
            ASSERT_TRUE(second);
            EXPECT_EQ(second->frame().minY(), cell->frame().minY());
        }
    }
}

TEST_F(SeriesHomeTest, TappingACategoryRedrawsTheStripAndReloadsTheGrid) {
    show();
    struct Step {
        int tap;
        std::vector<std::string> titles;
    };
    const Step steps[] = {
        {1, {"الثالث", "الرابع"}},
        {1, {"الثالث", "الرابع"}},  // the selected one again: the same steps
        {2, {}},                      // an empty category: an empty grid
        {3, {"الخامس"}},
        {0, {"الأول", "الثاني", "الثالث", "الرابع", "الخامس"}},
    };
    std::size_t impacts = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE("tap on category " + std::to_string(s.tap));
        window->clearEffects();
        tapStrip(s.tap);
        EXPECT_EQ(home->this_cat, s.tap);
        EXPECT_EQ(grid->numberOfItemsInSection(0), static_cast<int>(s.titles.size()));
        EXPECT_EQ(gridTitles(), s.titles);
        expectSelectedRow(s.tap);

        // One light impact per tap.
        ++impacts;
        ASSERT_EQ(ui::FeedbackLog::shared().impactCount(), impacts);
        EXPECT_EQ(ui::FeedbackLog::shared().events().back().style,
                  static_cast<int>(ui::ImpactFeedbackGenerator::Style::light));

        // The reload is a 0.3 s cross-dissolve of the screen's view.
        int transitions = 0;
        for (const auto& e : window->effects()) {
            if (e.kind != ui::EffectKind::transition) continue;
            ++transitions;
            EXPECT_EQ(e.view.lock(), home->view());
            EXPECT_DOUBLE_EQ(e.duration, 0.3);
            EXPECT_EQ(e.options & ui::AnimationOption::transitionMask, ui::AnimationOption::transitionCrossDissolve);
        }
        EXPECT_EQ(transitions, 1);
    }
}

TEST_F(SeriesHomeTest, TheRatingPromptNeedsAllThreeConditionsAndIsStoredAsAsked) {
    struct Case {
        const char* name;
        std::optional<bool> rated;  // none: the key is absent
        std::int64_t runs;
        bool storeReview;
        bool prompts;
    };
    const Case cases[] = {
        {"first launch", std::nullopt, 0, true, false},
        {"second launch", std::nullopt, 1, true, false},
        {"third launch", std::nullopt, 2, true, true},
        {"later launch, stored false", false, 7, true, true},
        {"already asked", true, 7, true, false},
        {"store review off", std::nullopt, 5, false, false},
        {"store review off, stored false", false, 5, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.rated) UserDefaults::standard().set(kRatedKey, *c.rated);
        run_count() = c.runs;
        server_ctrl().store_rev = c.storeReview;
        show();

        auto alert = shownAlert();
        EXPECT_EQ(static_cast<bool>(alert), c.prompts);
        // What was stored, read back from the file as the next launch reads it.
        UserDefaults reread;
        reread.open(UserDefaults::standard().path());
        if (c.prompts) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->preferredStyle(), ui::AlertController::Style::alert);
            ASSERT_TRUE(alert->titleLabel());
            EXPECT_EQ(alert->titleLabel()->text(), "هل اعجبك التطبيق ؟");
            EXPECT_EQ(alert->message(), "");
            ASSERT_EQ(alert->actions().size(), 2u);
            EXPECT_EQ(alert->actions()[0]->title(), "لا");
            EXPECT_EQ(alert->actions()[0]->style(), ui::AlertAction::Style::standard);
            EXPECT_EQ(alert->actions()[1]->title(), "نعم 💛");
            EXPECT_EQ(alert->actions()[1]->style(), ui::AlertAction::Style::cancel);
            EXPECT_EQ(reread.boolForKey(kRatedKey), std::optional<bool>(true));
        } else {
            EXPECT_EQ(reread.boolForKey(kRatedKey), c.rated);
        }
        EXPECT_EQ(sdks::StoreReview::requestCount(), 0) << "nothing asked before the user answers";
    }
}

TEST_F(SeriesHomeTest, OnTheThirdLaunchThePromptShowsOnceTheHomeArrivesInThePresentedTabBar) {
    // As the program reaches it: the splash presents the tab bar, whose
    // first tab's view loads (and asks for the prompt) before it is on screen.
    run_count() = 2;
    server_ctrl().store_rev = true;
    home = storyboard().instantiateAs<OneViewController>("seriesHome");
    ASSERT_TRUE(home);
    nav = std::make_shared<ui::NavigationController>(home);
    nav->setNavigationBarHidden(true);
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({nav});
    tabs->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    auto splash = std::make_shared<ui::ViewController>();
    window = std::make_shared<ui::Window>();
    window->setRootViewController(splash);
    window->makeKeyAndVisible();
    splash->present(tabs, true);
    settle();
    ASSERT_TRUE(home->isViewLoaded());

    auto alert = shownAlert();
    ASSERT_TRUE(alert) << "the prompt is on screen";
    ASSERT_TRUE(alert->titleLabel());
    EXPECT_EQ(alert->titleLabel()->text(), "هل اعجبك التطبيق ؟");
    EXPECT_EQ(UserDefaults::standard().boolForKey(kRatedKey), std::optional<bool>(true));
    ASSERT_TRUE(window->tap(alert->actions()[0]->button()));
    settle();
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(window->topViewController(), tabs) << "shown once";
}

TEST_F(SeriesHomeTest, OnlyTheYesAnswerAsksForTheRatingSheet) {
    struct Case {
        const char* answer;
        int requests;
    };
    for (const auto& c : {Case{"لا", 0}, Case{"نعم 💛", 1}}) {
        SCOPED_TRACE(c.answer);
        TearDown();
        SetUp();
        run_count() = 2;
        server_ctrl().store_rev = true;
        show();
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        std::shared_ptr<ui::Button> button;
        for (auto& a : alert->actions())
            if (a->title() == c.answer) button = a->button();
        ASSERT_TRUE(button);
        ASSERT_TRUE(window->tap(button));
        settle();
        EXPECT_FALSE(shownAlert()) << "the alert went away";
        EXPECT_EQ(sdks::StoreReview::requestCount(), c.requests);
        EXPECT_EQ(UserDefaults::standard().boolForKey(kRatedKey), std::optional<bool>(true));
    }
}

TEST_F(SeriesHomeTest, TheCastButtonFollowsTheCastStateNotification) {
    show();
    auto button = home->cast_button();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isHidden()) << "as the storyboard left it until the first notification";

    auto* context = cast::CastContext::sharedInstance();
    struct Step {
        cast::CastState state;
        bool hidden;
    };
    const Step steps[] = {
        {cast::CastStateNotConnected, false}, {cast::CastStateNoDevicesAvailable, true},
        {cast::CastStateConnecting, false},   {cast::CastStateConnected, false},
        {cast::CastStateNoDevicesAvailable, true}, {cast::CastStateConnected, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE("state " + std::to_string(s.state));
        context->setCastStateForTesting(s.state);
        EXPECT_EQ(button->isHidden(), s.hidden);
    }

    // The screen listens to the shared context only.
    int other = 0;
    context->setCastStateForTesting(cast::CastStateNoDevicesAvailable);
    ASSERT_TRUE(button->isHidden());
    NotificationCenter::defaultCenter().post(cast::kCastStateDidChangeNotification, &other,
                                             {{cast::kCastStateKey, 3}});
    EXPECT_TRUE(button->isHidden());

    // A screen that is gone is not called any more.
    std::weak_ptr<OneViewController> gone = home;
    window.reset();
    nav.reset();
    home.reset();
    strip.reset();
    grid.reset();
    ASSERT_TRUE(gone.expired());
    context->setCastStateForTesting(cast::CastStateConnected);
}

TEST_F(SeriesHomeTest, EveryAppearanceLocksPortrait) {
    auto delegate = std::make_shared<LockingDelegate>();
    ui::Application::shared().setDelegate(delegate);
    ui::Device::current().setOrientation(ui::DeviceOrientation::landscapeLeft);
    show();
    EXPECT_EQ(delegate->orientationLock, ui::InterfaceOrientationMask::portrait);
    EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::portrait);

    // Back from a pushed screen: it appears, and locks, again.
    delegate->orientationLock = ui::InterfaceOrientationMask::all;
    ui::Device::current().setOrientation(ui::DeviceOrientation::landscapeRight);
    nav->pushViewController(std::make_shared<PageStandin>(), false);
    settle();
    EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::landscapeRight)
        << "no lock while the screen is covered";
    nav->popViewController(false);
    settle();
    EXPECT_EQ(delegate->orientationLock, ui::InterfaceOrientationMask::portrait);
    EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::portrait);
}

TEST_F(SeriesHomeTest, ATappedSeriesOpensItsPageWithACopyOfIt) {
    show();
    std::vector<std::shared_ptr<PageStandin>> pages;
    home->segues().add("toto", ui::SegueDescriptor(ui::SegueKind::show, [&pages] {
                           auto page = std::make_shared<PageStandin>();
                           pages.push_back(page);
                           return page;
                       }));

    tapStrip(1);
    tapTile(1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(home->this_ser, 1);
    EXPECT_EQ(nav->topViewController(), pages[0]);
    const lt_ser expected = series(4, "الرابع", 2);
    EXPECT_EQ(pages[0]->this_ser, expected);
    EXPECT_EQ(ui::FeedbackLog::shared().impactCount(), 2u) << "the grid tap is felt too";

    // A copy: a new catalogue in place of the old one leaves the page's
    // series alone, its text included.
    all_categories() = {ctgry{0, "الكل", std::vector<lt_ser>{series(9, "آخر", 1)}}};
    home->showing_ser = *all_categories()[0].serieses;
    EXPECT_EQ(pages[0]->this_ser, expected);
}

}  // namespace
}  // namespace zv::app
