// Launches end to end: ApplicationMain, the delegate's start-up and
// activation, the splash against zorivel-service, and the front end it picks.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/my_tab_view_controller.h"
#include "app/splash_view_controller.h"
#include "iptv/screens.h"
#include "model/group_categories.h"
#include "series/screens.h"
#include "tests/appcore/support.h"

namespace zv::appcore_test {
namespace {

using app::MyTabViewController;
using app::SplashViewController;

// The screen of each tab (the root of a navigation stack).
std::vector<std::string> classesOf(const std::vector<std::shared_ptr<ui::ViewController>>& list) {
    // A navigation controller stands for its root screen; any other controller, or a navigation
    // controller with an empty stack, stands for itself.
    std::vector<std::string> out;
    for (const auto& vc : list) {
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc);
        out.push_back(nav && !nav->viewControllers().empty() ? nav->viewControllers()[0]->className()
                                                             : vc->className());
    }
    return out;
}

std::vector<std::string> titlesOf(ui::TabBar& bar) {
    std::vector<std::string> out;
    for (const auto& item : bar.items()) out.push_back(item->title());
    return out;
}

// The tab titles the storyboard gives, positions [from, from + 5).
std::vector<std::string> storyboardTitles(int from) {
    // A fresh instance gives the storyboard's own titles, before any language changes them.
    auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(mainStoryboard().instantiateViewController("tabs"));
    std::vector<std::string> out;
    for (int i = from; i < from + 5; ++i) out.push_back(tabs->viewControllers().at(i)->tabBarItem()->title());
    return out;
}

// A later launch with this interface language.
void seedLanguage(const std::string& language) {
    // Setting the first-launch key marks this as a later launch, so the stored language is used.
    UserDefaults::standard().set(app::kFirstKey, std::string("first"));
    UserDefaults::standard().set(app::kLanguageKey, language);
}

// The series front end's five tab screens, in tab order.
const std::vector<std::string> kSeriesTabs = {"OneViewController", "fakViewController", "TwoViewController",
                                              "LivViewController", "SettingsViewController"};
// The IPTV front end's five tab screens, in tab order.
const std::vector<std::string> kIptvTabs = {"LiveViewController", "VODMoviesViewController",
                                            "VODShowsViewController", "InfoTableViewController",
                                            "SettingViewController"};

TEST_F(LaunchTest, FirstLaunchSeedsStateBeforeAnySdkAndRunsTheStartUpInOrder) {
    std::optional<std::string> postAtRegistration;
    // The registrar logs its call and captures the stored post value at that moment, showing
    // whether the first launch's defaults were written before the SDKs ran.
    ui::Application::shared().setRemoteNotificationRegistrar([&](ui::Application&) {
        sdks::recordCall("test.registerForRemoteNotifications");
        postAtRegistration = UserDefaults::standard().stringForKey(app::kPostKey);
    });
    // A non-zero badge that the launch must reset to 0.
    ui::Application::shared().setApplicationIconBadgeNumber(4);

    auto delegate = launch();

    // The exact start-up order: persisted state first, then ads, mediation, the social SDK, the
    // database, messaging, notification registration, the second push service, notifications and
    // cast, followed by one more social.activateApp from activation.
    EXPECT_EQ(sdks::CallLog::shared().lines(), (std::vector<std::string>{
                                                   "app.loadPersistedState",
                                                   "ads.start",
                                                   "ads.audioSessionIsApplicationManaged true",
                                                   "mediation.init keyLength=48 mask=5",
                                                   "social.didFinishLaunching options=none",
                                                   "social.activateApp",
                                                   "social.advertiserTrackingEnabled true",
                                                   "social.audienceNetwork.advertiserTrackingEnabled true",
                                                   "rtdb.configure",
                                                   "messaging.configure",
                                                   "test.registerForRemoteNotifications",
                                                   "messaging.setDelegate set",
                                                   "push2.initialize options=none",
                                                   "push2.setAppId length=36",
                                                   "notifications.setDelegate set",
                                                   "cast.setSharedInstance applicationID=CC1AD845",
                                                   "cast.logger.setDelegate set",
                                                   "cast.useDefaultExpandedMediaControls true",
                                                   // activation
                                                   "social.activateApp",
                                               }));
    // The first launch's defaults were in place when the SDKs ran.
    EXPECT_EQ(postAtRegistration, base);
    EXPECT_EQ(UserDefaults::standard().stringForKey(app::kFirstKey), "first");
    EXPECT_EQ(ui::Application::shared().remoteNotificationRegistrations(), 1);
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(ui::Application::shared().applicationState(), ui::Application::State::active);

    EXPECT_EQ(Messaging::messaging().delegate(), delegate.get());
    EXPECT_EQ(UserNotificationCenter::current().delegate(), delegate.get());
    EXPECT_EQ(cast::Logger::sharedInstance().delegate(), delegate.get());
    ASSERT_NE(cast::CastContext::sharedInstance(), nullptr);
    EXPECT_TRUE(cast::CastContext::sharedInstance()->useDefaultExpandedMediaControls());
    EXPECT_EQ(rtdb::Database::database().url(), base + "/rtdb");
    // The second push service receives the configured app ID.
    EXPECT_EQ(sdks::SecondPush::appId(), config().push_app_id);

    // Every orientation until a screen says otherwise.
    EXPECT_EQ(delegate->orientationLock, 30u);
    EXPECT_EQ(ui::Application::shared().supportedInterfaceOrientations(window().get()), 30u);

    // The storyboard's initial scene is the window's root, shown after the start-up.
    ASSERT_TRUE(window());
    EXPECT_TRUE(window()->isKeyWindow());
    // The window's root is the splash, with its view loaded and a database reference at path
    // "host".
    auto splash = std::dynamic_pointer_cast<SplashViewController>(window()->rootViewController());
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isViewLoaded());
    ASSERT_TRUE(splash->ref);
    EXPECT_EQ(splash->ref->path(), "host");
}

