/*
 * Keeps a tree of rectangular views, each owning its subviews through shared pointers and linking
 * to its superview by a raw pointer, and maintains their geometry, look, layout flags and gesture
 * list. Size changes flow from setFrame into autoresizing of the subviews, then into a layout
 * request that the window schedules and layoutIfNeeded later serves top-down. Tree edits through
 * insertAt and removeFromSuperview fire the subclass hooks in a fixed order and then walk the
 * moved subtree with window-change notices. Point conversion goes up to the tree's root and back
 * down one superview step at a time, and hit testing reuses the same inverse step. A small
 * width/height constraint and a storyboard property table drive the same setters.
 */
#include "platform/uikit/view.h"

#include <algorithm>

#include "platform/uikit/application.h"
#include "platform/uikit/controller.h"
#include "platform/uikit/display_list.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/window.h"
#include "platform/runloop/runloop.h"

namespace zv::ui {

View::View() = default;

View::View(const Rect& frame) : frame_(frame) {}

// Children and recognizers may outlive this view through other owners, so their raw back-pointers
// are cleared rather than left pointing at freed memory.
View::~View() {
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& g : gestures_) g->view_ = nullptr;
}

std::shared_ptr<View> View::superview() const {
    if (!superview_) return nullptr;
    // The raw link is promoted through weak_from_this, so the result is empty when the superview
    // is not held by a shared_ptr or is already expiring.
    return std::static_pointer_cast<View>(superview_->weak_from_this().lock());
}

// --- geometry ---

void View::setFrame(const Rect& frame) {
    if (frame == frame_) return;
    Rect old = frame_;
    // The old value is recorded before assignment so the animation knows both ends.
    if (isRecordingAnimation()) recordPropertyChange(*this, AnimatedProperty::frame, old, frame);
    frame_ = frame;
    // Only a size change autoresizes and relayouts; moving the origin alone triggers neither.
    // Subviews are resized against the old size before the hook runs.
    if (old.size != frame.size) {
        resizeSubviews(old.size);
        setNeedsLayout();
        boundsSizeChanged(old.size);
    }
}

void View::setBounds(const Rect& bounds) {
    // A new size keeps the centre fixed: centre (50,50) with bounds 40x20 gives frame
    // (30,40,40,20).
    if (bounds.size != frame_.size) {
        Point c = center();
        setFrame({c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height()});
    }
    if (bounds.origin != boundsOrigin_) {
        Point old = boundsOrigin_;
        if (isRecordingAnimation()) recordPropertyChange(*this, AnimatedProperty::boundsOrigin, old, bounds.origin);
        boundsOrigin_ = bounds.origin;
        boundsOriginChanged(old);
    }
}

void View::setCenter(Point c) {
    setFrame({c.x - frame_.width() / 2, c.y - frame_.height() / 2, frame_.width(), frame_.height()});
}

void View::setTransform(const Transform& t) {
    if (t == transform_) return;
    if (isRecordingAnimation()) recordPropertyChange(*this, AnimatedProperty::transform, transform_, t);
    transform_ = t;
}

void View::setBackgroundColor(const Color& c) {
    if (c == backgroundColor_) return;
    if (isRecordingAnimation()) recordPropertyChange(*this, AnimatedProperty::backgroundColor, backgroundColor_, c);
    backgroundColor_ = c;
}

void View::setAlpha(double a) {
    // Clamping comes before the equality test, so setting 1.5 on a view already at 1 records
    // nothing.
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    if (isRecordingAnimation()) recordPropertyChange(*this, AnimatedProperty::alpha, alpha_, a);
    alpha_ = a;
}

void View::setHidden(bool h) { hidden_ = h; }

Color View::tintColor() const {
    // Recursion climbs until some ancestor has its own colour.
    if (tintColor_) return *tintColor_;
    if (auto s = superview()) return s->tintColor();
    return Color::systemBlue();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // This view wins over any descendant; subviews are searched in order, each subtree fully
    // before the next sibling.
    if (tag_ == tag) return std::static_pointer_cast<View>(weak_from_this().lock());
    for (auto& s : subviews_) {
        if (s->tag_ == tag) return s;
        if (auto found = s->viewWithTag(tag)) return found;
    }
    return nullptr;
}

