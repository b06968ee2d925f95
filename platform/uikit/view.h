#pragma once
// The view: a rectangle in its superview with the properties a renderer
// draws. Owns its subviews; knows its superview weakly.
//
// Geometry follows the original platform: `frame` is in the superview's coordinates,
// `bounds` is the view's own coordinate space (its origin is the scroll
// position), `transform` (scale/translation) applies about the centre for
// drawing and hit testing only; `frame` reports the untransformed frame.
//
// Threads: main thread only, like the rest of the view layer; debug builds assert
// it where the tree changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/animation.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/object.h"

namespace zv::ui {

class DisplayList;
class GestureRecognizer;
class ViewController;
class Window;

// UIViewAutoresizing bit values.
namespace Autoresizing {
inline constexpr unsigned none = 0;
inline constexpr unsigned flexibleLeftMargin = 1u << 0;
inline constexpr unsigned flexibleWidth = 1u << 1;
inline constexpr unsigned flexibleRightMargin = 1u << 2;
inline constexpr unsigned flexibleTopMargin = 1u << 3;
inline constexpr unsigned flexibleHeight = 1u << 4;
inline constexpr unsigned flexibleBottomMargin = 1u << 5;
inline constexpr unsigned flexibleSize = flexibleWidth | flexibleHeight;
}  // namespace Autoresizing

class View : public Object {
public:
    ZV_CLASS(View)
    static void properties(Properties<View>& p);
    View();
    explicit View(const Rect& frame);
    ~View() override;

    // --- geometry ---
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBounds(const Rect& bounds);
    Point center() const { return frame_.center(); }
    void setCenter(Point c);
    const Transform& transform() const { return transform_; }
    void setTransform(const Transform& t);

    // --- look ---
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& c);
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool c) { clipsToBounds_ = c; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    const Color& borderColor() const { return borderColor_; }
    void setBorderColor(const Color& c) { borderColor_ = c; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    // Inherited from the superview when not set; system blue at the top.
    Color tintColor() const;
    void setTintColor(std::optional<Color> c) { tintColor_ = c; }
    bool hasOwnTintColor() const { return tintColor_.has_value(); }

    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int tag);

    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }

    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

    SemanticContentAttribute semanticContentAttribute() const { return semantic_; }
    void setSemanticContentAttribute(SemanticContentAttribute s);
    // forceRightToLeft / forceLeftToRight decide; otherwise the
    // application's layout direction.
    LayoutDirection effectiveUserInterfaceLayoutDirection() const;

    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }

    // --- hierarchy ---
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    std::shared_ptr<View> superview() const;
    // The superview without taking ownership (works inside constructors,
    // where subviews may already be added).
    View* superviewRaw() const { return superview_; }
    // The window this view is in, or nullptr.
    Window* window() const;
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    // True for the view itself too.
    bool isDescendantOf(const View* ancestor) const;
    // The controller whose root view this is.
    std::shared_ptr<ViewController> owningViewController() const { return controller_.lock(); }
    // The nearest controller up the superview chain.
    std::shared_ptr<ViewController> nearestViewController() const;

    // --- coordinates ---
    // nullptr means window coordinates.
    Point convertPointTo(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    // Between this view's bounds space and its superview's space.
    Point pointToSuperview(Point p) const;
    Point pointFromSuperview(Point p) const;

    // --- hit testing ---
    // `p` in this view's bounds coordinates. Skips hidden views, views with
    // alpha below 0.01 and views that do not take touches; a point outside
    // the bounds misses the view and its subviews (as on the original platform).
    virtual std::shared_ptr<View> hitTest(Point p);
    virtual bool pointInside(Point p) const;

    // --- layout ---
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its subtree where needed.
    void layoutIfNeeded();
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    virtual Size intrinsicContentSize() const;  // {-1,-1}: none
    void sizeToFit();
    // The window's safe area (status bar, home indicator) over this view.
    EdgeInsets safeAreaInsets() const;

    // --- gestures ---
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // --- text editing ---
    // Makes the first responder inside this view resign; `force` skips the
    // delegate's permission. True when nothing is left editing.
    bool endEditing(bool force);
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    // Asks permission (a text field's delegate may refuse).
    virtual bool resignFirstResponder() { return true; }
    virtual void forceResignFirstResponder() {}
    bool isFirstResponder() const;

    // Text shown by the view (labels, fields, button titles), for dumps and
    // for finding views by text.
    virtual std::string displayText() const { return {}; }

    // --- drawing ---
    // A view class describes its look into `list`, in its own coordinates,
    // for its bounds of `size`; the renderer paints the background colour
    // before `draw` and the border after `drawOverlay`. `draw` is under the
    // subviews, `drawAfterSubviews` and `drawOverlay` over them (the latter
    // over views being dismissed too). The default `draw` asks for the
    // own-pixels hook when the view has one.
    virtual void draw(DisplayList& list, Size size) const;
    virtual void drawAfterSubviews(DisplayList& list, Size size) const {}
    virtual void drawOverlay(DisplayList& list, Size size) const {}

    // Content the view model cannot describe (video): a view that says so
    // fills `pixels` itself, `height` rows of `stride` bytes, blue, green,
    // red, unused, `width` x `height` device pixels for its bounds, over its
    // background and under its subviews. False: nothing to show now.
    virtual bool drawsOwnPixels() const { return false; }
    virtual bool drawPixels(int width, int height, std::uint8_t* pixels, int stride) { return false; }
    // True while the own pixels change from frame to frame (an animation
    // playing): the window keeps drawing frames while the view is shown.
    virtual bool animatesOwnPixels() const { return false; }

    // --- animation (model changes at once; effects recorded) ---
    static void animate(double duration, double delay, std::uint32_t options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    // Transition of one view's content (cross-dissolve, flips...).
    static void transition(const std::shared_ptr<View>& view, double duration, std::uint32_t options,
                           const std::function<void()>& animations, std::function<void(bool)> completion = {});
    // Replaces `from` with `to` in from's superview (unless
    // showHideTransitionViews: then from is hidden and to shown).
    static void transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                           std::uint32_t options, std::function<void(bool)> completion = {});

    // --- hooks for subclasses ---
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}
    virtual void didMoveToSuperview() {}
    // Called on every view of a subtree whose window changed.
    virtual void didMoveToWindow();

