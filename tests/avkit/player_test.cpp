// The player against the sample streams of zorivel-service on 127.0.0.1,
// played by a real libmpv with silent audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/avkit/player.h"
#include "platform/runloop/runloop.h"
#include "tests/avkit/served_media.h"
#include "tools/service/service.h"
#include "tests/support/platform_reset.h"

namespace zv::av {
namespace {

// The dominant colour of the episodes' sample stream (scripts/make-media.sh).
constexpr int kSeriesRed = 0x1f, kSeriesGreen = 0x5f, kSeriesBlue = 0xbf;

// A BGR0 picture as the renderer would hand it over.
struct Picture {
    int width, height, stride;
    std::vector<std::uint8_t> bytes;
    Picture(int w, int h) : width(w), height(h), stride(w * 4), bytes(std::size_t(stride) * h, 0x55) {}
    std::uint8_t* data() { return bytes.data(); }
    // Share of the pixels in rows [top, bottom) within `tolerance` of the colour.
    double shareNear(int red, int green, int blue, int top, int bottom, int tolerance = 24) const {
        long near = 0, all = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x, ++all) {
                const std::uint8_t* p = &bytes[std::size_t(y) * stride + std::size_t(x) * 4];
                near += std::abs(p[0] - blue) <= tolerance && std::abs(p[1] - green) <= tolerance &&
                        std::abs(p[2] - red) <= tolerance;
            }
        return all ? double(near) / double(all) : 0;
    }
};

using PlayerTest = testing::ServedMediaTest;
using testing::waitFor;

TEST_F(PlayerTest, PlaysTheSampleStreamAndReportsOnTheMainThread) {
    auto player = std::make_unique<Player>(address("/media/series.m3u8"));
    std::vector<PlayerChange> changes;
    std::vector<TimeControlStatus> timeControls;
    bool offMainThread = false;
    player->addObserver([&](Player& p, PlayerChange change) {
        offMainThread = offMainThread || !MainQueue::main().isMainThread();
        changes.push_back(change);
        if (change == PlayerChange::timeControlStatus) timeControls.push_back(p.timeControlStatus());
    });

    // A new player waits for play(), and reports only from the main queue.
    EXPECT_EQ(player->status(), PlayerStatus::unknown);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::paused);

    ASSERT_TRUE(waitFor([&] { return player->status() != PlayerStatus::unknown; }));
    ASSERT_EQ(player->status(), PlayerStatus::readyToPlay) << player->error();
    ASSERT_TRUE(waitFor([&] { return player->duration().has_value(); }));
    EXPECT_NEAR(*player->duration(), 6.0, 0.25);
    // At the start: the first frame's timestamp, which the stream may put a few
    // milliseconds in.
    EXPECT_NEAR(player->currentTime(), 0, 0.1);

    player->play();
    EXPECT_EQ(player->rate(), 1);
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::waitingToPlayAtSpecifiedRate);
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == TimeControlStatus::playing; }));
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 1.0; }));

    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), PlayerChange::status), 1);
    EXPECT_EQ(timeControls, (std::vector<TimeControlStatus>{TimeControlStatus::waitingToPlayAtSpecifiedRate,
                                                            TimeControlStatus::playing}));
    auto size = player->presentationSize();
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (std::pair<int, int>(480, 270)));
    EXPECT_TRUE(requested("/media/series.m3u8"));
    EXPECT_TRUE(requested("/media/series_000.ts"));
}

TEST_F(PlayerTest, PauseHoldsThePositionAndPlayGoesOn) {
    // Played at once, as the player screen does, with quick changes: the
    // last one wins, whatever mpv reports on the way.
    auto player = std::make_unique<Player>(address("/media/series.m3u8"));
    player->play();
    player->pause();
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.5; }));
    EXPECT_EQ(player->rate(), 1);

    player->pause();
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::paused);
    // A second player keeps the time, on mpv's own clock: once it has
    // played a little the pause has reached the first one's core, and the
    // position then stands still while the second plays on.
    auto clock = readySeriesPlayer();
    clock->play();
    ASSERT_TRUE(waitFor([&] { return clock->currentTime() > 0.3; }));
    const double held = player->currentTime();
    EXPECT_GT(held, 0.5);
    const double from = clock->currentTime();
    ASSERT_TRUE(waitFor([&] { return clock->currentTime() > from + 0.6; }));
    EXPECT_EQ(player->currentTime(), held);
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::paused);

    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > held + 0.5; }));
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::playing);
}

