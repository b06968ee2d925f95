/*
 * Builds the slider from three plain subviews: the full-width track, the filled part, and the
 * thumb on top. Layout maps value_ in [min_, max_] to the thumb's centre, and dragging maps the
 * finger's x back to a value. beginTracking accepts only touches near the thumb and records the
 * grab offset. continueTracking and endTracking then move the value and send valueChanged. Colours
 * are recomputed on every layout pass, so tint changes show up there as well.
 */
#include "platform/uikit/slider.h"

#include <algorithm>
#include <cmath>

namespace zv::ui {

Slider::Slider() : Slider(Rect{0, 0, 100, kHeight}) {}

Slider::Slider(const Rect& frame) : Control(frame) { build(); }

void Slider::build() {
    auto part = [this](double radius) {
        auto v = std::make_shared<View>();
        v->setUserInteractionEnabled(false);
        v->setCornerRadius(radius);
        addSubview(v);
        return v;
    };
    // Order of adding sets stacking: the full track goes underneath, then the filled part, then
    // the thumb.
    maxTrack_ = part(kTrackHeight / 2);
    minTrack_ = part(kTrackHeight / 2);
    thumb_ = part(kThumbSize / 2);
    thumb_->setBorderWidth(0.5);
    thumb_->setBorderColor(Color::rgba(0, 0, 0, 0.12));
    refreshColors();
    // Lays out at once so the parts have frames before any layout pass runs.
    layoutSubviews();
}

void Slider::setValue(double v, bool) {
    // NaN is ignored and the previous value stays.
    if (std::isnan(v)) return;
    // std::clamp needs min_ not above max_, which both range setters keep.
    value_ = std::clamp(v, min_, max_);
    setNeedsLayout();
}

void Slider::setMinimumValue(double v) {
    if (std::isnan(v)) return;
    min_ = v;
    // Example: with max 1, setting the minimum to 5 raises max to 5 and clamps the value to 5.
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(double v) {
    if (std::isnan(v)) return;
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

void Slider::setMinimumTrackTintColor(std::optional<Color> c) {
    minTint_ = c;
    refreshColors();
}

void Slider::setMaximumTrackTintColor(std::optional<Color> c) {
    maxTint_ = c;
    refreshColors();
}

void Slider::setThumbTintColor(std::optional<Color> c) {
    thumbTint_ = c;
    refreshColors();
}

void Slider::setEnabled(bool e) {
    Control::setEnabled(e);
    // Disabling mid-drag ends tracking, so later moves and the lift are ignored.
    if (!e && tracking_) tracking_ = false;
    refreshColors();
}

void Slider::refreshColors() {
    minTrack_->setBackgroundColor(minTint_.value_or(tintColor()));
    maxTrack_->setBackgroundColor(maxTint_.value_or(Color::hex(0xD1D1D6)));
    thumb_->setBackgroundColor(thumbTint_.value_or(Color::white()));
    // A disabled slider shows all three parts at half opacity.
    double a = isEnabled() ? 1 : 0.5;
    for (auto* v : {minTrack_.get(), maxTrack_.get(), thumb_.get()}) v->setAlpha(a);
}

bool Slider::rightToLeft() const { return effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft; }

Rect Slider::trackRect() const {
    Size s = bounds().size;
    // Example: height 31 and track 4 give y = round(13.5) = 14.
    return {0, std::round((s.height - kTrackHeight) / 2), s.width, kTrackHeight};
}

double Slider::thumbCenterX() const {
    double w = bounds().width();
    // Example: width 128 and thumb 28 give travel 100. Value 0.25 in [0, 1] puts the centre at 14
    // + 25 = 39, or 14 + 75 = 89 right-to-left. Equal min and max put the thumb at the minimum
    // end.
    double travel = std::max(0.0, w - kThumbSize);
    double f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    if (rightToLeft()) f = 1 - f;
    return kThumbSize / 2 + travel * f;
}

Rect Slider::thumbRect() const {
    double h = bounds().height();
    return {thumbCenterX() - kThumbSize / 2, (h - kThumbSize) / 2, kThumbSize, kThumbSize};
}

double Slider::valueAtThumbCenter(double x) const {
    double travel = bounds().width() - kThumbSize;
    if (travel <= 0 || max_ <= min_) return min_;
    // The inverse of thumbCenterX: x 39 with travel 100 gives (39 - 14) / 100 = 0.25. With no
    // travel or an empty range it returns min_.
    double f = std::clamp((x - kThumbSize / 2) / travel, 0.0, 1.0);
    if (rightToLeft()) f = 1 - f;
    return min_ + f * (max_ - min_);
}

void Slider::layoutSubviews() {
    refreshColors();
    Rect track = trackRect();
    double cx = thumbCenterX();
    // The filled part runs from the minimum end to the thumb's centre.
    Rect filled = rightToLeft() ? Rect{cx, track.y(), track.x() + track.width() - cx, track.height()}
                                : Rect{track.x(), track.y(), cx - track.x(), track.height()};
    maxTrack_->setFrame(track);
    minTrack_->setFrame(filled);
    thumb_->setFrame(thumbRect());
}

bool Slider::pointInside(Point p) const {
    // Taller than its frame when the frame is thin: a finger is 44 points.
    Rect b = bounds();
    // Example: height 31 gives extra 6.5, so y from -6.5 up to 37.5 counts as inside. Width is not
    // widened.
    double extra = std::max(0.0, (44 - b.height()) / 2);
    return p.x >= b.x() && p.x < b.x() + b.width() && p.y >= b.y() - extra && p.y < b.y() + b.height() + extra;
}

void Slider::beginTracking(Point p) {
    Rect t = thumbRect();
    bool onThumb = p.x >= t.x() - kThumbReach && p.x < t.x() + t.width() + kThumbReach &&
                   p.y >= t.y() - kThumbReach && p.y < t.y() + t.height() + kThumbReach;
    // A touch away from the thumb starts no tracking at all, and the Control is not told.
    if (!onThumb) return;
    tracking_ = true;
    // Example: finger at 45 with the centre at 39 gives 6. A later finger at 55 puts the centre at
    // 49, value 0.35, so the thumb does not jump on grab.
    grabOffset_ = p.x - thumbCenterX();
    sentValue_ = startValue_ = value_;
    Control::beginTracking(p);
}

void Slider::continueTracking(Point p, bool inside) {
    if (!tracking_) return;
    setValue(valueAtThumbCenter(p.x - grabOffset_));
    // Lays out now so the thumb follows the finger without waiting for a layout pass.
    layoutSubviews();
    Control::continueTracking(p, inside);
    if (continuous_ && value_ != sentValue_) {
        sentValue_ = value_;
        sendActions(ControlEvent::valueChanged);
    }
}

void Slider::endTracking(Point p, bool inside) {
    if (!tracking_) return;
    setValue(valueAtThumbCenter(p.x - grabOffset_));
    layoutSubviews();
    tracking_ = false;
    // A moved thumb reports once more as the finger lifts (isTracking is
    // false by then), so a listener that acts only at the end hears of it.
    bool changed = continuous_ ? value_ != startValue_ : value_ != sentValue_;
    sentValue_ = value_;
    if (changed) sendActions(ControlEvent::valueChanged);
    Control::endTracking(p, inside);
}

void Slider::cancelTracking() {
    if (!tracking_) return;
    tracking_ = false;
    // A cancelled drag sends no valueChanged; the value stays where the drag left it.
    Control::cancelTracking();
}

}  // namespace zv::ui
