/*
 * Keeps a view tree's root controller and turns raw input into view events. touchDown hit-tests
 * the point and ties the touch to that view, its enabled recognisers, its nearest control and any
 * cell under it. touchMoved and touchUp then update the same Touch record, which decides whether
 * the touch tracks the control, scrolls the innermost scroll view that can move, swipes a sheet
 * away or selects the cell. finishTouch then clears the record. tap, drag and scroll are built on
 * these calls. The text methods act only when the first responder is a TextField.
 */
#include "platform/uikit/window.h"

#include <string_view>

#include <algorithm>
#include <cmath>

#include "platform/runloop/runloop.h"
#include "platform/uikit/collection.h"
#include "platform/uikit/controller.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/tab_bar.h"
#include "platform/uikit/table.h"

namespace zv::ui {

namespace {
// Effects that ended more than this long before a new one is added are dropped by addEffect.
constexpr double kEffectRetention = 1.0;  // seconds an ended effect stays listed

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Recovers an owning pointer for a raw view found by the tree walks below; nullptr for a null view
// or one no shared_ptr owns.
std::shared_ptr<View> shared(View* v) {
    return v ? std::static_pointer_cast<View>(v->weak_from_this().lock()) : nullptr;
}
}  // namespace

Window::Window() : Window(Screen::bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::black());
    // The destructor removes the window from the application again.
    Application::shared().addWindow(this);
}

Window::~Window() { Application::shared().removeWindow(this); }

// --- controllers ---

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    ZV_ASSERT_MAIN_THREAD();
    // Setting the same controller again does nothing, so its appearance callbacks do not fire
    // twice.
    if (vc == root_) return;
    auto old = root_;
    // Appearance callbacks fire only while visible; both begins come before the view swap and both
    // ends after it.
    if (old && visible_) old->beginAppearanceTransition(false, false);
    if (vc && visible_) vc->beginAppearanceTransition(true, false);
    if (old && old->viewIfLoaded()) old->viewIfLoaded()->removeFromSuperview();
    root_ = vc;
    if (vc) {
        auto& v = vc->view();
        v->setFrame(bounds());
        v->setAutoresizingMask(Autoresizing::flexibleSize);
        // Index 0 puts the root's view behind the window's other subviews; the mask keeps it
        // filling the bounds on resize.
        insertSubview(v, 0);
    }
    if (old && visible_) old->endAppearanceTransition();
    if (vc && visible_) vc->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
    Application::shared().makeKey(this);
    setHidden(false);
    // Only the first call sends the root its appear transition; later calls just make the window
    // key and lay out.
    if (!visible_) {
        visible_ = true;
        if (root_) {
            root_->beginAppearanceTransition(true, false);
            root_->endAppearanceTransition();
        }
    }
    layoutIfNeeded();
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

std::shared_ptr<ViewController> Window::topViewController() const {
    // Follows the presented chain to its end: root A presenting B presenting C gives C.
    auto c = root_;
    while (c && c->presentedViewController()) c = c->presentedViewController();
    return c;
}

std::shared_ptr<ViewController> Window::visibleViewController() const {
    auto c = topViewController();
    // Unwraps repeatedly, so a tab whose selection is a navigation controller resolves to that
    // controller's top; an empty container is returned itself.
    for (;;) {
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(c); nav && nav->topViewController())
            c = nav->topViewController();
        else if (auto tab = std::dynamic_pointer_cast<TabBarController>(c); tab && tab->selectedViewController())
            c = tab->selectedViewController();
        else
            return c;
    }
}

std::vector<std::shared_ptr<ViewController>> Window::presentationStack() const {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto c = root_; c; c = c->presentedViewController()) out.push_back(c);
    return out;
}

std::shared_ptr<View> Window::firstResponder() const {
    auto fr = firstResponder_.lock();
    // A responder that has moved to another window reports nullptr here.
    if (fr && fr->window() != this) return nullptr;
    return fr;
}

// --- layout ---

void Window::scheduleLayout() {
    // Coalesces: while one pass is posted, further calls add nothing.
    if (layoutScheduled_) return;
    std::weak_ptr<Object> weak = weak_from_this();
    // A window that no shared_ptr owns cannot be captured weakly, so no pass is posted for it.
    if (weak.expired()) return;
    layoutScheduled_ = true;
    MainQueue::main().async([weak] {
        auto w = std::static_pointer_cast<Window>(weak.lock());
        if (!w) return;
        // Clearing the flag before laying out lets layout code schedule another pass.
        w->layoutScheduled_ = false;
        w->layoutIfNeeded();
    });
}