TEST_F(LaunchTest, LaunchOptionsReachTheSocialSdkAndTheSecondPushService) {
    struct Case {
        std::optional<ui::LaunchOptions> options;
        std::string described;
    };
    // Without options both SDKs log "none"; a remote-notification payload is described by its key
    // in brackets.
    const Case cases[] = {
        {std::nullopt, "options=none"},
        {ui::LaunchOptions{{"remoteNotification", "{\"aps\":{}}"}}, "options=[remoteNotification]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.described);
        // Each case starts from a reset application over the fixture's stores.
        resetApplication(stores());
        launch(c.options);
        auto lines = sdks::CallLog::shared().lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "social.didFinishLaunching " + c.described), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "push2.initialize " + c.described), 1);
    }
}

TEST_F(LaunchTest, BackTrueKeepsTheSeriesTabsRightToLeftWithStyledTitles) {
    for (const char* language : {"en", "ar"}) {
        SCOPED_TRACE(language);
        resetApplication(stores());
        // Run in both languages to show that the series tab titles stay the storyboard's either
        // way.
        seedLanguage(language);
        server->setBack(true);
        launch();
        auto tabs = waitForTop<MyTabViewController>();
        ASSERT_TRUE(tabs);
        EXPECT_TRUE(tabs->removed);
        EXPECT_EQ(classesOf(tabs->viewControllers()), kSeriesTabs);
        // The storyboard's titles, whatever the language.
        EXPECT_EQ(titlesOf(*tabs->tabBar()), storyboardTitles(5));
        EXPECT_EQ(tabs->tabBar()->semanticContentAttribute(), ui::SemanticContentAttribute::forceRightToLeft);
        EXPECT_EQ(tabs->tabBar()->effectiveUserInterfaceLayoutDirection(), ui::LayoutDirection::rightToLeft);
        // Only the normal state gets title attributes: the bold 12 point font in light gray; the
        // selected state has none.
        auto normal = ui::TabBarItem::appearance().titleTextAttributes(ui::ControlStates::normal);
        ASSERT_TRUE(normal);
        EXPECT_EQ(normal->font, ui::Font::named("Questv1-Bold", 12));
        EXPECT_EQ(normal->foregroundColor, ui::Color::lightGray());
        EXPECT_FALSE(ui::TabBarItem::appearance().titleTextAttributes(ui::ControlStates::selected));
        EXPECT_EQ(classesOf({tabs->selectedViewController()}), std::vector<std::string>{"OneViewController"});

        // The splash filled the catalogue before it left.
        EXPECT_TRUE(app::server_ctrl().back);
        // The first category is the all-category with id 0 and holds every series.
        ASSERT_FALSE(app::all_categories().empty());
        EXPECT_EQ(app::all_categories().front().title, std::string(kAllCategoryTitle));
        EXPECT_EQ(app::all_categories().front().id, 0);
        EXPECT_EQ(app::all_categories().front().serieses, app::all_series());
        EXPECT_FALSE(app::all_series().empty());
    }
}

