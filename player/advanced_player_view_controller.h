#pragma once
// The one player screen of both front ends: plays an episode, whose stream
// address it first asks the web API for, or a ready stream address handed
// over by the opening screen. Playback runs in a player view controller
// embedded as a child that fills the screen.
#include <memory>
#include <string>

#include "platform/avkit/player.h"
#include "platform/avkit/player_view_controller.h"
#include "platform/uikit/uikit.h"
#include "ui/episode_player_input.h"

namespace zv::app {

class AdvancedPlayerViewController : public ui::ViewController,
                                     public EpisodePlayerInput,
                                     public av::AVPlayerViewControllerDelegate {
public:
    ZV_CLASS(AdvancedPlayerViewController)

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The player view stays on screen when picture in picture starts.
    bool playerViewControllerShouldAutomaticallyDismissAtPictureInPictureStart(av::AVPlayerViewController&) override;

    // Plays `address` in a new player view at the back of the root view.
    // An address that does not parse as a URL does nothing at all.
    void playVideo(const std::string& address);

    // The embedded player view controller, once playVideo put it in place.
    std::shared_ptr<av::AVPlayerViewController> playerViewController() const;

    // Played when `vod_id` is 0.
    std::string video_url;
    // Kept for callers that set it; nothing reads it.
    bool vod = true;
    std::shared_ptr<av::AVPlayer> player;
    // True once the player view is in place and playback started.
    bool started = false;

private:
    void requestStreamAddress();

    // Between viewDidDisappear and the next viewWillAppear: the screen is
    // not shown, and a stream address arriving now is not played.
    bool left_ = false;
};

// Registers the player screen for the storyboard (idempotent).
void registerPlayerClasses();

}  // namespace zv::app