// --- effects ---

std::vector<Effect> Window::activeEffects(double time) const {
    std::vector<Effect> out;
    // Strictly greater: an effect ending exactly at `time` is not active.
    for (auto& e : effects_)
        if (e.endTime() > time) out.push_back(e);
    return out;
}

void Window::pruneEffects(double time) {
    effects_.erase(std::remove_if(effects_.begin(), effects_.end(), [&](auto& e) { return e.endTime() < time; }),
                   effects_.end());
}

void Window::addEffect(Effect e) {
    auto& queue = MainQueue::main();
    // Adding an effect at t=5 drops the effects that ended before t=4.
    pruneEffects(queue.now() - kEffectRetention);
    e.id = nextEffectId_++;
    // A view that left the tree is the renderer's only while the effect
    // draws it: a dismissed screen must not live on until the next frame.
    if (e.outgoing) {
        std::weak_ptr<Object> weak = weak_from_this();
        // Fires when the effect ends, or at once if it already has; the effect stays listed but
        // drops its outgoing view.
        queue.asyncAfter(std::max(0.0, e.endTime() - queue.now()), [weak, id = e.id] {
            auto w = std::static_pointer_cast<Window>(weak.lock());
            if (!w) return;
            for (auto& effect : w->effects_)
                if (effect.id == id) effect.outgoing.reset();
        });
    }
    effects_.push_back(std::move(e));
}

// --- transitions ---

void Window::whenIdle(std::function<void()> op) {
    // During a transition the op is queued; queued ops run in order.
    if (transitions_ > 0) {
        pending_.push_back(std::move(op));
        return;
    }
    op();
}

void Window::endTransition() {
    if (transitions_ > 0) --transitions_;
    // Rechecks the count because an op may begin a new transition, leaving the remaining ops
    // queued for that transition's end.
    while (transitions_ == 0 && !pending_.empty()) {
        auto op = std::move(pending_.front());
        pending_.erase(pending_.begin());
        op();
    }
}

// --- input ---

void Window::collectRecognizers(const std::shared_ptr<View>& hit) {
    Control* control = nullptr;
    for (View* v = hit.get(); v; v = v->superviewRaw())
        if (auto c = dynamic_cast<Control*>(v)) {
            control = c;
            break;
        }
    bool controlTakesTaps = control && control->isEnabled();
    // Collects from the hit view outward, so inner views' recognisers come first.
    for (View* v = hit.get(); v; v = v->superviewRaw()) {
        // True only for views strictly above the control; recognisers on the control and on views
        // inside it are kept.
        bool aboveControl = controlTakesTaps && v != control && control->isDescendantOf(v);
        for (auto& g : v->gestureRecognizers()) {
            if (!g->isEnabled()) continue;
            // A tap on an enabled control is the control's, not an
            // ancestor's tap recogniser's.
            if (aboveControl && dynamic_cast<TapGestureRecognizer*>(g.get())) continue;
            touch_.recognizers.push_back(g);
        }
    }
}

namespace {
// Holds either the collection or the table view, never both, with the cell and its index path; all
// fields stay empty when no cell was found.
struct CellHit {
    std::shared_ptr<CollectionView> collection;
    std::shared_ptr<TableView> table;
    std::shared_ptr<View> cell;
    IndexPath ip;
};

CellHit findCell(View* hit) {
    CellHit out;
    // The walk stops at the innermost cell whose direct superview is its collection or table view,
    // even when that view has no index path for it.
    for (View* v = hit; v; v = v->superviewRaw()) {
        if (auto cc = dynamic_cast<CollectionViewCell*>(v)) {
            if (auto cv = dynamic_cast<CollectionView*>(cc->superviewRaw())) {
                if (auto ip = cv->indexPathForCell(*cc)) {
                    out.collection = std::static_pointer_cast<CollectionView>(shared(cv));
                    out.cell = shared(cc);
                    out.ip = *ip;
                }
                return out;
            }
        }
        if (auto tc = dynamic_cast<TableViewCell*>(v)) {
            if (auto tv = dynamic_cast<TableView*>(tc->superviewRaw())) {
                if (auto ip = tv->indexPathForCell(*tc)) {
                    out.table = std::static_pointer_cast<TableView>(shared(tv));
                    out.cell = shared(tc);
                    out.ip = *ip;
                }
                return out;
            }
        }
    }
    return out;
}

void highlightCell(const CellHit& c, bool on) {
    if (c.collection) c.collection->userHighlightItem(c.ip, on);
    if (c.table) c.table->userHighlightRow(c.ip, on);
}
}  // namespace