TEST_F(LaunchTest, BackFalseLeadsThroughTheSignInToTheIptvTabs) {
    struct Case {
        const char* language;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"en", storyboardTitles(0)},
        {"ar", {"مباشر", "افلام", "مسلسلات", "الحساب", "اعدادات"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        resetApplication(stores());
        seedLanguage(c.language);
        server->setBack(false);
        launch();
        auto signin = waitForTop<app::LoginViewController>();
        ASSERT_TRUE(signin);
        EXPECT_FALSE(app::server_ctrl().back);

        // Performing the login segue directly skips typing a playlist address.
        signin->performSegue("login", nullptr);
        auto tabs = waitForTop<MyTabViewController>();
        ASSERT_TRUE(tabs);
        EXPECT_EQ(classesOf(tabs->viewControllers()), kIptvTabs);
        EXPECT_EQ(titlesOf(*tabs->tabBar()), c.titles);
        // Unlike the series tabs, the IPTV tab bar is not forced right to left and gets no
        // normal-state title attributes.
        EXPECT_EQ(tabs->tabBar()->semanticContentAttribute(), ui::SemanticContentAttribute::unspecified);
        EXPECT_FALSE(ui::TabBarItem::appearance().titleTextAttributes(ui::ControlStates::normal));
        EXPECT_EQ(tabs->selectedViewController()->className(), std::string("LiveViewController"));
    }
}

TEST_F(LaunchTest, FailedSplashShowsTheAlertUntilARetrySucceedsThenLeavesOnce) {
    // The splash endpoint answers the first two requests with status 200 and an HTML body the
    // splash cannot use; the third request gets the real answer.
    service::Fault fault;
    fault.status = 200;
    fault.body = "<html>maintenance</html>";
    fault.content_type = "text/html";
    fault.times = 2;
    server->setFault("/ios/splash", fault);
    server->setBack(true);
    CoutCapture console;
    launch();

    std::shared_ptr<ui::AlertController> previous;
    for (int failure = 1; failure <= 2; ++failure) {
        SCOPED_TRACE(failure);
        // Waits for an alert different from the previous one, and for no transition to be running,
        // before inspecting it.
        pump([&] {
            auto alert = topAs<ui::AlertController>();
            return alert && alert != previous && !window()->isTransitioning();
        });
        auto alert = topAs<ui::AlertController>();
        ASSERT_TRUE(alert);
        ASSERT_NE(alert, previous);
        EXPECT_EQ(alert->title(), "لا توجد شبكة");
        EXPECT_EQ(alert->message(), "تأكد من وجود شبكة انترنت لديك \u26A0\uFE0F");
        EXPECT_EQ(alert->preferredStyle(), ui::AlertController::Style::alert);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "حاول مرة اخرى");
        EXPECT_EQ(alert->actions()[0]->style(), ui::AlertAction::Style::standard);
        // The alert is presented by the splash, the window's root.
        EXPECT_EQ(alert->presentingViewController(), window()->rootViewController());
        // One splash request and one console line per failure so far, and no categories until a
        // request succeeds.
        EXPECT_EQ(requestsTo("/ios/splash"), static_cast<std::size_t>(failure));
        EXPECT_TRUE(app::all_categories().empty());
        EXPECT_EQ(console.lines().size(), static_cast<std::size_t>(failure)) << console.text();
        previous = alert;
        // Tapping the only action retries the splash request.
        ASSERT_TRUE(window()->tap(alert->actions()[0]->button()));
    }

    auto tabs = waitForTop<MyTabViewController>();
    ASSERT_TRUE(tabs);
    MainQueue::main().advance(2);
    // After the third request succeeds the splash leaves once: one tab bar over the splash, not
    // one per retry.
    EXPECT_EQ(window()->presentationStack().size(), 2u);  // the splash and one tab bar
    EXPECT_EQ(requestsTo("/ios/splash"), 3u);
    // The database host is read once although the splash request ran three times.
    EXPECT_EQ(requestsTo("/rtdb/host.json"), 1u);  // the retry repeats the request only
    // Exactly one all-category: the failed attempts added no duplicate.
    auto all = std::count_if(app::all_categories().begin(), app::all_categories().end(),
                             [](const ctgry& c) { return c.title == std::string(kAllCategoryTitle); });
    EXPECT_EQ(all, 1);
}

