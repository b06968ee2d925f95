#pragma once
// The window: the root of a view tree, the controller stack shown in it,
// the first responder, the effects list the renderer reads, and THE input
// path that both the desktop shell and the tests use.
//
// Input: a touch is hit-tested at touchDown and then belongs to that view.
// It goes to the gesture recognisers of the view and its ancestors (each
// sees touchesBegan/Moved/Ended), to the nearest enabled control (tracking,
// then touchUpInside or the control's own event), and, when no control
// took it, ends as a selection of the collection or table cell under it.
// A drag beyond the slop that no recogniser or dragging control (a
// slider's thumb) claims scrolls the innermost
// scroll view able to move that way, cancelling the control and the
// selection. Text goes to the first responder (a text field tapped becomes
// it); a tap elsewhere does not end editing unless the application asks
// (endEditing).
//
// Threads: main thread only, like the rest of the view layer; debug builds assert
// it on the input path.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/view.h"

namespace zv::ui {

class Control;
class GestureRecognizer;
class ScrollView;
class ViewController;

class Window : public View {
public:
    ZV_CLASS(Window)
    // Movement beyond which a touch is a drag, not a tap.
    static constexpr double kTouchSlop = 10;

    // The size of the screen, 390 x 844 points.
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    // --- controllers ---
    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> vc);
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    bool isVisible() const { return visible_; }
    // The top-most presented controller, else the root.
    std::shared_ptr<ViewController> topViewController() const;
    // The controller whose screen the user sees: the top controller,
    // resolved through navigation (top) and tab bar (selected) containers.
    std::shared_ptr<ViewController> visibleViewController() const;
    // Root first, then each presented controller.
    std::vector<std::shared_ptr<ViewController>> presentationStack() const;

    // --- first responder ---
    std::shared_ptr<View> firstResponder() const;

    // --- layout ---
    // Posts one layout pass to the main queue (coalesced).
    void scheduleLayout();

    // --- effects ---
    const std::vector<Effect>& effects() const { return effects_; }
    // Effects running at `time` on the queue's clock (delays included).
    std::vector<Effect> activeEffects(double time) const;
    // Drops effects that ended before `time`.
    void pruneEffects(double time);
    void clearEffects() { effects_.clear(); }
    void addEffect(Effect e);

    // --- transitions (controllers use these) ---
    bool isTransitioning() const { return transitions_ > 0; }
    // Runs `op` now, or when the running transitions have ended.
    void whenIdle(std::function<void()> op);
    void beginTransition() { ++transitions_; }
    void endTransition();

    // --- THE input path (points in window coordinates) ---
    // Each returns the view the touch belongs to (nullptr: none).
    std::shared_ptr<View> touchDown(Point p);
    void touchMoved(Point p);
    void touchUp(Point p);
    // The system took the touch away.
    void touchCancelled();
    // touchDown + touchUp at the point; returns the view hit.
    std::shared_ptr<View> tap(Point p);
    // Taps the centre of the view's visible part; false when the view is
    // not on screen or something else is on top of that point.
    bool tap(const std::shared_ptr<View>& view);
    // A touch from `from` to `to` in `steps` moves.
    void drag(Point from, Point to, int steps = 10);
    // Each code point is one edit of the first responder. A number pad
    // (numberPad, asciiCapableNumberPad) types digits only: other code points
    // are not typed.
    void typeText(const std::string& text);
    // The whole text as one edit, unfiltered, as a paste is.
    void paste(const std::string& text);
    void deleteBackward(int count = 1);
    void pressReturn();
    // The wheel: scrolls the scroll view under the point by (dx, dy).
    void scroll(Point p, double dx, double dy);

    // --- sheets ---
    // The top presented controller when it is shown as a sheet (page or
    // form sheet), which the user can swipe down to close.
    std::shared_ptr<ViewController> topSheet() const;
    // What a downward swipe on a sheet does: dismisses the top sheet,
    // animated. False when no sheet is on top. The swipe itself is a touch
    // that starts within kSheetGrabHeight of the sheet's top edge and ends
    // at least kSheetSwipeDistance lower.
    bool dismissTopSheet();
    static constexpr double kSheetGrabHeight = 44;
    static constexpr double kSheetSwipeDistance = 100;

    void didMoveToWindow() override {}

private:
    friend class View;
    friend class TextField;
    void setFirstResponder(const std::shared_ptr<View>& v) { firstResponder_ = v; }
    void collectRecognizers(const std::shared_ptr<View>& hit);
    void beginScrolling(Point p);
    void finishTouch();

    std::shared_ptr<ViewController> root_;
    bool visible_ = false;
    std::weak_ptr<View> firstResponder_;
    bool layoutScheduled_ = false;
    std::vector<Effect> effects_;
    std::uint64_t nextEffectId_ = 1;
    int transitions_ = 0;
    std::vector<std::function<void()>> pending_;

    struct Touch {
        bool active = false;
        Point start;
        Point last;
        std::shared_ptr<View> hit;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        std::shared_ptr<Control> control;
        std::shared_ptr<ScrollView> scroller;
        bool cancelledForView = false;  // a recogniser or a scroll took it
        bool moved = false;
    };
    Touch touch_;
};

}  // namespace zv::ui
