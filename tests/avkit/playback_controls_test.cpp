// The player view controller's transport controls, driven through the
// window's input path against the sample stream that libmpv really plays.
// The queue runs on the virtual clock for the controls' own timers (hiding,
// the shown time), while mpv's events arrive as they come.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/avkit/player_view_controller.h"
#include "platform/uikit/uikit.h"
#include "tests/avkit/served_media.h"

namespace zv::av {
namespace {

using testing::waitFor;

class PlaybackControlsTest : public testing::ServedMediaTest {
protected:
    void SetUp() override {
        ServedMediaTest::SetUp();
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Full screen, as the player screen embeds it: a host with the
        // player view controller as a child.
        host = std::make_shared<ui::ViewController>();
        host->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        controller = std::make_shared<AVPlayerViewController>();
        host->addChild(controller);
        host->view()->addSubview(controller->view());
        controller->didMove(host.get());
        root->present(host, false);
        ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == host; }));
        controls = controller->playbackControls();
        ASSERT_NE(controls, nullptr);
    }
    void TearDown() override {
        controller.reset();
        host.reset();
        root.reset();
        window.reset();
        ServedMediaTest::TearDown();
    }
    test_support::ResetOptions resetOptions() const override { return {}; }  // the virtual clock
    void play(const std::string& path) {
        player = std::make_shared<Player>(address(path));
        controller->setPlayer(player);
        ASSERT_TRUE(waitFor([&] { return player->status() != PlayerStatus::unknown; }));
        ASSERT_EQ(player->status(), PlayerStatus::readyToPlay) << player->error();
    }
    void advance(double seconds) { MainQueue::main().advance(seconds); }
    ui::Point centerOf(const std::shared_ptr<ui::View>& v) {
        return v->convertPointTo(v->bounds().center(), nullptr);
    }
    std::string playPauseSymbol() {
        return controls->playPauseButton()->currentImage().systemName();
    }
    // Where the scrubber's thumb would be for `seconds`, in the window.
    ui::Point thumbAt(double seconds) {
        auto s = controls->scrubber();
        double travel = s->bounds().width() - ui::Slider::kThumbSize;
        double x = ui::Slider::kThumbSize / 2 + travel * seconds / s->maximumValue();
        return s->convertPointTo({x, s->bounds().height() / 2}, nullptr);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root, host;
    std::shared_ptr<AVPlayerViewController> controller;
    std::shared_ptr<PlaybackControlsView> controls;
    std::shared_ptr<Player> player;
};

TEST_F(PlaybackControlsTest, ShownOnTapAndWhilePausedHiddenAfterAFewSecondsOfPlayback) {
    EXPECT_TRUE(controller->showsPlaybackControls());
    play("/media/series.m3u8");
    EXPECT_TRUE(controller->areControlsVisible());
    EXPECT_EQ(playPauseSymbol(), "play.fill");

    // Started by the player's owner, not by a tap: the button follows.
    player->play();
    EXPECT_EQ(playPauseSymbol(), "pause.fill");
    // Playback actually under way restarts the count: wait for it first.
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == TimeControlStatus::playing; }));
    advance(AVPlayerViewController::kControlsHideDelay - 0.5);
    EXPECT_TRUE(controller->areControlsVisible());
    advance(1);
    EXPECT_FALSE(controller->areControlsVisible());

    // A tap on the video brings them back, and they go again.
    window->tap(ui::Point{200, 300});
    EXPECT_TRUE(controller->areControlsVisible());
    advance(AVPlayerViewController::kControlsHideDelay + 0.5);
    EXPECT_FALSE(controller->areControlsVisible());
    window->tap(ui::Point{200, 300});
    // A second tap hides them at once.
    window->tap(ui::Point{200, 300});
    EXPECT_FALSE(controller->areControlsVisible());

    // Paused by the button: the controls stay while paused.
    window->tap(ui::Point{200, 300});
    ASSERT_TRUE(window->tap(controls->playPauseButton()));
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(playPauseSymbol(), "play.fill");
    advance(AVPlayerViewController::kControlsHideDelay * 3);
    EXPECT_TRUE(controller->areControlsVisible());
    ASSERT_TRUE(window->tap(controls->playPauseButton()));
    EXPECT_EQ(player->rate(), 1);
    EXPECT_EQ(playPauseSymbol(), "pause.fill");

    // Paused from elsewhere (the screen leaving, the end): shown again.
    window->tap(ui::Point{200, 300});
    EXPECT_FALSE(controller->areControlsVisible());
    player->pause();
    EXPECT_TRUE(controller->areControlsVisible());
    EXPECT_EQ(playPauseSymbol(), "play.fill");

    // Without controls the video is all there is.
    controller->setShowsPlaybackControls(false);
    EXPECT_FALSE(controller->areControlsVisible());
    window->tap(ui::Point{200, 300});
    EXPECT_FALSE(controller->areControlsVisible());
}

