// The application object, its delegate, the device and haptics.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class Delegate : public ApplicationDelegate {
public:
    Log calls;
    std::vector<std::uint8_t> token;
    unsigned orientationLock = InterfaceOrientationMask::all;
    bool didFinishLaunching(Application& app, const LaunchOptions* options) override {
        calls.push_back(options ? "launch:options" : "launch:none");
        app.registerForRemoteNotifications();
        return true;
    }
    void didBecomeActive(Application& app) override {
        calls.push_back("active");
        app.setApplicationIconBadgeNumber(0);
    }
    void didRegisterForRemoteNotifications(Application&, const std::vector<std::uint8_t>& t) override {
        calls.push_back("token");
        token = t;
    }
    std::optional<unsigned> supportedInterfaceOrientations(Application&, Window*) override {
        return orientationLock;
    }
};

class ApplicationTest : public ViewModelTest {};

TEST_F(ApplicationTest, LaunchRegistersForPushAndTheTokenReachesTheDelegate) {
    auto& app = Application::shared();
    app.setApplicationIconBadgeNumber(5);
    int registrarCalls = 0;
    app.setRemoteNotificationRegistrar([&](Application&) { ++registrarCalls; });
    auto delegate = std::make_shared<Delegate>();
    auto root = std::make_shared<ViewController>();
    delegate->window = window;
    window->setRootViewController(root);
    EXPECT_TRUE(app.launch(delegate));
    EXPECT_EQ(delegate->calls, (Log{"launch:none", "active"}));
    EXPECT_EQ(registrarCalls, 1);
    EXPECT_EQ(app.remoteNotificationRegistrations(), 1);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    EXPECT_EQ(app.keyWindow(), window.get());
    EXPECT_EQ(root->appearanceState(), AppearanceState::appeared);
    EXPECT_EQ(app.applicationState(), Application::State::active);

    app.deliverDeviceToken({0xde, 0xad});
    EXPECT_EQ(delegate->token, (std::vector<std::uint8_t>{0xde, 0xad}));
    EXPECT_TRUE(app.isRegisteredForRemoteNotifications());

    // Orientations come from the delegate for every window.
    EXPECT_EQ(app.supportedInterfaceOrientations(window.get()), 30u);
    delegate->orientationLock = InterfaceOrientationMask::portrait;
    EXPECT_EQ(app.supportedInterfaceOrientations(nullptr), 2u);
    app.setDelegate(nullptr);
    EXPECT_EQ(app.supportedInterfaceOrientations(nullptr), InterfaceOrientationMask::allButUpsideDown);
}

TEST_F(ApplicationTest, OrientationMasksHaveThePlatformValues) {
    EXPECT_EQ(InterfaceOrientationMask::portrait, 2u);
    EXPECT_EQ(InterfaceOrientationMask::portraitUpsideDown, 4u);
    EXPECT_EQ(InterfaceOrientationMask::landscapeRight, 8u);
    EXPECT_EQ(InterfaceOrientationMask::landscapeLeft, 16u);
    EXPECT_EQ(InterfaceOrientationMask::all, 30u);
    EXPECT_EQ(InterfaceOrientationMask::allButUpsideDown, 26u);
}

TEST_F(ApplicationTest, LanguagesWrittenRightToLeftLayOutRightToLeft) {
    struct Case {
        const char* locale;
        LayoutDirection direction;
    };
    const Case cases[] = {
        {"ar_EG.UTF-8", LayoutDirection::rightToLeft}, {"ar", LayoutDirection::rightToLeft},
        {"he_IL.UTF-8", LayoutDirection::rightToLeft}, {"fa_IR", LayoutDirection::rightToLeft},
        {"ur_PK@latin", LayoutDirection::rightToLeft}, {"en_US.UTF-8", LayoutDirection::leftToRight},
        {"C.UTF-8", LayoutDirection::leftToRight},     {"C", LayoutDirection::leftToRight},
        {"", LayoutDirection::leftToRight},            {"arn_CL", LayoutDirection::leftToRight},
    };
    for (const auto& c : cases) EXPECT_EQ(Application::layoutDirectionForLocale(c.locale), c.direction) << c.locale;
}

TEST_F(ApplicationTest, SystemVersionsCompareNumerically) {
    struct Case {
        const char* system;
        const char* wanted;
        bool atLeast;
    };
    const Case cases[] = {
        {"14.2", "14.2", true}, {"14.2", "14.0", true}, {"14.1", "14.2", false}, {"13.7", "14", false},
        {"14", "14.0", true},   {"12.0", "13", false},  {"15.0", "13", true},    {"10.3.1", "9.3", true},
    };
    for (const auto& c : cases) {
        Device::current().setSystemVersion(c.system);
        EXPECT_EQ(Device::current().isSystemVersionAtLeast(c.wanted), c.atLeast) << c.system << " >= " << c.wanted;
    }
}

TEST_F(ApplicationTest, TheOrientationIsReachableByKey) {
    auto& device = Device::current();
    device.setValue(3, "orientation");
    EXPECT_EQ(device.orientation(), DeviceOrientation::landscapeLeft);
    device.setValue(1, "orientation");
    EXPECT_EQ(device.value("orientation"), 1);
    EXPECT_EQ(device.orientationWrites(), 2);
    device.setValue(42, "orientation");
    device.setValue(2, "unknownKey");
    EXPECT_EQ(device.orientation(), DeviceOrientation::portrait);
    EXPECT_FALSE(device.value("unknownKey").has_value());
}

TEST_F(ApplicationTest, HapticsAndOpenedAddressesAreRecorded) {
    advance(3);
    ImpactFeedbackGenerator light(ImpactFeedbackGenerator::Style::light);
    light.prepare();
    light.impactOccurred();
    auto& log = FeedbackLog::shared();
    ASSERT_EQ(log.events().size(), 2u);
    EXPECT_EQ(log.impactCount(), 1u);
    EXPECT_EQ(log.events()[1].style, 0);
    EXPECT_EQ(log.events()[1].time, 3);

    auto& app = Application::shared();
    std::optional<bool> result;
    app.openURL("https://example.invalid/x", [&](bool ok) { result = ok; });
    EXPECT_FALSE(result.has_value());
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(result, false);
    app.setURLOpener([](const std::string&) { return true; });
    app.openURL("mailto:a@b.c", [&](bool ok) { result = ok; });
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(result, true);
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.invalid/x", "mailto:a@b.c"}));
}

}  // namespace
}  // namespace zv::ui::testing