std::shared_ptr<View> Window::touchDown(Point p) {
    ZV_ASSERT_MAIN_THREAD();
    // A new touch first cancels any active one, releasing its control, scroller and highlight.
    if (touch_.active) touchCancelled();
    layoutScheduled_ = false;
    // Lays out synchronously so the hit test sees current frames.
    layoutIfNeeded();
    touch_ = Touch{};
    touch_.active = true;
    touch_.start = touch_.last = p;
    auto hit = hitTest(p);
    touch_.hit = hit;
    if (!hit) return nullptr;
    for (View* v = hit.get(); v; v = v->superviewRaw())
        if (auto c = dynamic_cast<Control*>(v)) {
            touch_.control = std::static_pointer_cast<Control>(shared(c));
            break;
        }
    collectRecognizers(hit);
    for (auto& g : touch_.recognizers) {
        // Resetting each recogniser keeps state from an earlier touch from carrying over.
        g->reset();
        g->touchesBegan(p);
    }
    // A disabled control still owns the touch, so no cell is highlighted under it.
    if (touch_.control) {
        if (touch_.control->isEnabled())
            touch_.control->beginTracking(touch_.control->convertPointFrom(p, nullptr));
    } else {
        highlightCell(findCell(hit.get()), true);
    }
    return hit;
}

void Window::touchMoved(Point p) {
    ZV_ASSERT_MAIN_THREAD();
    if (!touch_.active) return;
    touch_.last = p;
    // The copy keeps the recogniser list alive while handlers run; cancellation is still recorded
    // in touch_.
    auto keep = touch_;  // handlers may start a new touch or drop views
    for (auto& g : keep.recognizers) g->touchesMoved(p);
    if (!touch_.cancelledForView) {
        for (auto& g : keep.recognizers)
            if (g->hasRecognized() && g->cancelsTouchesInView()) {
                touch_.cancelledForView = true;
                if (touch_.control && touch_.control->isEnabled()) touch_.control->cancelTracking();
                highlightCell(findCell(touch_.hit.get()), false);
                break;
            }
    }
    // A scroll view that has the touch is dragged by the total offset from the start point.
    if (touch_.scroller) {
        touch_.scroller->dragTo(p - touch_.start);
        return;
    }
    if (touch_.cancelledForView) return;
    // The slop test runs once: from (0,0), a move to (6,8) is exactly 10 and stays a tap, while
    // (6,9), about 10.8, begins a drag.
    if (!touch_.moved && distance(p, touch_.start) > kTouchSlop) {
        touch_.moved = true;
        beginScrolling(p);
        if (touch_.scroller) return;
    }
    if (touch_.control && touch_.control->isEnabled()) {
        Point local = touch_.control->convertPointFrom(p, nullptr);
        touch_.control->continueTracking(local, touch_.control->pointInside(local));
    }
}

void Window::beginScrolling(Point p) {
    // A control that tracks drags keeps the drag, and nothing scrolls.
    if (touch_.control && touch_.control->isEnabled() && touch_.control->tracksDrags()) return;
    Point d = p - touch_.start;
    // The larger component picks the axis: d = (30, -10) looks for a horizontal scroller; a tie
    // counts as vertical.
    bool horizontal = std::fabs(d.x) > std::fabs(d.y);
    for (View* v = touch_.hit.get(); v; v = v->superviewRaw()) {
        auto sv = dynamic_cast<ScrollView*>(v);
        if (!sv || !sv->isUserInteractionEnabled()) continue;
        if (horizontal ? sv->canScrollHorizontally() : sv->canScrollVertically()) {
            touch_.scroller = std::static_pointer_cast<ScrollView>(shared(sv));
            break;
        }
    }
    if (!touch_.scroller) return;
    touch_.cancelledForView = true;
    if (touch_.control && touch_.control->isEnabled()) touch_.control->cancelTracking();
    highlightCell(findCell(touch_.hit.get()), false);
    touch_.scroller->beginDragging();
    // The first drag covers the distance already moved inside the slop, so the content does not
    // jump.
    touch_.scroller->dragTo(d);
}

