// The sender against the test receiver over real TLS on 127.0.0.1, with the
// receiver playing zorivel-service's sample stream through libmpv.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "platform/cast/cast.h"
#include "platform/cast/frame.h"
#include "platform/cast/payload.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/runloop.h"
#include "tests/cast/fixture.h"

namespace zv::cast {
namespace {

using nlohmann::json;

// Adds nothing to the fixture; each test sets up its own context and timing.
class SessionTest : public CastFixture {};

TEST_F(SessionTest, ConfiguredReceiverConnectsLaunchesAndPlaysWhatIsLoaded) {
    std::vector<int> states;
    // Records every cast-state change in order, read from the notification's user info.
    NotificationCenter::defaultCenter().addObserver(
        this, kCastStateDidChangeNotification,
        [&](const Notification& n) { states.push_back(std::any_cast<int>(n.userInfo.at(kCastStateKey))); });
    setUpContext();
    EXPECT_EQ(context()->castState(), CastStateNotConnected);
    // The fixture configures exactly one receiver.
    ASSERT_EQ(context()->devices().size(), 1u);

    connect();
    // Known from configuration, then connecting, then connected.
    EXPECT_EQ(states, (std::vector<int>{CastStateNotConnected, CastStateConnecting, CastStateConnected}));

    // The order of the set-up on the wire (the last of it may still be on its way).
    ASSERT_TRUE(receiver->waitForLog([](const std::vector<receiver::Received>& all) {
        return std::count_if(all.begin(), all.end(),
                             [](const receiver::Received& r) { return r.ns != kNamespaceHeartbeat; }) >= 5;
    }));
    std::vector<std::string> setUp;
    // Heartbeats are left out because their count and timing vary.
    for (const auto& r : receiver->received())
        if (r.ns != kNamespaceHeartbeat) setUp.push_back(r.destination + " " + r.type());
    ASSERT_GE(setUp.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(setUp.begin(), setUp.begin() + 5),
              (std::vector<std::string>{"receiver-0 CONNECT", "receiver-0 GET_STATUS", "receiver-0 LAUNCH",
                                        "web-0 CONNECT", "web-0 GET_STATUS"}));
    auto launch = find("LAUNCH");
    ASSERT_TRUE(launch);
    EXPECT_EQ(json::parse(launch->payload)["appId"], "CC1AD845");

    const std::string stream = server->baseUrl() + "/media/series.m3u8";
    auto* client = context()->sessionManager().currentCastSession()->remoteMediaClient();
    // The test treats a zero return from loadMedia as a request that was not sent.
    ASSERT_NE(client->loadMedia(sampleMedia(stream)), 0);
    ASSERT_TRUE(receiver->waitFor([](const receiver::Received& r) { return r.type() == "LOAD"; }));
    auto load = json::parse(find("LOAD")->payload);
    // The LOAD names the session in which the receiver application was launched.
    EXPECT_EQ(load["sessionId"], context()->sessionManager().currentCastSession()->sessionID());
    EXPECT_EQ(load["media"], json::parse(R"({"contentId":")" + stream + R"(","streamType":"NONE",
        "contentType":"application/vnd.apple.mpegurl","metadata":{"metadataType":0,"title":"قلعة الرمال",
        "subtitle":"الحلقة 3","images":[{"url":"http://127.0.0.1/p.jpg","width":200,"height":285}]}})"));

    // The receiver really plays it, and the client hears its time advance.
    ASSERT_TRUE(pump([&] { return receiver->playerState() == "PLAYING" && receiver->currentTime() > 0.5; }));
    int statuses = 0;
    NotificationCenter::defaultCenter().addObserver(this, kMediaStatusDidUpdateNotification,
                                                    [&](const Notification&) { ++statuses; });
    auto playingPastHalfASecond = [&] {
        return client->mediaStatus() && client->mediaStatus()->playerState == "PLAYING" &&
               client->mediaStatus()->currentTime > 0.5;
    };
    // Asked again after each answer until one says so.
    ASSERT_TRUE(pump([&] {
        if (playingPastHalfASecond()) return true;
        const int before = statuses;
        client->requestStatus();
        return pump([&] { return statuses > before; }, 10) && playingPastHalfASecond();
    }));
    EXPECT_EQ(client->mediaStatus()->media->metadata->stringForKey(kMetadataKeySubtitle), "الحلقة 3");
    // The sample stream lasts about six seconds.
    EXPECT_NEAR(client->mediaStatus()->duration.value_or(0), 6.0, 0.5);
    NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(SessionTest, CommandsChangeTheReceiverAndTheStatusFollowsIt) {
    setUpContext();
    connect();
    auto* client = context()->sessionManager().currentCastSession()->remoteMediaClient();
    client->loadMedia(sampleMedia(server->baseUrl() + "/media/series.m3u8"));
    ASSERT_TRUE(pump([&] { return client->mediaStatus() && client->mediaStatus()->playerState == "PLAYING"; }));

    // The commands run in order against one playing session, so SEEK happens while paused and is
    // expected to leave the receiver paused.
    struct Step {
        const char* command;
        std::function<int()> send;
        std::string expected;  // the state the receiver and then the client report
    } steps[] = {
        {"PAUSE", [&] { return client->pause(); }, "PAUSED"},
        {"SEEK", [&] { return client->seek(4.0); }, "PAUSED"},
        {"PLAY", [&] { return client->play(); }, "PLAYING"},
        {"STOP", [&] { return client->stop(); }, "IDLE"},
    };
    for (auto& step : steps) {
        ASSERT_NE(step.send(), 0) << step.command;
        ASSERT_TRUE(pump([&] { return receiver->playerState() == step.expected; })) << step.command;
        // Only the seek also has to move the client's reported time near 4.
        const bool seek = std::string(step.command) == "SEEK";
        ASSERT_TRUE(pump([&] {
            return client->mediaStatus()->playerState == step.expected &&
                   (!seek || std::abs(client->mediaStatus()->currentTime - 4.0) < 0.5);
        })) << step.command;
        if (seek) {
            EXPECT_NEAR(receiver->currentTime(), 4.0, 0.5);
            EXPECT_NEAR(client->mediaStatus()->currentTime, 4.0, 0.5);
        }
    }
    // Every command named the receiver's media session.
    for (const char* type : {"PAUSE", "SEEK", "PLAY", "STOP"})
        EXPECT_EQ(json::parse(find(type)->payload)["mediaSessionId"], client->mediaStatus()->mediaSessionId) << type;
    EXPECT_EQ(json::parse(find("SEEK")->payload)["currentTime"], 4.0);
}

TEST_F(SessionTest, HeartbeatsKeepAQuietSessionAliveAndAnsweredPingsCount) {
    CastTiming fast;
    // At a 0.1-second interval and a 0.5-second time-out, five PINGs fall within each time-out
    // window.
    fast.heartbeatInterval = 0.1;
    fast.heartbeatTimeout = 0.5;
    setUpContext(fast);
    connect();
    ASSERT_TRUE(receiver->waitForLog([&](const std::vector<receiver::Received>& log) {
        int pings = 0;
        for (const auto& r : log) pings += r.ns == kNamespaceHeartbeat && r.type() == "PING";
        return pings >= 15;  // three time-outs' worth of PINGs
    }));
    // Runs queued main-queue work, so a pending session end would be seen by the checks below.
    MainQueue::main().runUntilIdle();
    // The end reason is printed if the session ended.
    EXPECT_TRUE(context()->sessionManager().hasConnectedCastSession()) << context()->sessionManager().lastEndReason();
    EXPECT_EQ(context()->castState(), CastStateConnected);
}

TEST_F(SessionTest, AReceiverThatFailsEndsTheSessionCleanly) {
    struct Case {
        const char* what;
        std::function<void(receiver::Receiver&)> fault;
        const char* reason;
    } cases[] = {
        {"stops answering", [](receiver::Receiver& r) { r.setSilent(true); }, "stopped answering"},
        {"closes the socket", [](receiver::Receiver& r) { r.dropConnections(); }, "closed the connection"},
        {"sends a garbage frame", [](receiver::Receiver& r) { r.sendGarbage(); }, "malformed frame"},
    };
    CastTiming fast;
    fast.heartbeatInterval = 0.1;
    fast.heartbeatTimeout = 0.5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a fresh receiver and sets up the context again, so a fault from one
        // case does not carry into the next.
        restartReceiver();
        setUpContext(fast);
        connect();
        // The fault is applied only after a session is connected.
        c.fault(*receiver);
        ASSERT_TRUE(pump([&] { return !context()->sessionManager().hasConnectedCastSession(); }));
        EXPECT_EQ(context()->castState(), CastStateNotConnected);
        // The end reason must name the kind of failure.
        EXPECT_NE(context()->sessionManager().lastEndReason().find(c.reason), std::string::npos)
            << context()->sessionManager().lastEndReason();
        // The receiver is still listed and can be connected to again.
        receiver->setSilent(false);
        connect();
    }
}

TEST_F(SessionTest, StopCastingStopsTheApplicationAndAnUnreachableReceiverFallsBack) {
    setUpContext();
    connect();
    // The session id is saved first because the STOP sent on ending must name it.
    const std::string sessionId = context()->sessionManager().currentCastSession()->sessionID();
    context()->sessionManager().endSession(true);
    EXPECT_EQ(context()->castState(), CastStateNotConnected);
    ASSERT_TRUE(receiver->waitFor([](const receiver::Received& r) { return r.type() == "STOP"; }));
    auto stop = find("STOP");
    EXPECT_EQ(stop->ns, kNamespaceReceiver);
    EXPECT_EQ(json::parse(stop->payload)["sessionId"], sessionId);

    // A receiver that is gone: connecting, then back to "not connected".
    const Device gone = context()->devices()[0];
    // With the receiver stopped, the saved device points at nothing that answers.
    receiver->stop();
    // The observer is added after the stop, so only the new attempt's own state changes are
    // recorded.
    std::vector<int> states;
    NotificationCenter::defaultCenter().addObserver(
        this, kCastStateDidChangeNotification,
        [&](const Notification& n) { states.push_back(std::any_cast<int>(n.userInfo.at(kCastStateKey))); });
    context()->sessionManager().startSession(gone);
    ASSERT_TRUE(pump([&] { return context()->castState() == CastStateNotConnected; }));
    EXPECT_EQ(states, (std::vector<int>{CastStateConnecting, CastStateNotConnected}));
    EXPECT_NE(context()->sessionManager().lastEndReason().find("cannot connect"), std::string::npos);
    // Losing the last receiver leaves no devices.
    context()->deviceLost(gone.id);
    EXPECT_EQ(context()->castState(), CastStateNoDevicesAvailable);
    NotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace
}  // namespace zv::cast
