#pragma once
// Gesture recognisers. The window's input path hands every touch to the
// recognisers of the touched view and of its ancestors; each runs a small
// state machine and sends its actions to its targets when it recognises
// (tap) or as it moves (pans).
//
// States use the original platform's values: possible 0, began 1, changed 2, ended 3
// (= recognised), cancelled 4, failed 5. A recogniser that recognised and
// `cancelsTouchesInView` cancels the touch for the view (no control event,
// no cell selection). A tap recogniser on an ancestor of an enabled control
// leaves taps on that control to the control, as on the original platform.
//
// Threads: main thread only, like the rest of the view layer.
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/geometry.h"
#include "platform/uikit/object.h"

namespace zv::ui {

class View;

class GestureRecognizer : public Object {
public:
    ZV_CLASS(GestureRecognizer)
    enum class State { possible = 0, began = 1, changed = 2, ended = 3, cancelled = 4, failed = 5 };
    static constexpr State recognized = State::ended;

    GestureRecognizer() = default;
    template <class T>
    GestureRecognizer(const std::shared_ptr<T>& target, void (T::*method)(Object*)) {
        addTarget(target, method);
    }

    void addTarget(const std::weak_ptr<Object>& target, Action action);
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(Object*)) {
        addTarget(std::weak_ptr<Object>(target), bindAction(target, method));
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)()) {
        addTarget(std::weak_ptr<Object>(target), bindAction(target, method));
    }
    void addAction(Action action);
    void removeTarget(const Object* target);

    State state() const { return state_; }
    std::shared_ptr<View> view() const;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }

    // Where the touch is, in `view`'s coordinates (nullptr: the window).
    Point locationIn(const View* view) const;

    // --- the window's input path (points in window coordinates) ---
    virtual void touchesBegan(Point p);
    virtual void touchesMoved(Point p);
    virtual void touchesEnded(Point p);
    virtual void touchesCancelled();
    // Back to `possible` before a new touch.
    virtual void reset();
    // True while the recogniser owns the touch (it began or recognised).
    bool hasRecognized() const;

protected:
    void setState(State s);
    Point startPoint_;
    Point currentPoint_;

private:
    friend class View;
    void sendActions();
    struct Target {
        std::weak_ptr<Object> target;
        bool hasTarget;
        Action action;
    };
    std::vector<Target> targets_;
    State state_ = State::possible;
    // Raw: the view owns its recognisers and clears the link when it dies.
    // Cleared by the view when it removes the recogniser or is destroyed.
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    ZV_CLASS(TapGestureRecognizer)
    using GestureRecognizer::GestureRecognizer;
    // Touches moving farther than this are not taps.
    static constexpr double kSlop = 10;
    // Successive taps of a multi-tap must come within this time.
    static constexpr double kMultiTapInterval = 0.35;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(Point p) override;
    void touchesMoved(Point p) override;
    void touchesEnded(Point p) override;
    void reset() override;

private:
    int tapsRequired_ = 1;
    int tapsSeen_ = 0;
    double lastTapTime_ = -1;
    bool moved_ = false;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    ZV_CLASS(PanGestureRecognizer)
    using GestureRecognizer::GestureRecognizer;
    // Movement needed before a pan begins.
    static constexpr double kThreshold = 10;

    // Movement since the touch began, in `view`'s coordinates (scale
    // ignored: the translation of a vector does not depend on origin).
    Point translationIn(const View* view) const;
    void setTranslation(Point t, const View* view);

    void touchesBegan(Point p) override;
    void touchesMoved(Point p) override;
    void touchesEnded(Point p) override;
    void touchesCancelled() override;

protected:
    enum class Decision { wait, begin, fail };
    // What a movement from the start means for a pan not yet begun.
    virtual Decision shouldBegin(Point start, Point current) const;
};

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    ZV_CLASS(ScreenEdgePanGestureRecognizer)
    using PanGestureRecognizer::PanGestureRecognizer;
    // A touch must start this close to the edge.
    static constexpr double kEdgeWidth = 20;

    unsigned edges() const { return edges_; }
    void setEdges(unsigned e) { edges_ = e; }

    void touchesBegan(Point p) override;

protected:
    Decision shouldBegin(Point start, Point current) const override;

private:
    unsigned edges_ = 0;
    unsigned startEdges_ = 0;  // the edges the touch started at
};

}  // namespace zv::ui
