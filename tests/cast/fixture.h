#pragma once
// A cast context pointed at the test receiver (configured, no DNS-SD), and
// zorivel-service for the media it plays. The main queue runs on the
// virtual clock; network answers arrive through its posts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "config/config.h"
#include "platform/cast/cast.h"
#include "platform/runloop/runloop.h"
#include "tests/support/platform_reset.h"
#include "tools/receiver/receiver.h"
#include "tools/service/service.h"

namespace zv::cast {

class CastFixture : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        service::Options options;
        options.api_key = Config::builtin().api_key;
        server = std::make_unique<service::Server>(options);
        server->start();
        restartReceiver();
    }
    void TearDown() override {
        CastContext::resetForTesting();
        receiver.reset();
        server->stop();
        reset();
    }
    // The shared state a test starts from (and leaves).
    virtual void reset() { test_support::resetPlatform(); }

    void restartReceiver() {
        CastContext::resetForTesting();
        receiver.reset();
        receiver::Options options;
        options.announce = false;
        receiver = std::make_unique<receiver::Receiver>(options);
        receiver->start();
    }

    // The shared context, knowing the receiver from configuration.
    void setUpContext(std::optional<CastTiming> timing = std::nullopt) {
        CastContext::resetForTesting();
        CastContext::DiscoverySettings settings;
        settings.configured = parseConfiguredReceivers("Test@127.0.0.1:" + std::to_string(receiver->port()));
        settings.dnssd = false;
        CastContext::setDiscoverySettings(settings);
        CastContext::setSharedInstance(CastOptions(DiscoveryCriteria(kDefaultMediaReceiverApplicationID)));
        if (timing) context()->setTiming(*timing);
    }
    CastContext* context() const { return CastContext::sharedInstance(); }

    void connect() {
        context()->sessionManager().startSession(context()->devices().at(0));
        ASSERT_TRUE(pump([&] { return context()->sessionManager().hasConnectedCastSession(); }))
            << context()->sessionManager().lastEndReason();
    }

    // Runs the main queue until `done`, at most `realTimeout` seconds of wall
    // time (a bound for a loaded machine, not a wait).
    static bool pump(const std::function<bool()>& done, double realTimeout = 60) {
        return test_support::pumpUntil(done, realTimeout);
    }

    // The last message of that type the receiver got.
    std::optional<receiver::Received> find(const std::string& type) const {
        std::optional<receiver::Received> found;
        for (const auto& r : receiver->received())
            if (r.type() == type) found = r;
        return found;
    }

    static MediaInformation sampleMedia(const std::string& url) {
        MediaMetadata metadata;
        metadata.setString("قلعة الرمال", kMetadataKeyTitle);
        metadata.setString("الحلقة 3", kMetadataKeySubtitle);
        metadata.addImage(Image{"http://127.0.0.1/p.jpg", 200, 285});
        return MediaInformationBuilder(url)
            .streamType(MediaStreamType::None)
            .contentType("application/vnd.apple.mpegurl")
            .metadata(metadata)
            .build();
    }

    std::unique_ptr<service::Server> server;
    std::unique_ptr<receiver::Receiver> receiver;
};

}  // namespace zv::cast
