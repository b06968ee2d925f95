#pragma once
// A view whose bounds origin (the content offset) moves over a larger
// content. Scrolled by the window's input path (drags and the wheel) or in
// code.
//
// Threads: main thread only, like the rest of the view layer.
#include <memory>

#include "platform/uikit/view.h"

namespace zv::ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
public:
    ZV_CLASS(ScrollView)
    static void properties(Properties<ScrollView>& p);
    ScrollView();
    explicit ScrollView(const Rect& frame);

    Point contentOffset() const { return bounds().origin; }
    // Not clamped (as on the original platform); `animated` records an effect.
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& i);
    // The content inset plus what covers the scroll view where it scrolls
    // (automatic adjustment, vertical): the home-indicator strip, and a tab
    // bar over it, so the end of the content can be scrolled clear of them.
    EdgeInsets adjustedContentInset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
    bool isDragging() const { return dragging_; }

    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }
    void setScrollDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { scrollDelegate_ = d; }

    // The offsets at rest: from -inset to the end of the content.
    Point minContentOffset() const;
    Point maxContentOffset() const;
    Point clampOffset(Point p) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    // --- the window's input path ---
    void beginDragging();
    // `translation`: the finger's movement since beginDragging.
    void dragTo(Point translation);
    void endDragging();
    // The wheel: moves the content by (dx, dy), clamped.
    void scrollBy(double dx, double dy);

protected:
    void boundsOriginChanged(Point oldOrigin) override;
    // Subclasses update what is shown (cells) after a scroll.
    virtual void didScroll() {}

private:
    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool dragging_ = false;
    Point dragStartOffset_;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
};

}  // namespace zv::ui