TEST_F(PlaybackControlsTest, TheSeekBarAndTheSkipButtonsMoveThePlayerAndTheTimesFollowIt) {
    play("/media/series.m3u8");
    ASSERT_TRUE(waitFor([&] { return player->duration().has_value(); }));
    advance(AVPlayerViewController::kTimeRefreshInterval);
    auto scrubber = controls->scrubber();
    EXPECT_NEAR(scrubber->maximumValue(), 6, 0.25);
    EXPECT_EQ(controls->elapsedLabel()->text(), "0:00");
    EXPECT_EQ(controls->remainingLabel()->text(), "-0:06");
    EXPECT_TRUE(controls->liveLabel()->isHidden());

    // Dragged to the middle while paused: the player goes there.
    window->drag(thumbAt(0), thumbAt(3), 8);
    EXPECT_NEAR(scrubber->value(), 3, 0.05);
    ASSERT_TRUE(waitFor([&] { return !player->isSeeking(); }));
    EXPECT_NEAR(player->currentTime(), 3, 0.2);
    advance(AVPlayerViewController::kTimeRefreshInterval);
    EXPECT_EQ(controls->elapsedLabel()->text(), "0:03");
    EXPECT_EQ(controls->remainingLabel()->text(), "-0:03");
    EXPECT_EQ(player->rate(), 0);  // seeking does not start playback

    // Skipping stops at the ends of the stream.
    ASSERT_TRUE(window->tap(controls->skipBackButton()));
    ASSERT_TRUE(waitFor([&] { return !player->isSeeking(); }));
    EXPECT_NEAR(player->currentTime(), 0, 0.2);
    ASSERT_TRUE(window->tap(controls->skipForwardButton()));
    ASSERT_TRUE(waitFor([&] { return !player->isSeeking(); }));
    EXPECT_NEAR(player->currentTime(), *player->duration(), 0.3);
    advance(AVPlayerViewController::kTimeRefreshInterval);
    EXPECT_EQ(controls->remainingLabel()->text(), "-0:00");

    // Play at the end starts over.
    ASSERT_TRUE(window->tap(controls->playPauseButton()));
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == TimeControlStatus::playing; }));
    ASSERT_TRUE(waitFor([&] { return !player->isSeeking() && player->currentTime() > 0.3; }));
    EXPECT_LT(player->currentTime(), 3);
    advance(AVPlayerViewController::kTimeRefreshInterval);
    EXPECT_LT(scrubber->value(), 3);
}

TEST_F(PlaybackControlsTest, ALiveStreamShowsThatItIsLiveInPlaceOfTheSeekBar) {
    // The sample's segments as a live playlist: no end, no length.
    namespace fs = std::filesystem;
    fs::path media = fs::temp_directory_path() / ("zv-live-" + std::to_string(::getpid()));
    fs::create_directories(media);
    for (const char* seg : {"series_000.ts", "series_001.ts", "series_002.ts"})
        fs::copy_file(service::defaultMediaDir() / seg, media / seg, fs::copy_options::overwrite_existing);
    std::ofstream(media / "series.m3u8") << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                            "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\nseries_000.ts\n"
                                            "#EXTINF:2.0,\nseries_001.ts\n#EXTINF:2.0,\nseries_002.ts\n";
    service::Options options;
    options.api_key = zv::config().api_key;
    options.media_dir = media;
    server = std::make_unique<service::Server>(options);
    server->start();

    play("/media/series.m3u8");
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->timeControlStatus() == TimeControlStatus::playing; }));
    advance(AVPlayerViewController::kTimeRefreshInterval);
    EXPECT_FALSE(player->duration().has_value());
    EXPECT_FALSE(controls->liveLabel()->isHidden());
    EXPECT_TRUE(controls->scrubber()->isHidden());
    EXPECT_TRUE(controls->elapsedLabel()->isHidden());
    EXPECT_TRUE(controls->remainingLabel()->isHidden());
    EXPECT_FALSE(controls->skipForwardButton()->isEnabled());
    server.reset();
    fs::remove_all(media);
}

TEST_F(PlaybackControlsTest, CloseDismissesAndPictureInPictureShowsWhenAllowed) {
    play("/media/series.m3u8");
    auto pip = controls->pictureInPictureButton();
    EXPECT_FALSE(pip->isHidden());
    controller->setAllowsPictureInPicturePlayback(false);
    advance(AVPlayerViewController::kTimeRefreshInterval);
    EXPECT_TRUE(pip->isHidden());
    controller->setAllowsPictureInPicturePlayback(true);
    advance(AVPlayerViewController::kTimeRefreshInterval);
    ASSERT_TRUE(window->tap(pip));
    EXPECT_TRUE(controller->isPictureInPictureActive());
    EXPECT_EQ(pip->currentImage().systemName(), "pip.exit");
    // The platform's default dismissed the screen as picture in picture started.
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    controller->stopPictureInPicture();
    EXPECT_EQ(pip->currentImage().systemName(), "pip.enter");

    root->present(host, false);
    advance(1);
    ASSERT_EQ(root->presentedViewController(), host);
    ASSERT_TRUE(window->tap(controls->closeButton()));
    advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST(PlaybackTimes, WholeSecondsMinutesAndHours) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "0:00"}, Case{5.9, "0:05"}, Case{65, "1:05"}, Case{3723, "1:02:03"},
                          Case{-1, "0:00"}, Case{std::nan(""), "0:00"}})
        EXPECT_EQ(PlaybackControlsView::formatTime(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace zv::av
