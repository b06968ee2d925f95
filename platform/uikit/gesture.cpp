#include "platform/uikit/gesture.h"

#include <cmath>

#include "platform/runloop/runloop.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

namespace zv::ui {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

std::shared_ptr<View> GestureRecognizer::view() const {
    if (!view_) return nullptr;
    return std::static_pointer_cast<View>(view_->weak_from_this().lock());
}

void GestureRecognizer::addTarget(const std::weak_ptr<Object>& target, Action action) {
    if (!action) return;
    std::weak_ptr<Object> empty;
    bool hasTarget = target.owner_before(empty) || empty.owner_before(target);
    targets_.push_back({target, hasTarget, std::move(action)});
}

void GestureRecognizer::addAction(Action action) {
    if (action) targets_.push_back({{}, false, std::move(action)});
}

void GestureRecognizer::removeTarget(const Object* target) {
    std::vector<Target> kept;
    for (auto& t : targets_)
        if (!(target == nullptr || (t.hasTarget && t.target.lock().get() == target))) kept.push_back(t);
    targets_ = std::move(kept);
}

void GestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    if (!e && (state_ == State::began || state_ == State::changed)) setState(State::cancelled);
}

Point GestureRecognizer::locationIn(const View* v) const {
    if (!v) return currentPoint_;
    return v->convertPointFrom(currentPoint_, nullptr);
}

void GestureRecognizer::touchesBegan(Point p) {
    startPoint_ = currentPoint_ = p;
}

void GestureRecognizer::touchesMoved(Point p) { currentPoint_ = p; }

void GestureRecognizer::touchesEnded(Point p) { currentPoint_ = p; }

void GestureRecognizer::touchesCancelled() {
    if (state_ == State::began || state_ == State::changed)
        setState(State::cancelled);
    else if (state_ == State::possible)
        setState(State::failed);
}

void GestureRecognizer::reset() { state_ = State::possible; }

bool GestureRecognizer::hasRecognized() const {
    return state_ == State::began || state_ == State::changed || state_ == State::ended;
}

void GestureRecognizer::setState(State s) {
    state_ = s;
    // Continuous recognisers report every stage; discrete ones only success.
    if (s == State::began || s == State::changed || s == State::ended || s == State::cancelled) sendActions();
}

void GestureRecognizer::sendActions() {
    auto keep = weak_from_this().lock();
    auto targets = targets_;
    for (auto& t : targets) {
        std::shared_ptr<Object> target;
        if (t.hasTarget) {
            target = t.target.lock();
            if (!target) continue;
        }
        t.action(this);
    }
}

// --- tap ---

void TapGestureRecognizer::touchesBegan(Point p) {
    GestureRecognizer::touchesBegan(p);
    moved_ = false;
    double now = MainQueue::main().now();
    if (tapsSeen_ > 0 && now - lastTapTime_ > kMultiTapInterval) tapsSeen_ = 0;
}

void TapGestureRecognizer::touchesMoved(Point p) {
    GestureRecognizer::touchesMoved(p);
    if (state() == State::possible && distance(p, startPoint_) > kSlop) {
        moved_ = true;
        tapsSeen_ = 0;
        setState(State::failed);
    }
}

void TapGestureRecognizer::touchesEnded(Point p) {
    GestureRecognizer::touchesEnded(p);
    if (state() != State::possible || moved_) return;
    ++tapsSeen_;
    lastTapTime_ = MainQueue::main().now();
    if (tapsSeen_ >= tapsRequired_) {
        tapsSeen_ = 0;
        setState(State::ended);
    }
}

void TapGestureRecognizer::reset() {
    // Keeps the count of a multi-tap in progress.
    GestureRecognizer::reset();
    moved_ = false;
}

// --- pan ---

Point PanGestureRecognizer::translationIn(const View* v) const {
    if (!v) return currentPoint_ - startPoint_;
    return v->convertPointFrom(currentPoint_, nullptr) - v->convertPointFrom(startPoint_, nullptr);
}

void PanGestureRecognizer::setTranslation(Point t, const View* v) {
    // Moves the reference point so that the translation reads `t` now.
    Point now = v ? v->convertPointFrom(currentPoint_, nullptr) : currentPoint_;
    Point startInView = now - t;
    if (!v) {
        startPoint_ = startInView;
        return;
    }
    startPoint_ = v->convertPointTo(startInView, nullptr);
}

PanGestureRecognizer::Decision PanGestureRecognizer::shouldBegin(Point start, Point current) const {
    return distance(start, current) >= kThreshold ? Decision::begin : Decision::wait;
}

void PanGestureRecognizer::touchesBegan(Point p) { GestureRecognizer::touchesBegan(p); }

void PanGestureRecognizer::touchesMoved(Point p) {
    GestureRecognizer::touchesMoved(p);
    switch (state()) {
        case State::possible:
            switch (shouldBegin(startPoint_, p)) {
                case Decision::begin:
                    setState(State::began);
                    break;
                case Decision::fail:
                    setState(State::failed);
                    break;
                case Decision::wait:
                    break;
            }
            break;
        case State::began:
        case State::changed:
            setState(State::changed);
            break;
        default:
            break;
    }
}

void PanGestureRecognizer::touchesEnded(Point p) {
    GestureRecognizer::touchesEnded(p);
    if (state() == State::began || state() == State::changed)
        setState(State::ended);
    else if (state() == State::possible)
        setState(State::failed);
}

void PanGestureRecognizer::touchesCancelled() { GestureRecognizer::touchesCancelled(); }

// --- screen edge pan ---

void ScreenEdgePanGestureRecognizer::touchesBegan(Point p) {
    PanGestureRecognizer::touchesBegan(p);
    Rect screen{0, 0, Screen::kSize.width, Screen::kSize.height};
    if (auto v = view())
        if (Window* w = v->window()) screen = w->bounds();
    startEdges_ = 0;
    if ((edges_ & RectEdge::left) && p.x - screen.minX() <= kEdgeWidth) startEdges_ |= RectEdge::left;
    if ((edges_ & RectEdge::right) && screen.maxX() - p.x <= kEdgeWidth) startEdges_ |= RectEdge::right;
    if ((edges_ & RectEdge::top) && p.y - screen.minY() <= kEdgeWidth) startEdges_ |= RectEdge::top;
    if ((edges_ & RectEdge::bottom) && screen.maxY() - p.y <= kEdgeWidth) startEdges_ |= RectEdge::bottom;
}

PanGestureRecognizer::Decision ScreenEdgePanGestureRecognizer::shouldBegin(Point start, Point current) const {
    Point d = current - start;
    if (distance(start, current) < kThreshold) return Decision::wait;
    if (!startEdges_) return Decision::fail;
    bool horizontal = std::fabs(d.x) >= std::fabs(d.y);
    // Only a movement away from the edge it started at begins the pan.
    if ((startEdges_ & RectEdge::left) && horizontal && d.x > 0) return Decision::begin;
    if ((startEdges_ & RectEdge::right) && horizontal && d.x < 0) return Decision::begin;
    if ((startEdges_ & RectEdge::top) && !horizontal && d.y > 0) return Decision::begin;
    if ((startEdges_ & RectEdge::bottom) && !horizontal && d.y < 0) return Decision::begin;
    return Decision::fail;
}

}  // namespace zv::ui
