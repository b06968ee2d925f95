// The shared view helpers: the portrait lock, Arabic-Indic digits, the edge
// swipe back, ending editing and loading remote images into image views.
#include "ui/helpers.h"

#include "tests/appcore/support.h"

namespace zv::appcore_test {
namespace {

// The shared image loader keeps its disk cache in one folder for the whole run.
class CacheFolder : public ::testing::Environment {
public:
    // Points the image loader's disk cache into a temporary folder once, before any test; the
    // environment object lives for the whole run, so the folder does too.
    void SetUp() override { ::setenv("XDG_CACHE_HOME", dir_.path().c_str(), 1); }

private:
    TempDir dir_;
};
// Registering at static initialisation makes gtest run SetUp before the first test; gtest takes
// ownership of the object.
[[maybe_unused]] const auto* const kCacheFolder = ::testing::AddGlobalTestEnvironment(new CacheFolder);

class HelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetApplication();
        window = std::make_shared<ui::Window>();
    }
    void TearDown() override {
        window.reset();
        resetApplication();
    }
    // Installs root as the window's root, makes it key and advances the clock by a second so
    // pending transitions run out before the test acts.
    void show(const std::shared_ptr<ui::ViewController>& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        MainQueue::main().advance(1);
    }
    std::shared_ptr<ui::Window> window;
};

TEST_F(HelpersTest, LockPortraitSetsTheDelegatesLockAndAlwaysTheDevice) {
    struct Case {
        const char* name;
        std::shared_ptr<ui::ApplicationDelegate> delegate;
        unsigned lockBefore;
    };
    auto appDelegate = std::make_shared<app::AppDelegate>();
    // Whatever lock the app delegate held, lockPortrait leaves 2 in it; with another delegate or
    // none, the app delegate's lock is left as it was and the application falls back to
    // allButUpsideDown.
    const Case cases[] = {
        {"app delegate, all orientations", appDelegate, 30},
        {"app delegate, already portrait", appDelegate, 2},
        {"app delegate, landscape", appDelegate, 24},
        {"another delegate", std::make_shared<ui::ApplicationDelegate>(), 0},
        {"no delegate", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& app = ui::Application::shared();
        app.setDelegate(c.delegate);
        appDelegate->orientationLock = c.lockBefore;
        // Starting in landscape makes the turn to portrait visible, and the write counter shows
        // exactly one orientation write per call, even when the lock was already portrait.
        ui::Device::current().setOrientation(ui::DeviceOrientation::landscapeLeft);
        int writes = ui::Device::current().orientationWrites();

        app::lockPortrait();

        EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::portrait);
        EXPECT_EQ(ui::Device::current().orientationWrites(), writes + 1);
        if (c.delegate == appDelegate) {
            EXPECT_EQ(appDelegate->orientationLock, 2u);
            EXPECT_EQ(app.supportedInterfaceOrientations(window.get()), 2u);
        } else {
            EXPECT_EQ(appDelegate->orientationLock, c.lockBefore);
            EXPECT_EQ(app.supportedInterfaceOrientations(window.get()),
                      ui::InterfaceOrientationMask::allButUpsideDown);
        }
    }
}

TEST(ArabicDigits, EveryWesternDigitAndNothingElse) {
    // Only the ten ASCII digits are replaced; digits of other scripts, letters, punctuation and
    // the empty string pass through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"45 دقيقة", "٤٥ دقيقة"},
        {"1090", "١٠٩٠"},
        {"0123456789", "٠١٢٣٤٥٦٧٨٩"},
        {"الحلقة 12 من 30", "الحلقة ١٢ من ٣٠"},
        {"", ""},
        {"بدون أرقام", "بدون أرقام"},
        {"٣ و ۴ و 5", "٣ و ۴ و ٥"},  // digits of other scripts stay as they are
        {"v2.0-b", "v٢.٠-b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(app::arabicDigits(in), out) << in;
}

class SwipeBackTest : public HelpersTest {
protected:
    void SetUp() override {
        HelpersTest::SetUp();
        root = std::make_shared<ui::ViewController>();
        nav = std::make_shared<ui::NavigationController>(root);
        show(nav);
        screen = std::make_shared<ui::ViewController>();
        nav->pushViewController(screen, false);
        // The pushed screen gives the navigation controller one screen to pop; the advance
        // finishes the push, and clearing effects leaves only what the swipe itself records.
        app::addSwipeBack(*screen);
        MainQueue::main().advance(1);
        window->clearEffects();
    }
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::ViewController> screen;
};

TEST_F(SwipeBackTest, OneLeftEdgeRecogniserPerCall) {
    const auto& recognizers = screen->view()->gestureRecognizers();
    ASSERT_EQ(recognizers.size(), 1u);
    auto edge = std::dynamic_pointer_cast<ui::ScreenEdgePanGestureRecognizer>(recognizers[0]);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->edges(), ui::RectEdge::left);
    // A second call adds a second recogniser instead of replacing the first.
    app::addSwipeBack(*screen);
    EXPECT_EQ(screen->view()->gestureRecognizers().size(), 2u);
}

