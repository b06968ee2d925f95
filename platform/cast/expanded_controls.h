#pragma once
// The default expanded controls: a full screen with the poster, the title
// and subtitle, play/pause, a seek bar with elapsed and total time, and stop
// casting. Everything shown comes from the receiver's MEDIA_STATUS; a
// command changes the screen only once the receiver reports the change.
//
// Threads: main thread only, like the rest of the view layer.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/controller.h"
#include "platform/uikit/slider.h"

namespace zv::cast {

class RemoteMediaClient;

class ExpandedMediaControlsViewController : public ui::ViewController {
public:
    ZV_CLASS(ExpandedMediaControlsViewController)
    // Seconds between status requests while the screen shows.
    static constexpr double kStatusInterval = 1.0;
    ExpandedMediaControlsViewController();
    ~ExpandedMediaControlsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    std::shared_ptr<ui::ImageView> posterView() const { return poster_; }
    std::shared_ptr<ui::Label> titleLabel() const { return title_; }
    std::shared_ptr<ui::Label> subtitleLabel() const { return subtitle_; }
    std::shared_ptr<ui::Label> elapsedLabel() const { return elapsed_; }
    std::shared_ptr<ui::Label> durationLabel() const { return duration_; }
    std::shared_ptr<ui::Button> playPauseButton() const { return playPause_; }
    std::shared_ptr<ui::Slider> seekBar() const { return seekBar_; }
    std::shared_ptr<ui::Button> stopButton() const { return stop_; }
    std::shared_ptr<ui::Button> closeButton() const { return close_; }

    // Shows the receiver's last status.
    void refresh();

private:
    RemoteMediaClient* client() const;
    void togglePlayback();
    void seekEnded();
    void stopCasting();
    void close();
    void scheduleStatusRequest();

    std::shared_ptr<ui::ImageView> poster_;
    std::shared_ptr<ui::Label> title_, subtitle_, device_, elapsed_, duration_;
    std::shared_ptr<ui::Button> playPause_, stop_, close_;
    std::shared_ptr<ui::Slider> seekBar_;
    std::string posterURL_;
    std::uint64_t timer_ = 0;
    bool closing_ = false;
};

// "1:05", "1:02:03"; "--:--" for an unknown time.
std::string formatMediaTime(double seconds);

}  // namespace zv::cast
