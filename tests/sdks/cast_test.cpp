#include "platform/cast/cast.h"

#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "platform/sdks/call_log.h"
#include "tests/support/platform_reset.h"

using namespace zv::cast;
using zv::Notification;
using zv::NotificationCenter;

namespace {

class CastTest : public ::testing::Test {
protected:
    void SetUp() override { zv::test_support::resetPlatform(); }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        zv::test_support::resetPlatform();
    }
    void setUpContext() {
        CastContext::setSharedInstance(CastOptions(DiscoveryCriteria(kDefaultMediaReceiverApplicationID)));
    }
};

TEST_F(CastTest, StateNotificationIsPostedOnlyOnAChange) {
    EXPECT_EQ(CastContext::sharedInstance(), nullptr);
    setUpContext();
    CastContext* context = CastContext::sharedInstance();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->castState(), CastStateNoDevicesAvailable);

    std::vector<int> posted;   // the state carried by each notification
    std::vector<int> readBack; // the context's state when it arrives
    NotificationCenter::defaultCenter().addObserver(
        this, kCastStateDidChangeNotification,
        [&](const Notification& n) {
            posted.push_back(std::any_cast<int>(n.userInfo.at(kCastStateKey)));
            readBack.push_back(CastContext::sharedInstance()->castState());
        },
        context);

    for (CastState s : {CastStateNoDevicesAvailable, CastStateNotConnected, CastStateNotConnected,
                        CastStateConnecting, CastStateConnected, CastStateConnected, CastStateNoDevicesAvailable})
        context->setCastStateForTesting(s);
    EXPECT_EQ(posted, (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(readBack, posted);
}

TEST_F(CastTest, SetUpIsKeptOnceAndRecorded) {
    struct Delegate : LoggerDelegate {
        std::vector<std::string> messages;
        void logMessage(const std::string& message, const std::string&) override { messages.push_back(message); }
    } delegate;
    zv::sdks::CallLog::shared().clear();

    setUpContext();
    CastContext* first = CastContext::sharedInstance();
    CastContext::setSharedInstance(CastOptions(DiscoveryCriteria("OTHERAPP")));
    EXPECT_EQ(CastContext::sharedInstance(), first);
    EXPECT_EQ(first->options().discoveryCriteria.applicationID, "CC1AD845");

    Logger::sharedInstance().setDelegate(&delegate);
    Logger::sharedInstance().log("device lost");
    EXPECT_EQ(delegate.messages, std::vector<std::string>{"device lost"});
    first->setUseDefaultExpandedMediaControls(true);
    EXPECT_TRUE(first->useDefaultExpandedMediaControls());

    EXPECT_EQ(zv::sdks::CallLog::shared().lines(),
              (std::vector<std::string>{"cast.setSharedInstance applicationID=CC1AD845", "cast.logger.setDelegate set",
                                        "cast.useDefaultExpandedMediaControls true"}));
}

TEST_F(CastTest, MediaLoadsGoThroughTheCurrentSession) {
    setUpContext();
    CastContext* context = CastContext::sharedInstance();
    SessionManager& sessions = context->sessionManager();
    EXPECT_FALSE(sessions.hasConnectedCastSession());
    EXPECT_EQ(sessions.currentCastSession(), nullptr);

    auto session = std::make_shared<CastSession>();
    sessions.setCurrentCastSessionForTesting(session);
    ASSERT_TRUE(sessions.hasConnectedCastSession());

    MediaMetadata metadata;
    metadata.setString("مسلسل", kMetadataKeyTitle);
    metadata.setString("الحلقة 3", kMetadataKeySubtitle);
    metadata.addImage({"http://127.0.0.1:8787/images/p.jpg", 200, 285});
    MediaInformation info = MediaInformationBuilder("http://127.0.0.1:8787/ep/3.m3u8\n")
                                .streamType(MediaStreamType::None)
                                .contentType("application/vnd.apple.mpegurl")
                                .metadata(metadata)
                                .build();
    RemoteMediaClient* client = sessions.currentCastSession()->remoteMediaClient();
    ASSERT_NE(client, nullptr);
    // A bare session has no receiver behind it: the load is kept, not sent.
    EXPECT_EQ(client->loadMedia(info), 0);

    ASSERT_EQ(client->loadRequests().size(), 1u);
    const MediaInformation& loaded = client->loadRequests()[0];
    EXPECT_EQ(loaded.contentURL, "http://127.0.0.1:8787/ep/3.m3u8\n");
    EXPECT_STREQ(streamTypeName(loaded.streamType), "NONE");
    EXPECT_EQ(loaded.contentType, "application/vnd.apple.mpegurl");
    ASSERT_TRUE(loaded.metadata);
    EXPECT_EQ(loaded.metadata->metadataType(), MediaMetadataTypeGeneric);
    EXPECT_EQ(loaded.metadata->stringForKey(kMetadataKeyTitle), "مسلسل");
    EXPECT_EQ(loaded.metadata->stringForKey(kMetadataKeySubtitle), "الحلقة 3");
    EXPECT_EQ(loaded.metadata->stringForKey("studio"), std::nullopt);
    EXPECT_EQ(loaded.metadata->images(), (std::vector<Image>{{"http://127.0.0.1:8787/images/p.jpg", 200, 285}}));

    // A session that lost its media channel.
    session->setRemoteMediaClient(nullptr);
    EXPECT_EQ(sessions.currentCastSession()->remoteMediaClient(), nullptr);

    int shown = 0;
    context->setExpandedControlsPresenter([&] { ++shown; });
    context->presentDefaultExpandedMediaControls();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(context->expandedControlsPresentations(), 1);
}

}  // namespace
