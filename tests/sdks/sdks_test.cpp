#include <gtest/gtest.h>

#include <sstream>

#include "platform/cast/cast.h"
#include "platform/messaging/messaging.h"
#include "platform/permissions/permissions.h"
#include "platform/rtdb/database.h"
#include "platform/sdks/ad_mediation.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/mobile_ads.h"
#include "platform/sdks/second_push.h"
#include "platform/sdks/social.h"
#include "platform/sdks/store_review.h"
#include "test_support.h"

using namespace zv;
using namespace zv::sdks;

namespace {

class SdksTest : public zv::testing_support::MainQueueTest {
protected:
    zv::testing_support::TempDir dir;
};

// The platform steps of a launch, as the application delegate makes them.
TEST_F(SdksTest, StartUpStepsAreRecordedInOrderWithoutSecrets) {
    const std::string mediationKey = "7c1e4b9a02d85f36e1a0c4b7d9286f3e5a1c0b8d7e4f2a96";
    const std::string pushAppId = "5d2f8a61-0c3b-4e97-a1d4-8b6e2f90c357";
    struct Delegate : MessagingDelegate, UserNotificationCenterDelegate, cast::LoggerDelegate {
    } appDelegate;
    PermissionStore store;
    UserNotificationCenter notifications(store);
    rtdb::Database database;

    MobileAds::sharedInstance().start();
    MobileAds::sharedInstance().audioVideoManager().setAudioSessionIsApplicationManaged(true);
    AdMediation::initWithAppKey(mediationKey, kAdTypeInterstitial | kAdTypeBanner);
    SocialApplicationDelegate::sharedInstance().didFinishLaunching(&appDelegate, std::nullopt);
    AppEvents::shared().activateApp();
    SocialSettings::shared().setAdvertiserTrackingEnabled(true);
    AudienceNetworkSettings::setAdvertiserTrackingEnabled(true);
    database.configure("http://127.0.0.1:8787/rtdb");
    Messaging::messaging().setDataDirectory(dir.str());
    Messaging::messaging().configure();
    Messaging::messaging().setDelegate(&appDelegate);
    SecondPush::initialize(LaunchOptions{{"remote", "secret payload"}});
    SecondPush::setAppId(pushAppId);
    notifications.setDelegate(&appDelegate);
    cast::CastContext::setSharedInstance(cast::CastOptions(cast::DiscoveryCriteria("CC1AD845")));
    cast::Logger::sharedInstance().setDelegate(&appDelegate);
    cast::CastContext::sharedInstance()->setUseDefaultExpandedMediaControls(true);
    // The push-token hand-over.
    Messaging::messaging().setAPNSToken(std::string(32, '\x7f'));
    Messaging::messaging().subscribe("/topics/all");
    Messaging::messaging().tokenWithCompletion({});
    q.runUntilIdle();

    const std::vector<std::string> expected = {
        "ads.start",
        "ads.audioSessionIsApplicationManaged true",
        "mediation.init keyLength=48 mask=5",
        "social.didFinishLaunching options=none",
        "social.activateApp",
        "social.advertiserTrackingEnabled true",
        "social.audienceNetwork.advertiserTrackingEnabled true",
        "rtdb.configure",
        "messaging.configure",
        "messaging.setDelegate set",
        "push2.initialize options=[remote]",
        "push2.setAppId length=36",
        "notifications.setDelegate set",
        "cast.setSharedInstance applicationID=CC1AD845",
        "cast.logger.setDelegate set",
        "cast.useDefaultExpandedMediaControls true",
        "messaging.setAPNSToken bytes=32",
        "messaging.subscribe /topics/all",
        "messaging.token",
    };
    EXPECT_EQ(CallLog::shared().lines(), expected);

    std::ostringstream printed;
    CallLog::shared().print(printed);
    const std::string text = printed.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(expected.size()));
    EXPECT_EQ(text.find(mediationKey), std::string::npos);
    EXPECT_EQ(text.find(pushAppId), std::string::npos);
    EXPECT_EQ(text.find("secret payload"), std::string::npos);

    EXPECT_TRUE(MobileAds::sharedInstance().isStarted());
    EXPECT_TRUE(MobileAds::sharedInstance().audioVideoManager().audioSessionIsApplicationManaged());
    EXPECT_EQ(AdMediation::adTypes(), 5u);
    EXPECT_TRUE(SocialSettings::shared().isAdvertiserTrackingEnabled());
    EXPECT_TRUE(AudienceNetworkSettings::isAdvertiserTrackingEnabled());
    EXPECT_EQ(SecondPush::appId(), pushAppId);
    EXPECT_EQ(Messaging::messaging().topics(), std::vector<std::string>{"/topics/all"});
    EXPECT_EQ(database.url(), "http://127.0.0.1:8787/rtdb");
}

TEST_F(SdksTest, ActivationAndScreensAreRecorded) {
    int started = 0;
    MobileAds::sharedInstance().start([&] { ++started; });
    EXPECT_EQ(started, 0);
    q.runUntilIdle();
    EXPECT_EQ(started, 1);

    int screen = 0;
    BannerView banner;
    banner.setAdUnitID("zv-banner-home-0001");
    banner.setAdSize({320, 50, 0});
    banner.setRootViewController(&screen);
    banner.loadRequest(AdRequest{});
    AppEvents::shared().activateApp();
    AppEvents::shared().activateApp();
    StoreReview::requestReview();

    EXPECT_EQ(CallLog::shared().lines(), (std::vector<std::string>{
                                             "ads.start completion",
                                             "ads.banner.adUnitID zv-banner-home-0001",
                                             "ads.banner.adSize 320x50 flags=0",
                                             "ads.banner.rootViewController set",
                                             "ads.banner.load unit=zv-banner-home-0001",
                                             "social.activateApp",
                                             "social.activateApp",
                                             "review.requestReview",
                                         }));
    EXPECT_EQ(banner.loadCount(), 1);
    EXPECT_EQ(banner.rootViewController(), &screen);
    EXPECT_EQ(AppEvents::shared().activations(), 2);
    EXPECT_EQ(StoreReview::requestCount(), 1);
}

TEST(LaunchOptionsDescription, NamesKeysOnly) {
    EXPECT_EQ(describeLaunchOptions(std::nullopt), "none");
    EXPECT_EQ(describeLaunchOptions(LaunchOptions{}), "[]");
    EXPECT_EQ(describeLaunchOptions(LaunchOptions{{"url", "zv://x?token=1"}, {"remote", "{}"}}), "[remote,url]");
}

}  // namespace