void View::setSemanticContentAttribute(SemanticContentAttribute s) {
    if (s == semantic_) return;
    semantic_ = s;
    setNeedsLayout();
}

LayoutDirection View::effectiveUserInterfaceLayoutDirection() const {
    switch (semantic_) {
        case SemanticContentAttribute::forceRightToLeft:
            return LayoutDirection::rightToLeft;
        case SemanticContentAttribute::forceLeftToRight:
        case SemanticContentAttribute::playback:
        case SemanticContentAttribute::spatial:
            return LayoutDirection::leftToRight;
        default:
            // unspecified, and any other value, defers to the application's direction.
            return Application::shared().userInterfaceLayoutDirection();
    }
}

// --- autoresizing ---

namespace {
// Shares `delta` among the flexible parts of one axis in proportion to
// their sizes (equally when they are all zero), as the springs-and-struts
// model does.
void resizeAxis(double& pos, double& len, double oldTotal, double newTotal, bool flexStart, bool flexLen,
                bool flexEnd) {
    double delta = newTotal - oldTotal;
    // No change, or no flexible part, leaves position and length alone.
    if (delta == 0) return;
    int n = int(flexStart) + int(flexLen) + int(flexEnd);
    if (n == 0) return;
    double startPart = pos;
    // Negative margins or lengths count as zero when weighting, so they never take a negative
    // share.
    double endPart = oldTotal - pos - len;
    double sum = (flexStart ? std::max(0.0, startPart) : 0) + (flexLen ? std::max(0.0, len) : 0) +
                 (flexEnd ? std::max(0.0, endPart) : 0);
    auto share = [&](bool flex, double part) {
        if (!flex) return 0.0;
        // All flexible parts zero: each takes an equal share of delta.
        if (sum <= 0) return delta / n;
        return delta * std::max(0.0, part) / sum;
    };
    double dStart = share(flexStart, startPart);
    double dLen = share(flexLen, len);
    // The end margin gets no explicit update; it absorbs what start and length did not take.
    // Example: total 100 to 200, pos 10, len 50 (end margin 40), flexible length and end: sum 90,
    // len grows by about 55.6, pos stays, end margin becomes about 84.4.
    pos += dStart;
    len += dLen;
}
}  // namespace

void View::applyAutoresizing(Size oldSuper, Size newSuper) {
    unsigned m = autoresizingMask_;
    if (m == Autoresizing::none) return;
    double x = frame_.x(), w = frame_.width(), y = frame_.y(), h = frame_.height();
    resizeAxis(x, w, oldSuper.width, newSuper.width, m & Autoresizing::flexibleLeftMargin,
               m & Autoresizing::flexibleWidth, m & Autoresizing::flexibleRightMargin);
    resizeAxis(y, h, oldSuper.height, newSuper.height, m & Autoresizing::flexibleTopMargin,
               m & Autoresizing::flexibleHeight, m & Autoresizing::flexibleBottomMargin);
    // Going through setFrame lets a resized child autoresize its own subviews in turn.
    setFrame({x, y, w, h});
}

void View::resizeSubviews(Size oldSize) {
    if (!autoresizesSubviews_) return;
    // Iterates a copy so hooks that add or remove subviews during the frame changes cannot
    // invalidate the loop.
    auto subs = subviews_;
    for (auto& s : subs) s->applyAutoresizing(oldSize, frame_.size);
}

// --- hierarchy ---

Window* View::window() const {
    // The nearest Window in the raw superview chain, possibly this view itself.
    for (const View* v = this; v; v = v->superview_)
        if (auto w = dynamic_cast<const Window*>(v)) return const_cast<Window*>(w);
    return nullptr;
}