TEST_F(PlayerTest, StopsAtTheEndOfTheStream) {
    auto player = readySeriesPlayer();
    std::vector<PlayerChange> changes;
    player->addObserver([&](Player&, PlayerChange change) { changes.push_back(change); });
    player->setRate(4);  // a shorter wait for the end
    EXPECT_EQ(player->rate(), 4);
    player->setRate(-1);  // ignored
    EXPECT_EQ(player->rate(), 4);

    ASSERT_TRUE(waitFor([&] { return player->rate() == 0; }))
        << "at " << player->currentTime() << " s, time control " << int(player->timeControlStatus());
    EXPECT_EQ(std::count(changes.begin(), changes.end(), PlayerChange::rate), 1);
    EXPECT_EQ(player->timeControlStatus(), TimeControlStatus::paused);
    EXPECT_EQ(player->status(), PlayerStatus::readyToPlay);
    EXPECT_NEAR(player->currentTime(), 6.0, 0.5);
    EXPECT_TRUE(requested("/media/series_002.ts"));
}

TEST_F(PlayerTest, RendersTheVideoScaledToFitWithBlackBars) {
    auto player = readySeriesPlayer();
    bool frameReported = false;
    player->addObserver([&](Player&, PlayerChange change) { frameReported |= change == PlayerChange::frame; });
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->frameAvailable() && player->currentTime() > 0.3; }));
    EXPECT_TRUE(frameReported);

    // Same shape as the video: its colour fills the picture (less the
    // running time and the moving square).
    Picture wide(320, 180);
    ASSERT_TRUE(player->renderFrame(wide.width, wide.height, wide.data(), wide.stride));
    EXPECT_FALSE(player->frameAvailable());
    EXPECT_GT(wide.shareNear(kSeriesRed, kSeriesGreen, kSeriesBlue, 0, wide.height), 0.7);
    EXPECT_LT(wide.shareNear(0, 0, 0, 0, wide.height), 0.05);

    // A portrait target: the 16:9 picture sits in the middle, black above
    // and below (rows 0-100 are above it; 160-210 inside, clear of the
    // running time at its top and the square near its bottom).
    Picture tall(180, 360);
    ASSERT_TRUE(player->renderFrame(tall.width, tall.height, tall.data(), tall.stride));
    EXPECT_GT(tall.shareNear(0, 0, 0, 0, 100, 8), 0.99);
    EXPECT_GT(tall.shareNear(0, 0, 0, 260, 360, 8), 0.99);
    EXPECT_GT(tall.shareNear(kSeriesRed, kSeriesGreen, kSeriesBlue, 160, 210), 0.9);

    // A padded stride: rows start where the stride says.
    Picture padded(160, 90);
    padded.stride = 256 * 4;
    padded.bytes.assign(std::size_t(padded.stride) * padded.height, 0);
    ASSERT_TRUE(player->renderFrame(padded.width, padded.height, padded.data(), padded.stride));
    EXPECT_GT(padded.shareNear(kSeriesRed, kSeriesGreen, kSeriesBlue, 0, padded.height), 0.6);

    // Buffers the player cannot draw into are refused, not written.
    Picture small(8, 8);
    EXPECT_FALSE(player->renderFrame(8, 8, small.data(), 8 * 4 - 4));  // stride too short
    EXPECT_FALSE(player->renderFrame(8, 8, small.data(), 8 * 4 + 2));  // not whole pixels
    EXPECT_FALSE(player->renderFrame(0, 8, small.data(), 8 * 4));
    EXPECT_FALSE(player->renderFrame(8, 8, nullptr, 8 * 4));
    EXPECT_TRUE(std::all_of(small.bytes.begin(), small.bytes.end(), [](std::uint8_t b) { return b == 0x55; }));
}