void Window::touchUp(Point p) {
    ZV_ASSERT_MAIN_THREAD();
    if (!touch_.active) return;
    // The lift point is delivered as a final move first, so the slop and scroll rules see it.
    if (p != touch_.last) touchMoved(p);
    // That move's handlers may have ended the touch.
    if (!touch_.active) return;
    auto t = touch_;
    for (auto& g : t.recognizers) g->touchesEnded(p);
    bool cancelled = t.cancelledForView;
    // A recogniser that ends on the lift and cancels touches also denies the touch to the control
    // and the cell.
    for (auto& g : t.recognizers)
        if (g->state() == GestureRecognizer::State::ended && g->cancelsTouchesInView()) cancelled = true;
    // A downward swipe from a sheet's top edge that nothing else claimed.
    if (!cancelled && !t.scroller && p.y - t.start.y >= kSheetSwipeDistance) {
        // Example: for a sheet whose top is at y=50, a touch starting at y in [50, 94) within its
        // width and ending at least 100 points lower dismisses it.
        if (auto sheet = topSheet(); sheet && sheet->isViewLoaded()) {
            Rect f = sheet->view()->convertRectTo(sheet->view()->bounds(), nullptr);
            if (t.start.y >= f.y() && t.start.y < f.y() + kSheetGrabHeight && t.start.x >= f.x() &&
                t.start.x < f.x() + f.width()) {
                if (t.control) t.control->cancelTracking();
                finishTouch();
                dismissTopSheet();
                return;
            }
        }
    }
    // Only one of these gets the end of the touch: the scroller first, then the control, then the
    // cell.
    if (t.scroller) {
        t.scroller->endDragging();
    } else if (t.control) {
        if (t.control->isEnabled()) {
            // Tracking was already cancelled when cancelledForView was set, so it is cancelled
            // here only for a recogniser that ended on the lift.
            if (cancelled && !t.cancelledForView) {
                t.control->cancelTracking();
            } else if (!cancelled) {
                Point local = t.control->convertPointFrom(p, nullptr);
                t.control->endTracking(local, t.control->pointInside(local));
            }
        }
    } else if (t.hit) {
        CellHit cell = findCell(t.hit.get());
        highlightCell(cell, false);
        // The cell is selected only when the touch was not cancelled and lifts inside the same
        // cell; the highlight is cleared either way.
        if (!cancelled && cell.cell && cell.cell->pointInside(cell.cell->convertPointFrom(p, nullptr))) {
            if (cell.collection) cell.collection->userSelectItem(cell.ip);
            if (cell.table) cell.table->userSelectRow(cell.ip);
        }
    }
    finishTouch();
}

std::shared_ptr<ViewController> Window::topSheet() const {
    auto top = topViewController();
    // The root, and a controller that nothing presents, are never sheets.
    if (!top || top == root_ || !top->presentingViewController()) return nullptr;
    auto style = top->effectivePresentationStyle();
    if (style != ModalPresentationStyle::pageSheet && style != ModalPresentationStyle::formSheet) return nullptr;
    return top;
}

bool Window::dismissTopSheet() {
    auto sheet = topSheet();
    if (!sheet) return false;
    sheet->dismiss(true);
    return true;
}

void Window::touchCancelled() {
    ZV_ASSERT_MAIN_THREAD();
    if (!touch_.active) return;
    auto t = touch_;
    for (auto& g : t.recognizers) g->touchesCancelled();
    // Only the owner of the touch is released: the scroller ends its drag, otherwise a
    // still-tracking control cancels, otherwise the cell highlight is cleared.
    if (t.scroller)
        t.scroller->endDragging();
    else if (t.control && t.control->isEnabled() && !t.cancelledForView)
        t.control->cancelTracking();
    else if (t.hit)
        highlightCell(findCell(t.hit.get()), false);
    finishTouch();
}

void Window::finishTouch() { touch_ = Touch{}; }

std::shared_ptr<View> Window::tap(Point p) {
    auto hit = touchDown(p);
    touchUp(p);
    return hit;
}

