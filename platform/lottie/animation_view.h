#pragma once
// A view that plays a vector animation (Lottie JSON, rendered by rlottie)
// into its own pixels. Frames follow the main queue's clock, so a virtual
// clock drives it in tests; the renderer asks for pixels only while the view
// is on screen, and keeps asking at the window's frame rate while it plays.
//
// Threads: main thread only, like the rest of the view layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/uikit.h"

namespace rlottie {
class Animation;
}

namespace zv::lottie {

enum class LoopMode { playOnce, loop };

class AnimationView : public ui::View {
public:
    ZV_CLASS(AnimationView)
    // Animation files larger than this are refused.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    AnimationView();
    explicit AnimationView(const ui::Rect& frame);
    ~AnimationView() override;

    // Loads `name` from the resources' animations/ folder ("chat.json").
    // False (and no animation) when it is missing, too large or malformed.
    bool setAnimationNamed(const std::string& name);
    bool setAnimationData(const std::string& json, const std::string& key);
    bool hasAnimation() const { return animation_ != nullptr; }
    const std::string& animationName() const { return name_; }

    LoopMode loopMode() const { return loopMode_; }
    void setLoopMode(LoopMode m) { loopMode_ = m; }
    double animationSpeed() const { return speed_; }
    void setAnimationSpeed(double s) { speed_ = s; }

    // Starts from the first frame; `completion` runs when a play-once
    // animation reaches its end (never for a looping one).
    void play(std::function<void(bool finished)> completion = {});
    void stop();
    bool isAnimationPlaying() const;

    // The frame shown at the main queue's current time.
    std::size_t currentFrame() const;
    std::size_t totalFrames() const;

    bool drawsOwnPixels() const override { return animation_ != nullptr; }
    bool animatesOwnPixels() const override { return isAnimationPlaying(); }
    bool drawPixels(int width, int height, std::uint8_t* pixels, int stride) override;

    // Frames rendered so far (each is a visit by the renderer).
    std::uint64_t framesDrawn() const { return framesDrawn_; }

private:
    double elapsedFrames() const;

    std::unique_ptr<rlottie::Animation> animation_;
    std::string name_;
    LoopMode loopMode_ = LoopMode::playOnce;
    double speed_ = 1.0;
    bool playing_ = false;
    double startedAt_ = 0;
    std::function<void(bool)> completion_;
    std::uint64_t playToken_ = 0;
    std::uint64_t framesDrawn_ = 0;
    std::unique_ptr<std::uint32_t[]> scratch_;
    std::size_t scratchSize_ = 0;
};

// Registers AnimationView for the storyboard (idempotent).
void registerAnimationClasses();

}  // namespace zv::lottie