TEST_F(SwipeBackTest, ASwipeThatEndsPopsOneScreenWithAnimation) {
    // A drag from 2 points off the left edge to 218 points right must end the gesture, pop back to
    // the root and record a pop effect.
    window->drag({2, 400}, {220, 400});
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    bool animated = false;
    for (const auto& e : window->effects()) animated |= e.kind == ui::EffectKind::pop;
    EXPECT_TRUE(animated);
}

TEST_F(SwipeBackTest, ASwipeThatDoesNotEndStays) {
    // Still moving: began and changed only.
    window->touchDown({2, 400});
    window->touchMoved({60, 400});
    window->touchMoved({160, 400});
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Taken away by the system: cancelled.
    window->touchCancelled();
    MainQueue::main().advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // Not from the edge: the recogniser fails.
    window->drag({150, 400}, {350, 400});
    MainQueue::main().advance(1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// With no navigation controller the swipe has nothing to pop: the root stays and nothing else is
// presented.
TEST_F(HelpersTest, ScreenOutWithoutANavigationControllerDoesNothing) {
    auto screen = std::make_shared<ui::ViewController>();
    show(screen);
    app::addSwipeBack(*screen);
    window->drag({2, 400}, {220, 400});
    MainQueue::main().advance(1);
    EXPECT_EQ(window->rootViewController(), screen);
    EXPECT_EQ(window->presentationStack().size(), 1u);
}

TEST_F(HelpersTest, DismissKeyboardEndsEditingInTheScreen) {
    auto screen = std::make_shared<ui::ViewController>();
    show(screen);
    auto field = std::make_shared<ui::TextField>(ui::Rect{20, 200, 300, 40});
    screen->view()->addSubview(field);
    // The tap makes the field first responder, which dismissKeyboard must then resign.
    ASSERT_TRUE(window->tap(field));
    ASSERT_EQ(window->firstResponder(), field);
    app::dismissKeyboard(*screen);
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(field->isFirstResponder());
}

TEST(UrlParsing, WhatTheImageHelperTakesForAnAddress) {
    // Accepted are absolute and relative references with valid percent escapes and bracketed IPv6
    // hosts; rejected are empty text, spaces, bad or truncated escapes, raw non-ASCII, angle
    // brackets, a second '#', a scheme starting with a digit or holding a space, and brackets
    // anywhere but around a host.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8787/images/poster-301.jpg", true},
        {"https://img.example/a.jpg?w=300&h=450#top", true},
        {"http://x.example/%D8%A7.jpg", true},
        {"poster.jpg", true},
        {"/images/poster.jpg", true},
        {"", false},
        {"not a url", false},
        {"http://x.example/a b.jpg", false},
        {"http://x.example/%zz.jpg", false},
        {"http://x.example/%4", false},
        {"http://x.example/صورة.jpg", false},
        {"http://x.example/<img>", false},
        {"a#b#c", false},
        {"1http://x.example/", false},
        {"ht tp://x", false},
        // A bracketed IPv6 host, and brackets nowhere else.
        {"http://[::1]:8787/images/poster-301.jpg", true},
        {"https://[2001:db8::7]/a.jpg", true},
        {"http://user@[fe80::1]/a.jpg", true},
        {"//[::ffff:127.0.0.1]/a.jpg", true},
        {"http://[::1]x/a.jpg", false},
        {"http://[]/a.jpg", false},
        {"http://[::1/a.jpg", false},
        {"http://[g::1]/a.jpg", false},
        {"http://x.example/[1].jpg", false},
        {"[::1]/a.jpg", false},
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(app::parsesAsUrl(text), ok) << text;
}

class LoadImageTest : public HelpersTest {
protected:
    void SetUp() override {
        HelpersTest::SetUp();
        // A local service with the built-in API key serves the poster images these tests load.
        service::Options options;
        options.api_key = Config::builtin().api_key;
        server = std::make_unique<service::Server>(options);
        server->start();
        auto screen = std::make_shared<ui::ViewController>();
        show(screen);
        view = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 100, 150});
        screen->view()->addSubview(view);
        window->clearEffects();
    }
    void TearDown() override {
        // Stopping the service and draining pending work before the base tear-down leaves no load
        // running when the window is released.
        server->stop();
        test_support::runUntilQuiet();
        HelpersTest::TearDown();
    }
    bool pump(const std::function<bool()>& done) { return pumpUntil(done); }
    std::unique_ptr<service::Server> server;
    std::shared_ptr<ui::ImageView> view;
};

