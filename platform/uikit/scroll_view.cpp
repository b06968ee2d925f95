/*
 * Scrolls by moving the view's bounds origin, which serves as the content offset, over a content
 * of contentSize_. Code moves it with setContentOffset or scrollBy, and the window's input moves
 * it through beginDragging, dragTo and endDragging. The View hook boundsOriginChanged then calls
 * didScroll and the delegate. Resting offsets run from minContentOffset, the negated inset, to
 * maxContentOffset, which uses adjustedContentInset so the content's end clears a tab bar or the
 * home-indicator strip. Delegate calls go through a weak pointer, so a destroyed delegate is
 * skipped.
 */
#include "platform/uikit/scroll_view.h"

#include <algorithm>

#include "platform/runloop/runloop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/tab_bar.h"
#include "platform/uikit/window.h"

namespace zv::ui {

namespace {
constexpr double kScrollAnimationDuration = 0.3;
}

ScrollView::ScrollView() { setClipsToBounds(true); }

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        setBounds({offset, bounds().size});
        return;
    }
    View::animate(kScrollAnimationDuration, [&] { setBounds({offset, bounds().size}); });
    // The delayed callback holds only a weak pointer, so a view destroyed during the animation is
    // not kept alive and the end notice is skipped.
    std::weak_ptr<Object> weak = weak_from_this();
    MainQueue::main().asyncAfter(kScrollAnimationDuration, [weak] {
        auto me = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!me) return;
        if (auto d = me->scrollDelegate()) d->scrollViewDidEndScrollingAnimation(*me);
    });
}

void ScrollView::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& i) {
    contentInset_ = i;
    setNeedsLayout();
}

EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets out = contentInset_;
    Window* w = window();
    View* parent = superviewRaw();
    // Not for a strip that scrolls sideways only; anything else may have to
    // scroll to show its end, even content that would fit without the bar.
    Size b = bounds().size;
    // Example: content 800x100 in bounds 320x100 with alwaysBounceVertical off counts as sideways,
    // so no bottom adjustment is added.
    bool sideways = contentSize_.width > b.width && contentSize_.height <= b.height && !alwaysBounceVertical_;
    if (!w || !parent || sideways) return out;
    // Starts from the window's bottom less the safe-area strip. The nearest tab bar controller up
    // the superview chain can lower this to the bar's top, in window coordinates.
    double covered = w->bounds().maxY() - Screen::kSafeArea.bottom;
    for (View* v = parent; v; v = v->superviewRaw()) {
        auto tabs = std::dynamic_pointer_cast<TabBarController>(v->owningViewController());
        // The walk stops at the first tab bar controller found, whether or not its bar is shown.
        if (!tabs) continue;
        auto& bar = tabs->tabBar();
        if (bar->window() == w && !bar->isHidden() && bar->alpha() > 0.01)
            covered = std::min(covered, bar->convertRectTo(bar->bounds(), nullptr).minY());
        break;
    }
    // Example: covered is 761 and the scroll view's bottom in window coordinates is 844, so 83 is
    // added to the bottom inset. A view ending above the covered line gets 0.
    double bottom = parent->convertRectTo(frame(), nullptr).maxY();
    out.bottom += std::max(0.0, bottom - covered);
    return out;
}

Point ScrollView::minContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maxContentOffset() const {
    Point mn = minContentOffset();
    Size b = bounds().size;
    EdgeInsets in = adjustedContentInset();
    // The max with the minimum keeps max at or above min. Example: content height 1000, bounds 600
    // and bottom inset 83 give a max y of 483. Content shorter than the bounds rests at min.
    return {std::max(mn.x, contentSize_.width + in.right - b.width),
            std::max(mn.y, contentSize_.height + in.bottom - b.height)};
}

Point ScrollView::clampOffset(Point p) const {
    Point mn = minContentOffset(), mx = maxContentOffset();
    // std::clamp needs min not above max, which maxContentOffset ensures.
    return {std::clamp(p.x, mn.x, mx.x), std::clamp(p.y, mn.y, mx.y)};
}

bool ScrollView::canScrollHorizontally() const {
    return scrollEnabled_ && maxContentOffset().x > minContentOffset().x;
}

bool ScrollView::canScrollVertically() const {
    return scrollEnabled_ && maxContentOffset().y > minContentOffset().y;
}

void ScrollView::beginDragging() {
    dragging_ = true;
    dragStartOffset_ = contentOffset();
    if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragTo(Point translation) {
    // The translation is measured from the drag start, so each call recomputes from
    // dragStartOffset_ rather than adding to the current offset. A finger moving down (positive y)
    // lowers the offset, and an axis that cannot scroll keeps its start value.
    Point p = dragStartOffset_;
    if (canScrollHorizontally()) p.x -= translation.x;
    if (canScrollVertically()) p.y -= translation.y;
    setContentOffset(clampOffset(p));
}

void ScrollView::endDragging() {
    dragging_ = false;
    // willDecelerate is always false here; there is no momentum after a drag.
    if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, false);
}

void ScrollView::scrollBy(double dx, double dy) {
    if (!scrollEnabled_) return;
    Point p = contentOffset();
    setContentOffset(clampOffset({p.x + dx, p.y + dy}));
}

void ScrollView::boundsOriginChanged(Point) {
    // Runs for every origin change, including setContentOffset from code. didScroll comes first so
    // subclasses have updated their cells before the delegate hears of it.
    didScroll();
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

// --- storyboard properties ---

void ScrollView::properties(Properties<ScrollView>& p) {
    // Each key reads its value with a typed reader, which throws StoryboardError on a value of the
    // wrong type.
    p.add("contentSize", [](ScrollView& x, const PropertyValue& v) { x.setContentSize(v.size()); });
    p.add("contentInset", [](ScrollView& x, const PropertyValue& v) { x.setContentInset(v.insets()); });
    p.add("scrollEnabled", [](ScrollView& x, const PropertyValue& v) { x.setScrollEnabled(v.boolean()); });
    p.add("bounces", [](ScrollView& x, const PropertyValue& v) { x.setBounces(v.boolean()); });
    p.add("alwaysBounceVertical", [](ScrollView& x, const PropertyValue& v) { x.setAlwaysBounceVertical(v.boolean()); });
    p.add("alwaysBounceHorizontal", [](ScrollView& x, const PropertyValue& v) { x.setAlwaysBounceHorizontal(v.boolean()); });
    p.add("showsVerticalScrollIndicator", [](ScrollView& x, const PropertyValue& v) { x.setShowsVerticalScrollIndicator(v.boolean()); });
    p.add("showsHorizontalScrollIndicator",
          [](ScrollView& x, const PropertyValue& v) { x.setShowsHorizontalScrollIndicator(v.boolean()); });
}

}  // namespace zv::ui
