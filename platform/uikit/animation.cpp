/*
 * Turns animation blocks into timed Effects on windows. A function-local stack of Contexts holds
 * the timing of the enclosing blocks. View setters call recordPropertyChange, which reads the
 * innermost context and appends an Effect to the view's window. View::animate, View::transition
 * and PropertyAnimator push a context around the caller's block through runBlock. They then
 * schedule completions on the main queue after the recorded delay and duration. Except for a
 * stopped PropertyAnimator, the completions always report true.
 */
#include "platform/uikit/animation.h"

#include "platform/runloop/runloop.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace zv::ui {

namespace {

// Timing of one animation block, copied onto every property Effect recorded inside it.
struct Context {
    double duration = 0;
    double delay = 0;
    std::uint32_t options = 0;
    AnimationCurve curve = AnimationCurve::easeInOut;
    double damping = 0;
    // suppressed only matters when this context is innermost; disablesAll silences nested blocks
    // too.
    bool suppressed = false;
    bool disablesAll = false;  // performWithoutAnimation: nested blocks too
    // Becomes Effect::group; it is 0 only for performWithoutAnimation contexts, which never
    // record.
    std::uint64_t block = 0;
};

std::vector<Context>& stack() {
    static std::vector<Context> s;
    return s;
}

std::uint64_t nextBlock() {
    static std::uint64_t n = 0;
    return ++n;
}

SnapshotHook& snapshotHook() {
    static SnapshotHook hook;
    return hook;
}

AnimationCurve curveOf(std::uint32_t options) {
    // Bits 16–17 give 0..3; for example curveEaseOut, 2<<16, maps to easeOut.
    return static_cast<AnimationCurve>((options & AnimationOption::curveMask) >> 16);
}

double now() { return MainQueue::main().now(); }

// Pops the context even when the block throws.
struct ContextScope {
    explicit ContextScope(Context c) { stack().push_back(c); }
    ~ContextScope() { stack().pop_back(); }
};

void runAfter(double seconds, std::function<void()> fn) {
    // A negative delay is clamped to zero, so the callback runs on a later queue turn.
    MainQueue::main().asyncAfter(seconds > 0 ? seconds : 0, std::move(fn));
}

// Runs one animation block: its changes are recorded with `c`, as one group.
void runBlock(Context c, const std::function<void()>& animations) {
    // Every block, nested ones included, gets its own group. Coalescing in recordPropertyChange
    // therefore never crosses blocks.
    c.block = nextBlock();
    ContextScope scope(c);
    animations();
}

// A transition starting now over `view`, showing `snapshotOf` as it was.
Effect transitionEffect(double duration, std::uint32_t options, const std::shared_ptr<View>& view,
                        const std::shared_ptr<View>& snapshotOf) {
    Effect e;
    e.kind = EffectKind::transition;
    e.startTime = now();
    e.duration = duration;
    e.curve = curveOf(options);
    e.options = options;
    e.view = view;
    // Without a hook, the snapshot stays a default Image.
    if (snapshotOf && snapshotHook()) e.snapshot = snapshotHook()(*snapshotOf);
    return e;
}

}  // namespace

void setSnapshotHook(SnapshotHook hook) { snapshotHook() = std::move(hook); }

bool isRecordingAnimation() {
    auto& s = stack();
    // Only the innermost context decides suppression and duration. An animate(0.3) nested inside a
    // transition without allowAnimatedContent still records, while any performWithoutAnimation
    // further out stops it.
    if (s.empty() || s.back().suppressed || s.back().duration <= 0) return false;
    for (auto& c : s)
        if (c.disablesAll) return false;
    return true;
}

void recordEffect(View& view, Effect effect) {
    Window* w = view.window();
    // A view outside any window records nothing.
    if (!w) return;
    w->addEffect(std::move(effect));
}

void recordPropertyChange(View& view, AnimatedProperty property, AnimatedValue from, AnimatedValue to) {
    if (!isRecordingAnimation()) return;
    const Context& c = stack().back();
    Window* w = view.window();
    if (!w) return;
    Effect e;
    e.kind = EffectKind::property;
    // The block's delay is folded into the start time, so the renderer needs no separate delay.
    e.startTime = now() + c.delay;
    e.duration = c.duration;
    e.curve = c.curve;
    e.dampingRatio = c.damping;
    e.options = c.options;
    // The view must be owned by a shared_ptr for this to work.
    e.view = std::static_pointer_cast<View>(view.shared_from_this());
    e.property = property;
    e.from = std::move(from);
    e.to = std::move(to);
    // Two changes of one property in one block animate from the first
    // value to the last.
    e.group = c.block;
    // Searches newest first for an earlier effect of the same view, property and block. A frame
    // set A→B then B→C in one block thus adds a second effect running A→C. The first effect stays
    // in the list.
    for (auto it = w->effects().rbegin(); it != w->effects().rend(); ++it) {
        if (it->kind == EffectKind::property && it->property == property && it->group == c.block &&
            it->view.lock().get() == &view) {
            e.from = it->from;
            break;
        }
    }
    w->addEffect(std::move(e));
}

void performWithoutAnimation(const std::function<void()>& body) {
    Context c;
    // Zero duration plus disablesAll, so even a nested animate with its own duration records
    // nothing.
    c.suppressed = true;
    c.disablesAll = true;
    ContextScope scope(c);
    body();
}

void View::animate(double duration, double delay, std::uint32_t options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
    if (animations) {
        Context c;
        c.duration = duration;
        c.delay = delay;
        c.options = options;
        c.curve = curveOf(options);
        runBlock(c, animations);
    }
    // Scheduled even when animations is null. It reports true after delay + duration.
    if (completion) runAfter(delay + duration, [completion] { completion(true); });
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    animate(duration, 0, 0, animations, std::move(completion));
}

