#pragma once
// Reading the window's timed effects at one moment: timing curves, springs,
// and what each view looks like then (its presentation values).
//
// Threads: main thread only, like the renderer.
#include <unordered_map>
#include <vector>

#include "platform/uikit/animation.h"
#include "platform/uikit/view.h"

namespace zv::render::detail {

// Progress 0..1 of an effect at `time` through its curve (a spring may
// overshoot 1). Before the start 0 (delayed animations show their start
// value), after the end 1.
double effectProgress(const ui::Effect& e, double time);

// The model values a renderer reads, as shown at one moment.
struct Presentation {
    ui::Rect frame;
    ui::Point boundsOrigin;
    double alpha = 1;
    ui::Color backgroundColor;
    ui::Transform transform;
};

// Effects of one window at one time, indexed by view.
class EffectIndex {
public:
    // `effects`: every effect the window lists (ended ones too: a later
    // effect on the same property starts from where an earlier one was).
    EffectIndex(const std::vector<ui::Effect>& effects, double time);
    EffectIndex() = default;

    Presentation presentation(const ui::View& view) const;
    // The transition, presentation or navigation effect running on this
    // view (as Effect::view), or nullptr.
    const ui::Effect* transitionOf(const ui::View* view) const;
    // Dismissals whose outgoing views are drawn over this view's subviews.
    const std::vector<const ui::Effect*>* dismissalsOver(const ui::View* view) const;
    double progress(const ui::Effect& e) const { return effectProgress(e, time_); }
    double time() const { return time_; }
    // Something is still moving at this time.
    bool animating() const { return animating_; }

private:
    double time_ = 0;
    bool animating_ = false;
    // Per view: per property, the effects by start time.
    std::unordered_map<const ui::View*, std::vector<std::vector<const ui::Effect*>>> properties_;
    std::unordered_map<const ui::View*, const ui::Effect*> transitions_;
    std::unordered_map<const ui::View*, std::vector<const ui::Effect*>> dismissals_;
};

}  // namespace zv::render::detail
