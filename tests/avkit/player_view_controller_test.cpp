/*
 * Tests the player view controller against sample-stream players: its view and defaults, when
 * picture in picture is possible, when going to the background starts it, whether the delegate's
 * answer lets the hosting full-screen controller be dismissed, and that the class-wide observers
 * hear each real start and stop. The served-media fixture provides the server and ready players;
 * the first test needs no server and resets the platform itself. The recording delegate keeps each
 * call in order, so a test compares the whole sequence at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/avkit/player_view_controller.h"
#include "platform/uikit/uikit.h"
#include "tests/avkit/served_media.h"
#include "tests/support/platform_reset.h"

namespace zv::av {
namespace {

using PlayerViewControllerTest = testing::ServedMediaTest;
using testing::waitFor;

// Logs each delegate call by name in the order made; the constructor's flag is its answer to the
// dismissal question.
class RecordingDelegate : public AVPlayerViewControllerDelegate {
public:
    explicit RecordingDelegate(bool dismiss) : dismiss_(dismiss) {}
    // Its answer decides whether the presenting screen goes; the start sequence expects this call
    // between willStart and didStart.
    bool playerViewControllerShouldAutomaticallyDismissAtPictureInPictureStart(AVPlayerViewController&) override {
        log.push_back("shouldDismiss");
        return dismiss_;
    }
    void playerViewControllerWillStartPictureInPicture(AVPlayerViewController&) override {
        log.push_back("willStart");
    }
    void playerViewControllerDidStartPictureInPicture(AVPlayerViewController&) override {
        log.push_back("didStart");
    }
    void playerViewControllerDidStopPictureInPicture(AVPlayerViewController&) override { log.push_back("didStop"); }
    std::vector<std::string> log;

private:
    bool dismiss_;
};

// A plain test with no fixture, so it resets the shared platform state before and after itself.
TEST(PlayerViewController, ItsViewShowsItsPlayer) {
    test_support::resetPlatform();
    auto controller = std::make_shared<AVPlayerViewController>();
    EXPECT_TRUE(controller->allowsPictureInPicturePlayback());
    EXPECT_FALSE(controller->canStartPictureInPictureAutomaticallyFromInline());
    EXPECT_FALSE(controller->isPictureInPicturePossible());
    // Without a player nothing is possible, so a start is refused.
    EXPECT_FALSE(controller->startPictureInPicture());

    auto view = controller->playerView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frame(), ui::Screen::bounds());
    EXPECT_EQ(view->autoresizingMask(), ui::Autoresizing::flexibleSize);
    EXPECT_EQ(view->backgroundColor(), ui::Color::black());
    EXPECT_EQ(view->player(), nullptr);
    std::vector<std::uint8_t> pixels(16 * 16 * 4);
    // With no player the view has no frame to draw and refuses the buffer.
    EXPECT_FALSE(view->renderVideo(16, 16, pixels.data(), 16 * 4));

    // A player given after the view loaded reaches the view; one that fails
    // to open is there but never possible for picture in picture.
    auto player = std::make_shared<Player>("not an address");
    controller->setPlayer(player);
    EXPECT_EQ(view->player(), player);
    // The failed status is reported from the main queue, so the queue is drained before it is
    // checked.
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(player->status(), PlayerStatus::failed);
    EXPECT_FALSE(controller->isPictureInPicturePossible());
    controller->setPlayer(nullptr);
    EXPECT_EQ(view->player(), nullptr);
    test_support::resetPlatform();
}

TEST_F(PlayerViewControllerTest, PictureInPictureStartsWhenAllowedAndAsksTheDelegateAboutDismissal) {
    auto window = std::make_shared<ui::Window>();
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    // A full-screen host with the player view controller as a child, as the
    // player screen embeds it.
    auto host = std::make_shared<ui::ViewController>();
    host->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    auto controller = std::make_shared<AVPlayerViewController>();
    host->addChild(controller);
    host->view()->addSubview(controller->view());
    controller->didMove(host.get());
    root->present(host, false);
    // Presenting does not finish at once; waiting until the host is presented makes the later
    // dismissal checks meaningful.
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == host; }));

    auto delegate = std::make_shared<RecordingDelegate>(false);
    controller->setDelegate(delegate);
    std::shared_ptr<Player> player = readySeriesPlayer();
    controller->setPlayer(player);
    ASSERT_EQ(player->status(), PlayerStatus::readyToPlay);
    EXPECT_TRUE(controller->isPictureInPicturePossible());
    // Whether it is possible follows the permission at once, in both directions.
    controller->setAllowsPictureInPicturePlayback(false);
    EXPECT_FALSE(controller->isPictureInPicturePossible());
    controller->setAllowsPictureInPicturePlayback(true);

    // Going to the background starts it only when allowed to start by itself
    // and the player plays inline.
    EXPECT_FALSE(controller->applicationDidEnterBackground());  // not allowed automatically
    controller->setCanStartPictureInPictureAutomaticallyFromInline(true);
    EXPECT_FALSE(controller->applicationDidEnterBackground());  // paused
    // Playing settles the paused condition; taking the view off its superview then leaves only the
    // on-screen condition unmet.
    player->play();
    controller->view()->removeFromSuperview();
    EXPECT_FALSE(controller->applicationDidEnterBackground());  // not on screen
    // Back on screen every condition holds, and none of the refused attempts reached the delegate.
    host->view()->addSubview(controller->view());
    EXPECT_TRUE(delegate->log.empty());

    ASSERT_TRUE(controller->applicationDidEnterBackground());
    EXPECT_TRUE(controller->isPictureInPictureActive());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"willStart", "shouldDismiss", "didStart"}));
    EXPECT_FALSE(controller->startPictureInPicture());  // already active
    // A dismissal would have begun at once: the window had nothing to wait for.
    MainQueue::main().runUntilIdle();
    EXPECT_FALSE(window->isTransitioning());
    EXPECT_FALSE(host->isBeingDismissed());
    EXPECT_EQ(root->presentedViewController(), host);  // the delegate said no

    // Taking the permission away ends it.
    controller->setAllowsPictureInPicturePlayback(false);
    // Ending happens inside the setter: it is inactive and the delegate has heard didStop when the
    // call returns.
    EXPECT_FALSE(controller->isPictureInPictureActive());
    EXPECT_EQ(delegate->log.back(), "didStop");
    controller->setAllowsPictureInPicturePlayback(true);

    // With no delegate the platform's default applies: the screen goes.
    delegate.reset();
    ASSERT_TRUE(controller->startPictureInPicture());
    // The dismissal does not finish at once, so it is awaited; picture in picture stays active
    // with the host screen gone.
    ASSERT_TRUE(waitFor([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_TRUE(controller->isPictureInPictureActive());
    controller->stopPictureInPicture();
    EXPECT_FALSE(controller->isPictureInPictureActive());
}

TEST_F(PlayerViewControllerTest, PictureInPictureObserversHearEveryStartAndStop) {
    std::vector<std::pair<AVPlayerViewController*, bool>> heard;
    // Registered on the class rather than an instance; each report gives the controller and
    // whether it is now active.
    auto id = AVPlayerViewController::addPictureInPictureObserver(
        [&](AVPlayerViewController& c, bool active) { heard.emplace_back(&c, active); });
    auto first = std::make_shared<AVPlayerViewController>();
    auto second = std::make_shared<AVPlayerViewController>();
    std::shared_ptr<Player> player = readySeriesPlayer();
    // Both controllers share one player, and each may run picture in picture on its own.
    first->setPlayer(player);
    second->setPlayer(player);

    EXPECT_TRUE(first->startPictureInPicture());
    EXPECT_FALSE(first->startPictureInPicture());  // already active: nothing to hear
    // A second controller starts while the first is still active.
    EXPECT_TRUE(second->startPictureInPicture());
    second->stopPictureInPicture();
    second->stopPictureInPicture();  // not active: nothing to hear
    first->setAllowsPictureInPicturePlayback(false);  // stops it
    using Heard = std::vector<std::pair<AVPlayerViewController*, bool>>;
    // Reports follow the real transitions in order; refused starts and repeated stops add none.
    EXPECT_EQ(heard, (Heard{{first.get(), true}, {second.get(), true}, {second.get(), false}, {first.get(), false}}));

    AVPlayerViewController::removePictureInPictureObserver(id);
    heard.clear();
    EXPECT_TRUE(second->startPictureInPicture());
    EXPECT_TRUE(heard.empty());
    // Stopped again so no controller is left active, now with no observer to hear it.
    second->stopPictureInPicture();
}

}  // namespace
}  // namespace zv::av