// Appending puts the view at the front of the drawing and hit-testing order.
void View::addSubview(const std::shared_ptr<View>& view) { insertAt(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) { insertAt(view, index); }

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    for (std::size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) {
            // Removing the view first may shift the sibling down by one.
            if (view && view->superview().get() == this) {
                auto it = std::find(subviews_.begin(), subviews_.end(), view);
                // Example: subviews [A,V,B], inserting V below B finds i=2; V sits at 1, so i
                // becomes 1, and after insertAt erases V the list [A,B] gets V at 1, giving
                // [A,V,B].
                if (it - subviews_.begin() < static_cast<std::ptrdiff_t>(i)) --i;
            }
            insertAt(view, i);
            return;
        }
    // A sibling that is not a subview falls back to adding at the front.
    addSubview(view);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    for (std::size_t i = 0; i < subviews_.size(); ++i)
        if (subviews_[i].get() == sibling) {
            // Same index correction as in insertSubviewBelow, then the insertion goes one past the
            // sibling.
            if (view && view->superview().get() == this) {
                auto it = std::find(subviews_.begin(), subviews_.end(), view);
                if (it - subviews_.begin() < static_cast<std::ptrdiff_t>(i)) --i;
            }
            insertAt(view, i + 1);
            return;
        }
    addSubview(view);
}

void View::installBackground(std::shared_ptr<View>& slot, std::shared_ptr<View> v, bool resizes) {
    if (slot) slot->removeFromSuperview();
    slot = std::move(v);
    if (!slot) return;
    // The background covers the current bounds in this view's own coordinates, and index 0 keeps
    // it behind every other subview.
    slot->setFrame(bounds());
    if (resizes) slot->setAutoresizingMask(Autoresizing::flexibleSize);
    insertSubview(slot, 0);
}

void View::insertAt(const std::shared_ptr<View>& view, std::size_t index) {
    ZV_ASSERT_MAIN_THREAD();
    // Refuses null, self, and any view that is this view or one of its ancestors, which would make
    // a cycle.
    if (!view || view.get() == this || isDescendantOf(view.get())) return;
    View* oldSuper = view->superview_;
    // Reordering within the same superview only moves the entry: no hooks, no window notices, no
    // layout request.
    if (oldSuper == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        subviews_.erase(it);
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        return;
    }
    // The old window is captured before the move so the comparison afterwards can tell whether the
    // subtree changed window.
    Window* oldWindow = view->window();
    // Holds a strong reference while the old superview's vector drops its entry.
    auto keep = view;
    if (oldSuper) {
        oldSuper->willRemoveSubview(view.get());
        auto& sibs = oldSuper->subviews_;
        sibs.erase(std::find(sibs.begin(), sibs.end(), view));
    }
    // The index is clamped, so any value past the end appends.
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = this;
    didAddSubview(view.get());
    view->didMoveToSuperview();
    // Hooks run in this order: willRemoveSubview on the old superview, didAddSubview here,
    // didMoveToSuperview on the view, then the window notices.
    if (view->window() != oldWindow) view->notifyWindowChange(oldWindow);
    setNeedsLayout();
}

void View::removeFromSuperview() {
    ZV_ASSERT_MAIN_THREAD();
    View* s = superview_;
    if (!s) return;
    // Read before superview_ is cleared; afterwards window() would only find a window at or below
    // this view.
    Window* oldWindow = window();
    s->willRemoveSubview(this);
    auto& sibs = s->subviews_;
    // The entry is taken to exist whenever superview_ is set; insertAt keeps that pairing.
    auto it = std::find_if(sibs.begin(), sibs.end(), [&](auto& v) { return v.get() == this; });
    // Keeps this view alive until the notifications are done.
    std::shared_ptr<View> keep = *it;
    sibs.erase(it);
    superview_ = nullptr;
    didMoveToSuperview();
    // Only a view that was in a window gets window notices on removal.
    if (oldWindow) notifyWindowChange(oldWindow);
    s->setNeedsLayout();
}

