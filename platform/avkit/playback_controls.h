#pragma once
// The transport controls over a player view controller's video, as a phone
// shows them: close and picture in picture at the top; skip back, play or
// pause and skip forward in the middle; the seek bar with the elapsed and
// remaining time at the bottom, or a live mark in their place for a stream
// without an end. Plain views and controls; the controller drives them.
//
// Threads: main thread only, like the rest of the view layer.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/controls.h"
#include "platform/uikit/slider.h"

namespace zv::av {

class PlaybackControlsView : public ui::View {
public:
    ZV_CLASS(PlaybackControlsView)
    PlaybackControlsView();

    const std::shared_ptr<ui::Button>& closeButton() const { return close_; }
    const std::shared_ptr<ui::Button>& pictureInPictureButton() const { return pip_; }
    const std::shared_ptr<ui::Button>& playPauseButton() const { return playPause_; }
    const std::shared_ptr<ui::Button>& skipBackButton() const { return skipBack_; }
    const std::shared_ptr<ui::Button>& skipForwardButton() const { return skipForward_; }
    const std::shared_ptr<ui::Slider>& scrubber() const { return scrubber_; }
    const std::shared_ptr<ui::Label>& elapsedLabel() const { return elapsed_; }
    const std::shared_ptr<ui::Label>& remainingLabel() const { return remaining_; }
    const std::shared_ptr<ui::Label>& liveLabel() const { return live_; }

    // Shows the time of a stream `duration` seconds long at `time`; no
    // duration is a live stream.
    void showTime(double time, std::optional<double> duration);
    void showPlaying(bool playing);

    // "1:05", "1:02:03"; "-" before the remaining time.
    static std::string formatTime(double seconds);

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::View> dim_;
    std::shared_ptr<ui::Button> close_;
    std::shared_ptr<ui::Button> pip_;
    std::shared_ptr<ui::Button> playPause_;
    std::shared_ptr<ui::Button> skipBack_;
    std::shared_ptr<ui::Button> skipForward_;
    std::shared_ptr<ui::Slider> scrubber_;
    std::shared_ptr<ui::Label> elapsed_;
    std::shared_ptr<ui::Label> remaining_;
    std::shared_ptr<ui::Label> live_;
};

}  // namespace zv::av