TEST_F(LaunchTest, HostFromTheDatabaseServesFromTheNextLaunch) {
    // The database offers a different host; it is saved under the post key while this launch keeps
    // its own base.
    const std::string next = "http://127.0.0.1:9";
    server->setHostValue(next);
    launch();
    ASSERT_TRUE(pump([&] { return UserDefaults::standard().stringForKey(app::kPostKey) == next; }));
    EXPECT_EQ(app::base_url(), base);  // this launch keeps the address it started with
    ASSERT_TRUE(waitForTop<MyTabViewController>());

    // The relaunch reads the saved value, so the new host becomes the base.
    relaunch();
    EXPECT_EQ(app::base_url(), next);
}

TEST(SplashHostValue, OnlyANonEmptyStringIsKept) {
    TempDir dir;
    resetApplication({.dataDirectory = dir.path().string()});
    const std::string kept = "http://127.0.0.1:8787";
    // An empty string, a number, null, a boolean, an array and an object each leave the stored
    // value as it was; only a non-empty string replaces it.
    const nlohmann::json values[] = {"", 42, nullptr, true, nlohmann::json::array({"http://a"}),
                                     nlohmann::json::object({{"host", "http://a"}})};
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump());
        UserDefaults::standard().set(app::kPostKey, kept);
        SplashViewController::keepHostForNextLaunch(rtdb::DataSnapshot("host", value));
        EXPECT_EQ(UserDefaults::standard().stringForKey(app::kPostKey), kept);
    }
    SplashViewController::keepHostForNextLaunch(rtdb::DataSnapshot("host", "https://example.test"));
    EXPECT_EQ(UserDefaults::standard().stringForKey(app::kPostKey), "https://example.test");
}

// The value becomes the base of every later launch: one that cannot serve,
// or that would send the key in clear, is ignored with one console line.
TEST(SplashHostValue, OnlyAnHttpAddressThatKeepsHttpsIsKept) {
    TempDir dir;
    resetApplication({.dataDirectory = dir.path().string()});
    // A value is kept only as an http or https address with a well-formed host and no spaces or
    // control characters, and never as http when the current base is https.
    struct Case {
        std::string base;   // the base this launch runs on
        std::string value;  // the database's "host"
        bool kept;
    } cases[] = {
        {"http://127.0.0.1:8787", "https://next.test", true},
        {"http://127.0.0.1:8787", "http://next.test:8080", true},
        {"https://now.test", "https://next.test", true},
        {"https://now.test", "http://next.test", false},
        {"http://127.0.0.1:8787", "file:///etc/passwd", false},
        {"http://127.0.0.1:8787", "ftp://next.test", false},
        {"http://127.0.0.1:8787", "next.test", false},
        {"http://127.0.0.1:8787", "http://", false},
        {"http://127.0.0.1:8787", "http://next test", false},
        {"http://127.0.0.1:8787", "http://next.test\n", false},
        {"http://127.0.0.1:8787", " http://next.test", false},
        {"http://127.0.0.1:8787", "http://next.test/\x1b[2J", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + " <- " + c.value);
        // Clears the held state so base_url reads the post key set on the next line.
        app::resetStateForTesting();
        UserDefaults::standard().set(app::kPostKey, c.base);
        ASSERT_EQ(app::base_url(), c.base);
        // stdout is captured to count the console lines a rejection prints and to check that no
        // escape byte reaches it.
        testing::internal::CaptureStdout();
        SplashViewController::keepHostForNextLaunch(rtdb::DataSnapshot("host", c.value));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(UserDefaults::standard().stringForKey(app::kPostKey), c.kept ? c.value : c.base);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.kept ? 0 : 1) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << "escapes reach the terminal";
    }
    app::resetStateForTesting();
}

