#pragma once
// Animation as recorded effects.
//
// An animation block changes the model at once, as on the original platform; every
// animatable change made inside it (frame, alpha, background colour,
// transform, bounds origin) is recorded as a timed Effect in the window's
// effects list, which only the renderer interpolates. Transitions (a view
// transition, a presentation, a push) record one Effect each. Completions
// run on the main queue after delay + duration on the queue's clock, so
// tests see them by advancing the virtual clock.
//
// Threads: main thread only, like the rest of the view layer.
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/uikit/geometry.h"
#include "platform/uikit/object.h"

namespace zv::ui {

class View;

// UIViewAnimationOptions bit values.
namespace AnimationOption {
inline constexpr std::uint32_t layoutSubviews = 1u << 0;
inline constexpr std::uint32_t allowUserInteraction = 1u << 1;
inline constexpr std::uint32_t beginFromCurrentState = 1u << 2;
inline constexpr std::uint32_t repeat = 1u << 3;
inline constexpr std::uint32_t autoreverse = 1u << 4;
inline constexpr std::uint32_t allowAnimatedContent = 1u << 7;
inline constexpr std::uint32_t showHideTransitionViews = 1u << 8;
inline constexpr std::uint32_t curveEaseInOut = 0u << 16;
inline constexpr std::uint32_t curveEaseIn = 1u << 16;
inline constexpr std::uint32_t curveEaseOut = 2u << 16;
inline constexpr std::uint32_t curveLinear = 3u << 16;
inline constexpr std::uint32_t transitionNone = 0u << 20;
inline constexpr std::uint32_t transitionFlipFromLeft = 1u << 20;
inline constexpr std::uint32_t transitionFlipFromRight = 2u << 20;
inline constexpr std::uint32_t transitionCurlUp = 3u << 20;
inline constexpr std::uint32_t transitionCurlDown = 4u << 20;
inline constexpr std::uint32_t transitionCrossDissolve = 5u << 20;  // 0x500000
inline constexpr std::uint32_t transitionFlipFromTop = 6u << 20;
inline constexpr std::uint32_t transitionFlipFromBottom = 7u << 20;
inline constexpr std::uint32_t curveMask = 3u << 16;
inline constexpr std::uint32_t transitionMask = 7u << 20;
}  // namespace AnimationOption

enum class AnimationCurve { easeInOut = 0, easeIn = 1, easeOut = 2, linear = 3 };

enum class EffectKind {
    property,    // an animated property change of `view`
    transition,  // View::transition: `view` is the container, `options` the transition
    present,     // a controller's view came in (view = its root view)
    dismiss,     // a controller's view went out (outgoing = its root view)
    push,        // navigation push (view = the incoming view, outgoing = the old one)
    pop          // navigation pop
};

enum class AnimatedProperty { none, frame, alpha, backgroundColor, transform, boundsOrigin };

using AnimatedValue = std::variant<std::monostate, double, Rect, Color, Transform, Point>;

struct Effect {
    std::uint64_t id = 0;     // set by the window
    std::uint64_t group = 0;  // effects of one animation block share it
    EffectKind kind = EffectKind::property;
    double startTime = 0;  // on the main queue's clock, delay included
    double duration = 0;
    AnimationCurve curve = AnimationCurve::easeInOut;
    double dampingRatio = 0;  // 0: no spring
    std::uint32_t options = 0;
    std::weak_ptr<View> view;
    AnimatedProperty property = AnimatedProperty::none;
    AnimatedValue from;
    AnimatedValue to;
    // A view that left the tree during the effect, kept alive until the
    // renderer is done with it (dismissed or replaced views).
    std::shared_ptr<View> outgoing;
    // A presentation or dismissal that fades instead of sliding.
    bool fades = false;
    // The view's picture before a transition, when a snapshot hook is set.
    Image snapshot;

    double endTime() const { return startTime + duration; }
};

// The renderer installs this to keep the "before" picture of a transition.
using SnapshotHook = std::function<Image(View&)>;
void setSnapshotHook(SnapshotHook hook);

// Inside an animation block? Setters use this to record effects.
bool isRecordingAnimation();
// Called by view setters when an animatable property changes.
void recordPropertyChange(View& view, AnimatedProperty property, AnimatedValue from, AnimatedValue to);
// Records an effect in the window of `view` (dropped when it has none).
void recordEffect(View& view, Effect effect);

// Runs `body` with animation recording suspended.
void performWithoutAnimation(const std::function<void()>& body);

// UIViewPropertyAnimator: blocks run (and record their effects) when the
// animator starts; completions run after the duration.
class PropertyAnimator : public Object {
public:
    ZV_CLASS(PropertyAnimator)
    enum class State { inactive = 0, active = 1, stopped = 2 };
    enum class Position { end = 0, start = 1, current = 2 };

    PropertyAnimator(double duration, AnimationCurve curve, std::function<void()> animations = {});
    PropertyAnimator(double duration, double dampingRatio, std::function<void()> animations = {});

    // `delayFactor` (0..1) delays the block by that fraction of the duration.
    void addAnimations(std::function<void()> animations, double delayFactor = 0);
    void addCompletion(std::function<void(Position)> completion);
    void startAnimation(double afterDelay = 0);
    // Ends at once: completions are not called unless finishAnimation follows.
    void stopAnimation(bool withoutFinishing);
    State state() const { return state_; }
    bool isRunning() const { return state_ == State::active; }
    double duration() const { return duration_; }
    double dampingRatio() const { return dampingRatio_; }
    AnimationCurve curve() const { return curve_; }

private:
    double duration_;
    AnimationCurve curve_ = AnimationCurve::easeInOut;
    double dampingRatio_ = 0;
    struct Block {
        std::function<void()> fn;
        double delayFactor;
    };
    std::vector<Block> blocks_;
    std::vector<std::function<void(Position)>> completions_;
    State state_ = State::inactive;
    std::uint64_t timer_ = 0;
};

}  // namespace zv::ui
