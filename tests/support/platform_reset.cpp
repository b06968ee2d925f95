#include "tests/support/platform_reset.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/avkit/audio_session.h"
#include "platform/avkit/player.h"
#include "platform/cast/cast.h"
#include "platform/foundation/date_formatting.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/http_client.h"
#include "platform/images/image_loader.h"
#include "platform/messaging/messaging.h"
#include "platform/permissions/permissions.h"
#include "platform/runloop/runloop.h"
#include "platform/sdks/ad_mediation.h"
#include "platform/sdks/call_log.h"
#include "platform/sdks/mobile_ads.h"
#include "platform/sdks/second_push.h"
#include "platform/sdks/social.h"
#include "platform/sdks/store_review.h"
#include "platform/uikit/uikit.h"
#include "platform/webkit/web_view.h"

namespace zv::test_support {

namespace {

// The engine's module as the process was started with it.
const std::optional<std::string>& startingWebEngine() {
    static const std::optional<std::string> value = [] {
        const char* v = std::getenv("ZORIVEL_WEB_ENGINE");
        return v ? std::optional<std::string>(v) : std::nullopt;
    }();
    return value;
}

}  // namespace

void resetPlatform(const ResetOptions& options) {
    auto& queue = MainQueue::main();
    queue.bindToCurrentThread();
    options.virtualClock ? queue.useVirtualClock() : queue.useRealClock();
    // Dropped tasks may hold the last reference to screens of the last test:
    // they go first, while everything they might touch is still in place.
    queue.reset();

    // The SDK layers hold their delegates by plain pointer: unhook them.
    Messaging::messaging().setDelegate(nullptr);
    UserNotificationCenter::current().setDelegate(nullptr);
    cast::Logger::sharedInstance().setDelegate(nullptr);

    ui::Application::shared().reset();
    ui::Device::current().reset();
    ui::FeedbackLog::shared().clear();
    ui::TabBarItem::appearance().reset();

    sdks::CallLog::shared().clear();
    sdks::MobileAds::sharedInstance().resetForTesting();
    sdks::AdMediation::resetForTesting();
    sdks::SecondPush::resetForTesting();
    sdks::AppEvents::shared().resetForTesting();
    sdks::SocialSettings::shared().resetForTesting();
    sdks::AudienceNetworkSettings::resetForTesting();
    sdks::StoreReview::resetForTesting();
    cast::CastContext::resetForTesting();
    cast::CastContext::setDiscoverySettings({});
    av::AVAudioSession::sharedInstance().reset();
    // Tests play silently: an audio device, where there is one, leaks in its
    // own libraries and makes no test stronger.
    av::Player::setAudioOutput("null");
    Date::setNowSourceForTesting({});
    web::setOpener({});
    if (options.webEngine) {
        if (const auto& engine = startingWebEngine()) ::setenv("ZORIVEL_WEB_ENGINE", engine->c_str(), 1);
        else ::unsetenv("ZORIVEL_WEB_ENGINE");
    } else {
        startingWebEngine();
        ::setenv("ZORIVEL_WEB_ENGINE", "/nonexistent/no-engine.so", 1);
    }

    Messaging::messaging().resetForTesting();
    auto& permissions = PermissionStore::shared();
    permissions.setPromptHandler(nullptr);
    permissions.clearRequests();
    if (options.dataDirectory.empty()) {
        permissions.setDataDirectory("");
        permissions.setPolicy(PromptPolicy::prompt);
    } else {
        const std::filesystem::path dir = options.dataDirectory;
        UserDefaults::standard().open((dir / "defaults.json").string());
        Messaging::messaging().setDataDirectory(dir.string());
        permissions.setDataDirectory(dir.string());
        permissions.setPolicy(PromptPolicy::grant);
    }
    // And whatever the departing screens posted on their way out.
    queue.reset();
}

bool runUntilQuiet(double realTimeout) {
    auto& queue = MainQueue::main();
    return queue.runUntil(
        [&] {
            return http::Client::requestsInFlight() == 0 && images::ImageLoader::shared().pendingCount() == 0 &&
                   queue.runUntilIdle() == 0;
        },
        realTimeout);
}

bool settle(double virtualSeconds, Answers answers) {
    auto& queue = MainQueue::main();
    if (answers == Answers::leftInFlight) {
        queue.runUntilIdle();
        queue.advance(virtualSeconds);
        queue.runUntilIdle();
        return true;
    }
    bool quiet = runUntilQuiet();
    queue.advance(virtualSeconds);
    return runUntilQuiet() && quiet;
}

bool pumpUntil(const std::function<bool()>& done, double realTimeout) {
    auto& queue = MainQueue::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeout);
    while (std::chrono::steady_clock::now() < deadline) {
        if (queue.runUntil(done, 0.01)) return true;
        if (queue.usesVirtualClock()) queue.advance(0.05);
    }
    return done();
}

}  // namespace zv::test_support