void View::notifyWindowChange(Window* oldWindow) {
    didMoveToWindow();
    // Pre-order walk over a copy, so hooks that edit the tree do not break the iteration.
    auto subs = subviews_;
    for (auto& s : subs) s->notifyWindowChange(oldWindow);
}

void View::didMoveToWindow() {
    // The controller learns whether the view is now in a window.
    if (auto vc = controller_.lock()) vc->viewWindowChanged(window() != nullptr);
    // setNeedsLayout outside a window can only set the flag; joining a window is when that pending
    // layout gets scheduled.
    if (needsLayout_) {
        if (Window* w = window()) w->scheduleLayout();
    }
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    // Unknown views are ignored; neither reorder asks for layout.
    if (it == subviews_.end()) return;
    auto v = *it;
    subviews_.erase(it);
    subviews_.push_back(v);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), v);
}

bool View::isDescendantOf(const View* ancestor) const {
    if (!ancestor) return false;
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

std::shared_ptr<ViewController> View::nearestViewController() const {
    for (const View* v = this; v; v = v->superview_)
        if (auto vc = v->controller_.lock()) return vc;
    return nullptr;
}

// --- coordinates ---

Point View::pointToSuperview(Point p) const {
    double w = frame_.width(), h = frame_.height();
    // Offsets are taken from the bounds centre so the scale applies about the centre. Example:
    // frame (10,20,100,50), bounds origin zero, identity transform: point (0,0) gives offsets
    // (-50,-25) and maps to (10,20).
    double dx = p.x - boundsOrigin_.x - w / 2;
    double dy = p.y - boundsOrigin_.y - h / 2;
    Point c = center();
    return {c.x + dx * transform_.sx + transform_.tx, c.y + dy * transform_.sy + transform_.ty};
}

Point View::pointFromSuperview(Point p) const {
    double w = frame_.width(), h = frame_.height();
    Point c = center();
    // Exact inverse of pointToSuperview: translation removed first, then scale, then the bounds
    // centre added back.
    double dx = p.x - c.x - transform_.tx;
    double dy = p.y - c.y - transform_.ty;
    // A view scaled to nothing covers no point.
    double sx = transform_.sx == 0 ? 1e-300 : transform_.sx;
    double sy = transform_.sy == 0 ? 1e-300 : transform_.sy;
    return {boundsOrigin_.x + w / 2 + dx / sx, boundsOrigin_.y + h / 2 + dy / sy};
}

namespace {
// To the coordinates of the tree's root (the window when there is one).
Point toRoot(const View* v, Point p) {
    // The root's own transform is never applied; results are in the root's bounds space.
    for (; v && v->superviewRaw(); v = v->superviewRaw()) p = v->pointToSuperview(p);
    return p;
}

Point fromRoot(const View* v, Point p) {
    std::vector<const View*> chain;
    // Collects the chain bottom-up, then applies the steps from just below the root downward.
    for (; v && v->superviewRaw(); v = v->superviewRaw()) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
    return p;
}
}  // namespace

Point View::convertPointTo(Point p, const View* to) const {
    Point root = toRoot(this, p);
    // A null target leaves the point in root coordinates.
    if (!to) return root;
    return fromRoot(to, root);
}

Point View::convertPointFrom(Point p, const View* from) const {
    // With a null source the point is already taken as root coordinates.
    Point root = from ? toRoot(from, p) : p;
    return fromRoot(this, root);
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
    Point a = convertPointTo(r.origin, to);
    Point b = convertPointTo({r.maxX(), r.maxY()}, to);
    // Only two corners are converted; with scale and translation that is exact, and min plus fabs
    // repair corners swapped by a negative scale.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    Point a = convertPointFrom(r.origin, from);
    Point b = convertPointFrom({r.maxX(), r.maxY()}, from);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// --- hit testing ---

std::shared_ptr<View> View::hitTest(Point p) {
    // Alpha below 0.01 counts as invisible to touches.
    if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_) return nullptr;
    // A point outside the bounds misses the subviews too, even where they extend past this view.
    if (!pointInside(p)) return nullptr;
    // Reverse order tests the frontmost subview first, so the last added wins where subviews
    // overlap.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& sub = *it;
        if (auto hit = sub->hitTest(sub->pointFromSuperview(p))) return hit;
    }
    // No subview took the point, so this view is the hit.
    return std::static_pointer_cast<View>(shared_from_this());
}