void View::transition(const std::shared_ptr<View>& view, double duration, std::uint32_t options,
                      const std::function<void()>& animations, std::function<void(bool)> completion) {
    // Built before the block runs, so its start time and snapshot describe the state before the
    // changes.
    Effect e = transitionEffect(duration, options, view, view);
    if (animations) {
        // Changes inside a transition are covered by it, not animated alone.
        Context c;
        // Only changes made directly in this block are silenced; a nested animate pushes its own
        // context and records.
        c.suppressed = (options & AnimationOption::allowAnimatedContent) == 0;
        c.duration = duration;
        c.options = options;
        c.curve = curveOf(options);
        runBlock(c, animations);
    }
    // A zero duration records no effect, but the completion is still queued.
    if (view && duration > 0) recordEffect(*view, std::move(e));
    if (completion) runAfter(duration, [completion] { completion(true); });
}

void View::transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                      std::uint32_t options, std::function<void(bool)> completion) {
    Effect e = transitionEffect(duration, options, to, from);
    auto super = from ? from->superview() : nullptr;
    if (from && to && from != to) {
        // This mode only toggles hidden; the view tree is left as it is.
        if (options & AnimationOption::showHideTransitionViews) {
            from->setHidden(true);
            to->setHidden(false);
        } else if (super) {
            // Index of from among its siblings, 0 if absent. Removing to as well can shorten the
            // list, so the min clamps the index. With [a, from, to], the index is 1, [a] remains,
            // and to is inserted at 1.
            std::size_t index = 0;
            const auto& subs = super->subviews();
            for (std::size_t i = 0; i < subs.size(); ++i)
                if (subs[i] == from) index = i;
            from->removeFromSuperview();
            to->removeFromSuperview();
            super->insertSubview(to, std::min(index, super->subviews().size()));
            // Keeps the removed view alive for the renderer.
            e.outgoing = from;
        }
    }
    if (to && duration > 0) recordEffect(*to, std::move(e));
    if (completion) runAfter(duration, [completion] { completion(true); });
}

PropertyAnimator::PropertyAnimator(double duration, AnimationCurve curve, std::function<void()> animations)
    : duration_(duration), curve_(curve) {
    if (animations) blocks_.push_back({std::move(animations), 0});
}

PropertyAnimator::PropertyAnimator(double duration, double dampingRatio, std::function<void()> animations)
    : duration_(duration), dampingRatio_(dampingRatio) {
    if (animations) blocks_.push_back({std::move(animations), 0});
}

void PropertyAnimator::addAnimations(std::function<void()> animations, double delayFactor) {
    if (!animations) return;
    // delayFactor is clamped to 0..1.
    if (delayFactor < 0) delayFactor = 0;
    if (delayFactor > 1) delayFactor = 1;
    if (state_ == State::active) {
        // Joins the running animation for what is left of it.
        Context c;
        // Measured from now. For duration 1 and factor 0.25, the block records with delay 0.25 and
        // duration 0.75.
        c.duration = duration_ * (1 - delayFactor);
        c.delay = duration_ * delayFactor;
        c.curve = curve_;
        c.damping = dampingRatio_;
        runBlock(c, animations);
        return;
    }
    blocks_.push_back({std::move(animations), delayFactor});
}

void PropertyAnimator::addCompletion(std::function<void(Position)> completion) {
    if (completion) completions_.push_back(std::move(completion));
}

void PropertyAnimator::startAnimation(double afterDelay) {
    // Only an inactive animator starts, so a stopped one cannot be restarted.
    if (state_ != State::inactive) return;
    state_ = State::active;
    // Blocks are taken out, so a later start does not replay them. Blocks added while active join
    // at once via addAnimations.
    auto blocks = std::move(blocks_);
    blocks_.clear();
    for (auto& b : blocks) {
        Context c;
        c.duration = duration_ * (1 - b.delayFactor);
        // Each block ends at afterDelay + duration. For duration 2, afterDelay 1 and factor 0.5,
        // this gives delay 2 and duration 1.
        c.delay = afterDelay + duration_ * b.delayFactor;
        c.curve = curve_;
        c.damping = dampingRatio_;
        runBlock(c, b.fn);
    }
    // A running animator keeps itself alive, as the original platform's does.
    auto keep = std::static_pointer_cast<PropertyAnimator>(weak_from_this().lock());
    if (!keep) {
        // Not shared: nothing may point back at it later.
        auto completions = completions_;
        state_ = State::inactive;
        MainQueue::main().asyncAfter(afterDelay + duration_, [completions] {
            for (auto& c : completions) c(Position::end);
        });
        return;
    }
    // The timer id lets stopAnimation cancel the completions.
    timer_ = MainQueue::main().asyncAfter(afterDelay + duration_, [keep] {
        keep->timer_ = 0;
        keep->state_ = State::inactive;
        // Copied before calling, so a completion that adds another does not disturb the loop.
        auto completions = keep->completions_;
        for (auto& c : completions) c(Position::end);
    });
}

void PropertyAnimator::stopAnimation(bool withoutFinishing) {
    if (state_ != State::active) return;
    if (timer_) MainQueue::main().cancel(timer_);
    timer_ = 0;
    // The cancelled timer means no completion runs. withoutFinishing picks inactive over stopped.
    state_ = withoutFinishing ? State::inactive : State::stopped;
}

}  // namespace zv::ui