// Every sample the service offers plays, and shows its own colour.
TEST_F(PlayerTest, PlaysEachServedSample) {
    struct Case {
        std::string path;
        int red, green, blue;  // scripts/make-media.sh
        double seconds = 6.0;
    };
    const std::vector<Case> cases = {
        {"/media/series.mp4", kSeriesRed, kSeriesGreen, kSeriesBlue},
        {"/media/film.mp4", 0xc0, 0x61, 0x2b, 10.0},  // the IPTV sample film: 720p, 10 s
        {"/media/live.m3u8", 0x2e, 0x9e, 0x4f},
        {"/ios/live/mo.m3u8?link=waha", 0x2e, 0x9e, 0x4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Player player(address(c.path));
        player.play();
        ASSERT_TRUE(waitFor([&] { return player.status() != PlayerStatus::unknown; }));
        ASSERT_EQ(player.status(), PlayerStatus::readyToPlay) << player.error();
        ASSERT_TRUE(waitFor([&] { return player.frameAvailable() && player.currentTime() > 0.2; }));
        ASSERT_TRUE(player.duration().has_value());
        EXPECT_NEAR(*player.duration(), c.seconds, 0.25);
        Picture picture(160, 90);
        ASSERT_TRUE(player.renderFrame(picture.width, picture.height, picture.data(), picture.stride));
        EXPECT_GT(picture.shareNear(c.red, c.green, c.blue, 0, picture.height), 0.7);
    }
}

// Addresses that fail: those never given to mpv, and those the server fails.
TEST_F(PlayerTest, FailedAddressesEndInFailedStatus) {
    struct Case {
        std::string url;
        bool opened;  // handed to mpv (and so to the server when it is ours)
    };
    const std::string base = server->baseUrl();
    const std::vector<Case> cases = {
        {"", false},
        {"file://" + (service::defaultMediaDir() / "series.m3u8").string(), false},
        {(service::defaultMediaDir() / "series.m3u8").string(), false},
        {"ftp://127.0.0.1/series.m3u8", false},
        {"lavfi://testsrc", false},
        {base + "/media/series.m3u8 ", false},
        {base + "/media/series.m3u8\n", false},
        {"http:///media/series.m3u8", false},
        {base + "/media/missing.m3u8", true},
        {"http://127.0.0.1:1/media/series.m3u8", true},  // nothing listens there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        server->clearRequests();
        Player player(c.url);
        player.play();
        int statusChanges = 0;
        player.addObserver([&](Player&, PlayerChange change) { statusChanges += change == PlayerChange::status; });
        EXPECT_EQ(player.status(), PlayerStatus::unknown);  // reported from the main queue
        ASSERT_TRUE(waitFor([&] { return player.status() != PlayerStatus::unknown; }));
        EXPECT_EQ(player.status(), PlayerStatus::failed);
        EXPECT_FALSE(player.error().empty());
        EXPECT_EQ(statusChanges, 1);
        EXPECT_EQ(player.rate(), 0);
        EXPECT_EQ(player.timeControlStatus(), TimeControlStatus::paused);
        Picture picture(16, 16);
        if (!c.opened) {
            EXPECT_EQ(player.error(), "unsupported URL");
            EXPECT_FALSE(player.renderFrame(16, 16, picture.data(), picture.stride));
            EXPECT_TRUE(server->requests().empty());
        } else if (c.url.rfind(base, 0) == 0) {
            EXPECT_TRUE(requested("/media/missing.m3u8"));
        }
    }
}

TEST(PlayableAddress, OnlyHttpAndHttpsWithAHost) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://127.0.0.1:8787/media/series.m3u8", true},
        {"https://example.org/live/index.m3u8?link=a", true},
        {"HTTP://127.0.0.1/x", true},
        {"http://user@host/x", true},
        {"http://host", true},
        {"http://", false},
        {"http://@/x", false},
        {"http://:80/x", false},
        {"https:/host/x", false},
        {"httpx://host/x", false},
        {"rtmp://host/x", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"http://host/a b", false},
        {"http://host/\tx", false},
        {" http://host/x", false},
        {"", false},
    };
    for (const auto& [url, playable] : cases) EXPECT_EQ(Player::isPlayableAddress(url), playable) << url;
}

TEST_F(PlayerTest, ObserversCanLeaveAndThePlayerCanEndAnyTime) {
    // Removed observers hear nothing more.
    auto player = std::make_unique<Player>(address("/media/series.m3u8"));
    int heard = 0;
    const auto id = player->addObserver([&](Player&, PlayerChange) { ++heard; });
    player->removeObserver(id);

    // An observer that ends the player from inside a report.
    bool ended = false;
    player->addObserver([&](Player& p, PlayerChange change) {
        if (change == PlayerChange::status && p.status() == PlayerStatus::readyToPlay) {
            player.reset();
            ended = true;
        }
    });
    ASSERT_TRUE(waitFor([&] { return ended; }));
    EXPECT_EQ(heard, 0);
    // The player's end waited for mpv to stop: whatever mpv still had
    // queued is on the main queue now, and finds no player.
    MainQueue::main().runUntilIdle();

    // Ended while playing, with frames and events on their way.
    auto playing = readySeriesPlayer();
    playing->play();
    ASSERT_TRUE(waitFor([&] { return playing->timeControlStatus() == TimeControlStatus::playing; }));
    playing.reset();
    MainQueue::main().runUntilIdle();
}

TEST(AudioOutput, SetterWinsOverTheEnvironment) {
    setenv("ZORIVEL_AO", "pulse", 1);
    Player::setAudioOutput("");
    EXPECT_EQ(Player::audioOutput(), "pulse");
    Player::setAudioOutput("null");
    EXPECT_EQ(Player::audioOutput(), "null");
    unsetenv("ZORIVEL_AO");
}

}  // namespace
}  // namespace zv::av
