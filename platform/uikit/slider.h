#pragma once
// The slider: a value between a minimum and a maximum, chosen by dragging
// its thumb along a track. Made of plain views (the track on each side of
// the thumb, and the thumb), so it needs no drawing of its own.
//
// As on a phone: a touch has to land on the thumb (within a finger's
// reach of it) to move it; the thumb follows the finger from where it was
// grabbed, without jumping; valueChanged goes out on each change while
// dragging when `continuous`, and once more when the finger lifts after
// the thumb moved (`isTracking` is false by then). Setting the
// value in code sends no event. A drag on the thumb is the slider's: the
// scroll views around it do not take it.
//
// Threads: main thread only, like the rest of the view layer.
#include <memory>
#include <optional>

#include "platform/uikit/controls.h"

namespace zv::ui {

class Slider : public Control {
public:
    ZV_CLASS(Slider)
    Slider();
    explicit Slider(const Rect& frame);

    double value() const { return value_; }
    // Clamped to [minimumValue, maximumValue].
    void setValue(double v, bool animated = false);
    double minimumValue() const { return min_; }
    // Moves the maximum (and the value) up to it when needed.
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    // Moves the minimum (and the value) down to it when needed.
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    // Unset: the tint colour before the thumb, light grey after it, a white thumb.
    std::optional<Color> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c);
    std::optional<Color> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> c);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> c);

    // In the slider's bounds.
    Rect trackRect() const;
    Rect thumbRect() const;
    // True while a finger holds the thumb.
    bool isTracking() const { return tracking_; }

    const std::shared_ptr<View>& minimumTrackView() const { return minTrack_; }
    const std::shared_ptr<View>& maximumTrackView() const { return maxTrack_; }
    const std::shared_ptr<View>& thumbView() const { return thumb_; }

    Size intrinsicContentSize() const override { return {-1, kHeight}; }
    void layoutSubviews() override;
    bool tracksDrags() const override { return tracking_; }
    bool pointInside(Point p) const override;
    void beginTracking(Point p) override;
    void continueTracking(Point p, bool inside) override;
    void endTracking(Point p, bool inside) override;
    void cancelTracking() override;
    void setEnabled(bool e) override;

    static constexpr double kHeight = 31;
    static constexpr double kThumbSize = 28;
    static constexpr double kTrackHeight = 4;
    // How far beyond the thumb a finger still grabs it.
    static constexpr double kThumbReach = 10;

protected:
    void boundsSizeChanged(Size) override { setNeedsLayout(); }

private:
    void build();
    void refreshColors();
    bool rightToLeft() const;
    // The value under the thumb centre at x (bounds coordinates).
    double valueAtThumbCenter(double x) const;
    double thumbCenterX() const;

    double value_ = 0;
    double min_ = 0;
    double max_ = 1;
    bool continuous_ = true;
    std::optional<Color> minTint_;
    std::optional<Color> maxTint_;
    std::optional<Color> thumbTint_;
    std::shared_ptr<View> maxTrack_;
    std::shared_ptr<View> minTrack_;
    std::shared_ptr<View> thumb_;

    bool tracking_ = false;
    double grabOffset_ = 0;    // finger x minus thumb centre at touch down
    double sentValue_ = 0;     // the value last reported (or at touch down)
    double startValue_ = 0;    // the value at touch down
};

}  // namespace zv::ui