protected:
    // Called after the size changed (subviews already autoresized).
    virtual void boundsSizeChanged(Size oldSize) {}
    virtual void boundsOriginChanged(Point oldOrigin) {}
    // Makes `v` the background held in `slot`: a subview at the back that
    // fills the bounds (resizing with them when `resizes`); the previous
    // one is removed.
    void installBackground(std::shared_ptr<View>& slot, std::shared_ptr<View> v, bool resizes);

private:
    friend class ViewController;
    void attachController(const std::shared_ptr<ViewController>& vc) { controller_ = vc; }
    void resizeSubviews(Size oldSize);
    void applyAutoresizing(Size oldSuper, Size newSuper);
    void insertAt(const std::shared_ptr<View>& view, std::size_t index);
    void notifyWindowChange(Window* oldWindow);

    Rect frame_;
    Point boundsOrigin_;
    Transform transform_;
    Color backgroundColor_ = Color::clear();
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    bool clipsToBounds_ = false;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    ContentMode contentMode_ = ContentMode::scaleToFill;
    std::optional<Color> tintColor_;
    int tag_ = 0;
    bool needsLayout_ = true;
    unsigned autoresizingMask_ = Autoresizing::none;
    bool autoresizesSubviews_ = true;
    SemanticContentAttribute semantic_ = SemanticContentAttribute::unspecified;
    std::string accessibilityIdentifier_;
    std::string accessibilityLabel_;
    std::vector<std::shared_ptr<View>> subviews_;
    // Raw: the superview owns this view, and clears the link when it dies.
    // Cleared by removeFromSuperview and by the superview's destructor.
    View* superview_ = nullptr;
    std::weak_ptr<ViewController> controller_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;

protected:
    bool userInteractionEnabled_ = true;
};

// A width or height constant on a view, the one kind of constraint the
// screens change in code (a grid's height). Setting `constant` resizes the
// view and asks its superview for layout.
class LayoutConstraint : public Object {
public:
    ZV_CLASS(LayoutConstraint)
    enum class Attribute { width, height };
    LayoutConstraint() = default;
    LayoutConstraint(const std::shared_ptr<View>& item, Attribute attribute, double constant);

    std::shared_ptr<View> firstItem() const { return item_.lock(); }
    void setFirstItem(const std::shared_ptr<View>& v) { item_ = v; }
    Attribute attribute() const { return attribute_; }
    void setAttribute(Attribute a) { attribute_ = a; }
    double constant() const { return constant_; }
    void setConstant(double c);
    bool isActive() const { return active_; }
    void setActive(bool a);

private:
    void apply();
    std::weak_ptr<View> item_;
    Attribute attribute_ = Attribute::height;
    double constant_ = 0;
    bool active_ = true;
};

// Walks the tree depth first (pre-order); `fn` returns false to stop.
bool forEachView(const std::shared_ptr<View>& root, const std::function<bool(const std::shared_ptr<View>&)>& fn);

}  // namespace zv::ui
