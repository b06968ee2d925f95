#pragma once
// The player view controller: a view controller whose view shows a player's
// video, with the picture-in-picture switches of the original platform.
//
// The video itself is drawn by the view renderer: it finds a PlayerView and
// asks it for the current frame at the pixel size it draws at.
//
// With `showsPlaybackControls` (the default) the video carries the
// transport controls (PlaybackControlsView): shown when the video is tapped
// and while the player is paused, hidden again after a few seconds of
// playback. They drive the player and show what it does, not what was last
// tapped.
//
// Picture in picture is a state here (the desktop shell decides how to show
// it): it starts on request or, when allowed to start automatically, when the
// application goes to the background during inline playback. When it starts,
// the delegate decides whether the controller is dismissed (the platform's
// default is yes).
//
// Threads: main thread only, like the rest of the view layer.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/avkit/playback_controls.h"
#include "platform/avkit/player.h"
#include "platform/uikit/controller.h"

namespace zv::av {

class AVPlayerViewController;

// Every method is optional.
class AVPlayerViewControllerDelegate {
public:
    virtual ~AVPlayerViewControllerDelegate() = default;
    virtual bool playerViewControllerShouldAutomaticallyDismissAtPictureInPictureStart(AVPlayerViewController&) {
        return true;
    }
    virtual void playerViewControllerWillStartPictureInPicture(AVPlayerViewController&) {}
    virtual void playerViewControllerDidStartPictureInPicture(AVPlayerViewController&) {}
    virtual void playerViewControllerDidStopPictureInPicture(AVPlayerViewController&) {}
};

// A view that shows a player's video, scaled to fit with black bars.
class PlayerView : public ui::View {
public:
    ZV_CLASS(PlayerView)
    PlayerView();
    explicit PlayerView(const ui::Rect& frame);

    const std::shared_ptr<Player>& player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player) { player_ = std::move(player); }

    // For the renderer: draws the current frame into a BGR0 buffer (see
    // Player::renderFrame). False when there is no player or nothing to draw.
    bool renderVideo(int width, int height, std::uint8_t* pixels, int stride);

    // The renderer draws the video through these.
    bool drawsOwnPixels() const override { return true; }
    bool drawPixels(int width, int height, std::uint8_t* pixels, int stride) override {
        return renderVideo(width, height, pixels, stride);
    }

private:
    std::shared_ptr<Player> player_;
};

class AVPlayerViewController : public ui::ViewController {
public:
    ZV_CLASS(AVPlayerViewController)
    AVPlayerViewController();
    ~AVPlayerViewController() override;

    std::shared_ptr<Player> player() const { return player_; }
    void setPlayer(std::shared_ptr<Player> player);

    bool allowsPictureInPicturePlayback() const { return allowsPictureInPicture_; }
    void setAllowsPictureInPicturePlayback(bool allows);
    bool canStartPictureInPictureAutomaticallyFromInline() const { return startsPictureInPictureAutomatically_; }
    void setCanStartPictureInPictureAutomaticallyFromInline(bool can) { startsPictureInPictureAutomatically_ = can; }

    // Held weakly, as delegates are.
    std::shared_ptr<AVPlayerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AVPlayerViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // A black PlayerView the size of the screen, showing `player`, with the
    // controls over it.
    void loadView() override;
    std::shared_ptr<PlayerView> playerView();

    bool showsPlaybackControls() const { return showsControls_; }
    void setShowsPlaybackControls(bool shows);
    // The controls' view (made with the view); null before it loads.
    std::shared_ptr<PlaybackControlsView> playbackControls() const { return controls_; }
    // Whether the controls are on screen now.
    bool areControlsVisible() const;
    // Seconds of playback without a touch after which the controls go.
    static constexpr double kControlsHideDelay = 3;
    // How far the skip buttons move.
    static constexpr double kSkipInterval = 10;
    // How often the shown time follows the player while on screen.
    static constexpr double kTimeRefreshInterval = 0.25;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Allowed, and a player that is ready to play.
    bool isPictureInPicturePossible() const;
    bool isPictureInPictureActive() const { return pictureInPictureActive_; }
    // False when not possible or already active.
    bool startPictureInPicture();
    void stopPictureInPicture();
    // The application went to the background: starts picture in picture when
    // it may start automatically and the player plays inline (its view in a
    // window, rate above 0). True when it started.
    bool applicationDidEnterBackground();

    // Told after any controller's picture in picture started (true) or
    // stopped (false), on the main thread: how the desktop shell learns to
    // open and close its floating video window.
    using PictureInPictureObserver = std::function<void(AVPlayerViewController&, bool active)>;
    static std::uint64_t addPictureInPictureObserver(PictureInPictureObserver observer);
    static void removePictureInPictureObserver(std::uint64_t id);

private:
    void notifyPictureInPicture(bool active);
    void wireControls();
    void playerChanged(PlayerChange change);
    void refreshControls();
    void setControlsShown(bool shown, bool animated);
    void scheduleHide();
    void cancelHide();
    void scheduleTick();
    void videoTapped();
    void playPauseTapped();
    void skipBackTapped();
    void skipForwardTapped();
    void skip(double seconds);
    void scrubbed();
    void closeTapped();
    void pictureInPictureTapped();
    bool playing() const;

    std::shared_ptr<Player> player_;
    std::uint64_t playerObserver_ = 0;
    std::shared_ptr<PlaybackControlsView> controls_;
    bool showsControls_ = true;
    bool controlsShown_ = true;
    std::uint64_t hideTimer_ = 0;
    std::uint64_t tickTimer_ = 0;
    bool allowsPictureInPicture_ = true;
    bool startsPictureInPictureAutomatically_ = false;
    bool pictureInPictureActive_ = false;
    std::weak_ptr<AVPlayerViewControllerDelegate> delegate_;
};

}  // namespace zv::av