bool Window::tap(const std::shared_ptr<View>& view) {
    layoutScheduled_ = false;
    layoutIfNeeded();
    if (!view || view->window() != this) return false;
    // The part of the view inside every ancestor (touches outside a view
    // never reach its subviews).
    Rect visible = view->convertRectTo(view->bounds(), nullptr);
    // Clips to each ancestor in window coordinates. A view spanning x 300 to 500 in a window 390
    // wide is tapped at x 345.
    for (View* v = view.get(); v; v = v->superviewRaw()) {
        if (v->isHidden() || v->alpha() < 0.01) return false;
        visible = visible.intersection(v->convertRectTo(v->bounds(), nullptr));
        if (visible.isEmpty()) return false;
    }
    Point c = visible.center();
    auto hit = hitTest(c);
    if (!hit) return false;
    // Landing on the view, inside it, or passing through it to an ancestor
    // (labels and images take no touches) all count; anything else covers it.
    if (!hit->isDescendantOf(view.get()) && !view->isDescendantOf(hit.get())) return false;
    tap(c);
    return true;
}

void Window::drag(Point from, Point to, int steps) {
    // Fewer than one step still makes one move.
    if (steps < 1) steps = 1;
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        // From (0,0) to (0,100) in 10 steps, the moves land at y = 10, 20, ..., 100, so the lift
        // adds no further move.
        double f = static_cast<double>(i) / steps;
        touchMoved({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touchUp(to);
}

namespace {

// The keys of a number pad: Western, Arabic-Indic and Eastern Arabic-Indic
// digits (the pad follows the keyboard's language).
bool isPadDigit(std::string_view c) {
    if (c.size() == 1) return c[0] >= '0' && c[0] <= '9';
    if (c.size() != 2) return false;
    const auto a = static_cast<unsigned char>(c[0]), b = static_cast<unsigned char>(c[1]);
    return (a == 0xD9 && b >= 0xA0 && b <= 0xA9) || (a == 0xDB && b >= 0xB0 && b <= 0xB9);
}

bool isNumberPad(const TextField& field) {
    return field.keyboardType() == KeyboardType::numberPad ||
           field.keyboardType() == KeyboardType::asciiCapableNumberPad;
}

}  // namespace

void Window::typeText(const std::string& text) {
    ZV_ASSERT_MAIN_THREAD();
    std::size_t i = 0;
    while (i < text.size()) {
        // Skips UTF-8 continuation bytes (10xxxxxx), so each key is one whole code point.
        std::size_t j = i + 1;
        while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
        // The responder is looked up again for each key, since an edit may move focus; typing
        // stops once no text field responds.
        auto field = std::dynamic_pointer_cast<TextField>(firstResponder());
        if (!field) return;
        const std::string key = text.substr(i, j - i);
        // On a number pad non-digit keys are dropped, while later digits are still typed.
        if (!isNumberPad(*field) || isPadDigit(key)) field->insertText(key);
        i = j;
    }
}

void Window::paste(const std::string& text) {
    ZV_ASSERT_MAIN_THREAD();
    if (auto field = std::dynamic_pointer_cast<TextField>(firstResponder())) field->insertText(text);
}

void Window::deleteBackward(int count) {
    ZV_ASSERT_MAIN_THREAD();
    // A count of zero or less deletes nothing.
    for (int i = 0; i < count; ++i) {
        auto field = std::dynamic_pointer_cast<TextField>(firstResponder());
        if (!field) return;
        field->deleteBackward();
    }
}

void Window::pressReturn() {
    ZV_ASSERT_MAIN_THREAD();
    if (auto field = std::dynamic_pointer_cast<TextField>(firstResponder())) field->returnKey();
}

void Window::scroll(Point p, double dx, double dy) {
    ZV_ASSERT_MAIN_THREAD();
    layoutScheduled_ = false;
    layoutIfNeeded();
    auto hit = hitTest(p);
    // The innermost scroll view that can move along a non-zero axis wins; for dx = 0, dy = 5, a
    // scroller that can only move horizontally is passed over.
    for (View* v = hit.get(); v; v = v->superviewRaw()) {
        auto sv = dynamic_cast<ScrollView*>(v);
        if (!sv) continue;
        bool fits = (dy != 0 && sv->canScrollVertically()) || (dx != 0 && sv->canScrollHorizontally());
        if (!fits) continue;
        // Only the axes the chosen view can scroll are passed on.
        sv->scrollBy(sv->canScrollHorizontally() ? dx : 0, sv->canScrollVertically() ? dy : 0);
        return;
    }
}

}  // namespace zv::ui