bool View::pointInside(Point p) const { return bounds().contains(p); }

// --- layout ---

void View::setNeedsLayout() {
    ZV_ASSERT_MAIN_THREAD();
    needsLayout_ = true;
    // Outside a window only the flag is set; didMoveToWindow schedules it later.
    if (Window* w = window()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
    ZV_ASSERT_MAIN_THREAD();
    if (needsLayout_) {
        // The flag is cleared before layoutSubviews, so a layout that asks for layout again leaves
        // the flag set for a later pass instead of looping here.
        needsLayout_ = false;
        auto vc = controller_.lock();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    // Subviews are visited even when this view was clean, since any of them may carry its own
    // flag.
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void View::layoutSubviews() {}

Size View::sizeThatFits(Size) const { return frame_.size; }

Size View::intrinsicContentSize() const { return {-1, -1}; }

void View::sizeToFit() {
    Size s = sizeThatFits(frame_.size);
    // Keeps the origin and takes the fitted size.
    setFrame({frame_.origin, s});
}

EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    if (!w) return {};
    Rect inWindow = convertRectTo(bounds(), nullptr);
    Rect wb = w->bounds();
    const EdgeInsets& safe = Screen::kSafeArea;
    EdgeInsets out;
    // Each inset is how far the screen's safe area reaches into this view. Example: safe top 44,
    // view top 20 below the window's top: top inset 24; a view 44 or more below gets 0.
    out.top = std::max(0.0, safe.top - (inWindow.minY() - wb.minY()));
    out.left = std::max(0.0, safe.left - (inWindow.minX() - wb.minX()));
    out.bottom = std::max(0.0, safe.bottom - (wb.maxY() - inWindow.maxY()));
    out.right = std::max(0.0, safe.right - (wb.maxX() - inWindow.maxX()));
    return out;
}

// --- gestures ---

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    // A recognizer belongs to one view at a time, so it is first taken off its previous view.
    if (g->view_ && g->view_ != this) g->view_->removeGestureRecognizer(g.get());
    // Adding the same recognizer twice keeps a single entry.
    if (std::find(gestures_.begin(), gestures_.end(), g) == gestures_.end()) gestures_.push_back(g);
    g->view_ = this;
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(gestures_.begin(), gestures_.end(), [&](auto& x) { return x.get() == g; });
    if (it == gestures_.end()) return;
    (*it)->view_ = nullptr;
    gestures_.erase(it);
}

// --- editing ---

bool View::endEditing(bool force) {
    Window* w = window();
    if (!w) return true;
    auto fr = w->firstResponder();
    // True without a window, without a first responder, or when the first responder lies outside
    // this subtree.
    if (!fr || !fr->isDescendantOf(this)) return true;
    if (force) {
        fr->forceResignFirstResponder();
        return true;
    }
    // Without force the responder may refuse, and that refusal is the result.
    return fr->resignFirstResponder();
}

void View::draw(DisplayList& list, Size) const {
    // Only a marker for the own-pixels hook; the background and border are painted by the
    // renderer.
    if (drawsOwnPixels()) list.ownPixels();
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder().get() == this;
}

// --- constraints ---

LayoutConstraint::LayoutConstraint(const std::shared_ptr<View>& item, Attribute attribute, double constant)
    : item_(item), attribute_(attribute), constant_(constant) {
    // A new constraint resizes its view at once.
    apply();
}

void LayoutConstraint::setConstant(double c) {
    constant_ = c;
    apply();
}

void LayoutConstraint::setActive(bool a) {
    active_ = a;
    apply();
}

void LayoutConstraint::apply() {
    // Inactive constraints or ones whose view has expired do nothing; turning a constraint off
    // leaves the last applied size in place.
    if (!active_) return;
    auto v = item_.lock();
    if (!v) return;
    Rect f = v->frame();
    // Only the one dimension changes; the origin and the other dimension stay.
    if (attribute_ == Attribute::height)
        f.size.height = constant_;
    else
        f.size.width = constant_;
    v->setFrame(f);
    // The superview is asked for layout since its subview's size changed.
    if (auto s = v->superview()) s->setNeedsLayout();
}

bool forEachView(const std::shared_ptr<View>& root, const std::function<bool(const std::shared_ptr<View>&)>& fn) {
    // A null root counts as a walk finished without stopping.
    if (!root) return true;
    if (!fn(root)) return false;
    // A copy of the list, so fn may change the tree while the walk continues.
    auto subs = root->subviews();
    for (auto& s : subs)
        if (!forEachView(s, fn)) return false;
    return true;
}

// --- storyboard properties ---

void View::properties(Properties<View>& p) {
    // Each storyboard key maps to the matching setter, so values read from a storyboard get the
    // same clamping and animation recording as calls in code.
    p.add("backgroundColor", [](View& x, const PropertyValue& v) { x.setBackgroundColor(v.color()); });
    p.add("alpha", [](View& x, const PropertyValue& v) { x.setAlpha(v.number()); });
    p.add("hidden", [](View& x, const PropertyValue& v) { x.setHidden(v.boolean()); });
    p.add("opaque", [](View& x, const PropertyValue& v) { x.setOpaque(v.boolean()); });
    p.add("tag", [](View& x, const PropertyValue& v) { x.setTag(v.integer()); });
    p.add("cornerRadius", [](View& x, const PropertyValue& v) { x.setCornerRadius(v.number()); });
    p.add("clipsToBounds", [](View& x, const PropertyValue& v) { x.setClipsToBounds(v.boolean()); });
    p.add("borderWidth", [](View& x, const PropertyValue& v) { x.setBorderWidth(v.number()); });
    p.add("borderColor", [](View& x, const PropertyValue& v) { x.setBorderColor(v.color()); });
    p.add("tintColor", [](View& x, const PropertyValue& v) { x.setTintColor(v.color()); });
    p.add("userInteractionEnabled", [](View& x, const PropertyValue& v) { x.setUserInteractionEnabled(v.boolean()); });
    p.add("autoresizesSubviews", [](View& x, const PropertyValue& v) { x.setAutoresizesSubviews(v.boolean()); });
    p.add("accessibilityIdentifier", [](View& x, const PropertyValue& v) { x.setAccessibilityIdentifier(v.string()); });
    p.add("accessibilityLabel", [](View& x, const PropertyValue& v) { x.setAccessibilityLabel(v.string()); });
    p.add("contentMode", [](View& x, const PropertyValue& v) {
        // The content mode is chosen by its name in this table.
        x.setContentMode(v.enumeration<ContentMode>({{"scaleToFill", ContentMode::scaleToFill},
                                                     {"scaleAspectFit", ContentMode::scaleAspectFit},
                                                     {"scaleAspectFill", ContentMode::scaleAspectFill},
                                                     {"redraw", ContentMode::redraw},
                                                     {"center", ContentMode::center},
                                                     {"top", ContentMode::top},
                                                     {"bottom", ContentMode::bottom},
                                                     {"left", ContentMode::left},
                                                     {"right", ContentMode::right}}));
    });
    p.add("semanticContentAttribute", [](View& x, const PropertyValue& v) {
        // The name is mapped the same way; the setter then requests layout only when the value
        // changes.
        x.setSemanticContentAttribute(v.enumeration<SemanticContentAttribute>(
            {{"unspecified", SemanticContentAttribute::unspecified},
             {"playback", SemanticContentAttribute::playback},
             {"spatial", SemanticContentAttribute::spatial},
             {"forceLeftToRight", SemanticContentAttribute::forceLeftToRight},
             {"forceRightToLeft", SemanticContentAttribute::forceRightToLeft}}));
    });
}

}  // namespace zv::ui
