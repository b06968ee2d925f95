#include "app/app_delegate.h"

#include <iostream>
#include <string_view>

#include "appstate/state.h"
#include "platform/foundation/console.h"
#include "config/config.h"
#include "platform/rtdb/database.h"
#include "platform/runloop/runloop.h"
#include "platform/sdks/ad_mediation.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/mobile_ads.h"
#include "platform/sdks/second_push.h"
#include "platform/sdks/social.h"

namespace zv::app {

namespace {
constexpr unsigned kMediationAdTypes = 5;
constexpr const char* kCastReceiverApplicationID = "CC1AD845";
constexpr const char* kAllTopic = "/topics/all";
constexpr const char* kTrackingSinceVersion = "14.0";
}  // namespace

AppDelegate::AppDelegate() {
    orientationLock = ui::InterfaceOrientationMask::all;
    window.reset();
}

bool AppDelegate::didFinishLaunching(ui::Application& application, const ui::LaunchOptions* options) {
    std::optional<sdks::LaunchOptions> launchOptions;
    if (options) launchOptions = *options;

    // Everything below runs with the persisted state in memory.
    loadPersistedState();
    sdks::recordCall("app.loadPersistedState");

    sdks::MobileAds::sharedInstance().setCreativeEndpoint(config().ad_endpoint);
    sdks::MobileAds::sharedInstance().start();
    sdks::MobileAds::sharedInstance().audioVideoManager().setAudioSessionIsApplicationManaged(true);

    sdks::AdMediation::initWithAppKey(config().mediation_app_key, kMediationAdTypes);

    sdks::SocialApplicationDelegate::sharedInstance().didFinishLaunching(&application, launchOptions);
    sdks::AppEvents::shared().activateApp();
    sdks::SocialSettings::shared().setAdvertiserTrackingEnabled(true);
    sdks::AudienceNetworkSettings::setAdvertiserTrackingEnabled(true);

    rtdb::Database::database().configure(config().database_url);
    Messaging::messaging().configure();

    application.registerForRemoteNotifications();

    Messaging::messaging().setDelegate(this);

    sdks::SecondPush::initialize(launchOptions);
    sdks::SecondPush::setAppId(config().push_app_id);

    UserNotificationCenter::current().setDelegate(this);

    cast::DiscoveryCriteria criteria(kCastReceiverApplicationID);
    cast::CastOptions castOptions(criteria);
    cast::CastContext::setSharedInstance(castOptions);
    cast::Logger::sharedInstance().setDelegate(this);
    if (auto* context = cast::CastContext::sharedInstance()) context->setUseDefaultExpandedMediaControls(true);
    return true;
}

void AppDelegate::didBecomeActive(ui::Application& application) {
    sdks::AppEvents::shared().activateApp();
    application.setApplicationIconBadgeNumber(0);
    dispatchAfter(kPermissionDelay, [] {
        UserNotificationCenter::current().requestAuthorization(
            kAuthorizationOptionBadge | kAuthorizationOptionSound | kAuthorizationOptionAlert,
            [](bool, std::optional<std::string>) {});
        if (ui::Device::current().isSystemVersionAtLeast(kTrackingSinceVersion))
            TrackingManager::requestTrackingAuthorization([](AuthorizationStatus) {});
    });
}

void AppDelegate::didRegisterForRemoteNotifications(ui::Application&, const std::vector<std::uint8_t>& deviceToken) {
    auto& messaging = Messaging::messaging();
    messaging.setAPNSToken(std::string_view(reinterpret_cast<const char*>(deviceToken.data()), deviceToken.size()));
    messaging.subscribe(kAllTopic);
    messaging.tokenWithCompletion([](std::optional<std::string> token, std::optional<MessagingError>) {
        if (token) std::cout << "registration token: " << consoleText(*token) << std::endl;
    });
}

void AppDelegate::didReceiveRemoteNotification(ui::Application&, const std::string& userInfoJson) {
    std::cout << consoleText(userInfoJson) << std::endl;
}

std::optional<unsigned> AppDelegate::supportedInterfaceOrientations(ui::Application&, ui::Window*) {
    return orientationLock;
}

}  // namespace zv::app