TEST_F(LaunchTest, PermissionRequestsFollowEachActivationByOneSecond) {
    struct Case {
        const char* version;
        bool tracking;
    };
    // Tracking is requested only from system version 14.0.
    const Case cases[] = {{"12.0", false}, {"13.7", false}, {"14.0", true}, {"15.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        resetApplication(stores());
        ui::Device::current().setSystemVersion(c.version);
        auto& store = PermissionStore::shared();
        launch();  // the first activation, at 0
        auto& queue = MainQueue::main();
        queue.advance(0.5);
        ui::Application::shared().setApplicationIconBadgeNumber(9);
        ui::Application::shared().becomeActive();  // the second, at 0.5
        EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
        EXPECT_EQ(sdks::AppEvents::shared().activations(), 3);  // launch, and each activation

        // At 0.99, still nothing: requests come exactly one second after an activation.
        queue.advance(0.49);
        EXPECT_TRUE(store.requests().empty());
        queue.advance(0.01);  // 1.0

        // The activation at 0 yields requests at 1.0 and the one at 0.5 yields requests at 1.5,
        // notifications first and then tracking where it applies.
        std::vector<std::pair<PermissionKind, double>> expected = {{PermissionKind::notifications, 1.0}};
        if (c.tracking) expected.push_back({PermissionKind::tracking, 1.0});
        auto seen = [&] {
            std::vector<std::pair<PermissionKind, double>> out;
            for (const auto& r : store.requests()) out.push_back({r.kind, r.time});
            return out;
        };
        EXPECT_EQ(seen(), expected);
        queue.advance(0.5);  // 1.5
        expected.push_back({PermissionKind::notifications, 1.5});
        if (c.tracking) expected.push_back({PermissionKind::tracking, 1.5});
        EXPECT_EQ(seen(), expected);
        for (const auto& r : store.requests()) {
            if (r.kind == PermissionKind::notifications) {
                EXPECT_EQ(r.options, 7u);
            }
        }
    }
}

TEST_F(LaunchTest, DeviceTokenGoesToMessagingWhichSubscribesAndPrintsItsToken) {
    launch();
    auto& app = ui::Application::shared();
    CoutCapture console;
    // A registration error subscribes to no topic.
    app.deliverRegistrationError("no push service");
    EXPECT_TRUE(Messaging::messaging().topics().empty());

    sdks::CallLog::shared().clear();
    // The four raw bytes, a zero and a high byte among them, become the APNS token unchanged;
    // messaging then subscribes to /topics/all and asks for its token.
    app.deliverDeviceToken({0x01, 0xfe, 0x00, 0x7f});
    EXPECT_EQ(Messaging::messaging().APNSToken(), std::string("\x01\xfe\x00\x7f", 4));
    EXPECT_EQ(Messaging::messaging().topics(), std::vector<std::string>{"/topics/all"});
    EXPECT_EQ(sdks::CallLog::shared().lines(),
              (std::vector<std::string>{"messaging.setAPNSToken bytes=4", "messaging.subscribe /topics/all",
                                        "messaging.token"}));
    std::optional<std::string> token;
    Messaging::messaging().tokenWithCompletion([&](std::optional<std::string> t, auto) { token = t; });
    // The fetched token is printed as one console line.
    ASSERT_TRUE(pump([&] { return token.has_value() && !console.lines().empty(); }));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_NE(console.lines()[0].find(*token), std::string::npos);

    // A remote notification's payload is printed exactly as delivered, as a second line.
    app.deliverRemoteNotification(R"({"aps":{"alert":"حلقة جديدة"},"ser":"12"})");
    ASSERT_EQ(console.lines().size(), 2u);
    EXPECT_EQ(console.lines()[1], R"({"aps":{"alert":"حلقة جديدة"},"ser":"12"})");
}

TEST_F(LaunchTest, ApplicationMainRefusesUnknownClasses) {
    app::ApplicationMainSetup setup;
    setup.mainStoryboard = [] { return mainStoryboard().instantiateInitialViewController(); };
    bool ran = false;
    setup.eventLoop = [&](ui::Application&, ui::Window&) {
        ran = true;
        return 0;
    };
    char name[] = "zorivel";
    char* argv[] = {name, nullptr};
    // An unknown delegate class, a view controller named as the delegate, an unknown application
    // class and a storyboard with no initial controller each make ApplicationMain return 1 before
    // the event loop runs or any SDK is called.
    EXPECT_EQ(app::ApplicationMain(1, argv, nullptr, "NoSuchDelegate", setup), 1);
    EXPECT_EQ(app::ApplicationMain(1, argv, nullptr, "SplashViewController", setup), 1);
    EXPECT_EQ(app::ApplicationMain(1, argv, "OtherApplication", "AppDelegate", setup), 1);
    setup.mainStoryboard = [] { return std::shared_ptr<ui::ViewController>(); };
    EXPECT_EQ(app::ApplicationMain(1, argv, nullptr, "AppDelegate", setup), 1);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(sdks::CallLog::shared().lines().empty());
}

}  // namespace
}  // namespace zv::appcore_test