TEST_F(LoadImageTest, AbsentOrUnparseableAddressesAreIgnoredSilently) {
    CoutCapture console;
    app::loadImage(view, std::nullopt);
    // None of these may reach the service, print, set an image or record an effect; runUntilQuiet
    // must report that background work drained.
    for (const char* text : {"", "not a url", "http://127.0.0.1/a b.jpg", "%zz"}) app::loadImage(view, text);
    EXPECT_TRUE(test_support::runUntilQuiet());
    MainQueue::main().advance(1);
    EXPECT_TRUE(console.text().empty());
    EXPECT_TRUE(view->image().isNull());
    EXPECT_TRUE(server->requests().empty());
    EXPECT_TRUE(window->effects().empty());
}

TEST_F(LoadImageTest, AFailedLoadPrintsOneLineAndSetsNoImage) {
    // Nothing listens on port 1 of the IPv6 loopback: the load is tried and fails.
    for (std::string address : {server->baseUrl() + "/images/no-such-poster.jpg", std::string("poster-301.jpg"),
                                std::string("http://[::1]:1/poster-301.jpg")}) {
        SCOPED_TRACE(address);
        CoutCapture console;
        app::loadImage(view, address);
        // Waits until the loader prints; each failure, whether a missing image, a relative address
        // or a closed port, prints exactly one line and leaves the view without an image.
        ASSERT_TRUE(pump([&] { return !console.text().empty(); }));
        MainQueue::main().advance(1);
        EXPECT_EQ(console.lines().size(), 1u) << console.text();
        EXPECT_TRUE(view->image().isNull());
    }
}

TEST_F(LoadImageTest, ALoadedImageFadesIn) {
    CoutCapture console;
    app::loadImage(view, server->baseUrl() + "/images/poster-301.jpg");
    ASSERT_TRUE(pump([&] { return !view->image().isNull(); }));
    ASSERT_TRUE(view->image().pixels());
    // The 400 x 570 poster is decoded at the size the 100 x 150 point view
    // draws it at scale 2 (JPEG scales while decoding), covering it.
    EXPECT_GE(view->image().pixels()->width, 200);
    EXPECT_GE(view->image().pixels()->height, 300);
    EXPECT_LT(view->image().pixels()->width, 400);
    // The fade must be a 0.4 s cross-dissolve transition recorded on this very view.
    bool faded = false;
    for (const auto& e : window->effects())
        faded |= e.kind == ui::EffectKind::transition && e.view.lock() == view && e.duration == 0.4 &&
                 e.options == ui::AnimationOption::transitionCrossDissolve;
    EXPECT_TRUE(faded);
    MainQueue::main().advance(1);
    // A successful load prints nothing to the console.
    EXPECT_TRUE(console.text().empty()) << console.text();
}

}  // namespace
}  // namespace zv::appcore_test
