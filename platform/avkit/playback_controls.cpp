#include "platform/avkit/playback_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zv::av {

namespace {
std::shared_ptr<ui::Button> symbolButton(const char* symbol, const char* id, double pointSize) {
    auto b = std::make_shared<ui::Button>(ui::ButtonType::system, ui::Rect{0, 0, pointSize, pointSize});
    b->setImage(ui::Image::systemNamed(symbol), ui::ControlStates::normal);
    b->setTintColor(ui::Color::white());
    b->setAccessibilityIdentifier(id);
    return b;
}

std::shared_ptr<ui::Label> timeLabel(const char* id, ui::TextAlignment alignment) {
    auto l = std::make_shared<ui::Label>();
    l->setFont(ui::Font::system(13, ui::FontWeight::semibold));
    l->setTextColor(ui::Color::white(1, 0.85));
    l->setTextAlignment(alignment);
    l->setAccessibilityIdentifier(id);
    // Times read left to right whatever the language.
    l->setSemanticContentAttribute(ui::SemanticContentAttribute::playback);
    return l;
}
}  // namespace

PlaybackControlsView::PlaybackControlsView() {
    setAccessibilityIdentifier("playback.controls");
    setAutoresizingMask(ui::Autoresizing::flexibleSize);
    // Transport controls keep their order in right-to-left languages.
    setSemanticContentAttribute(ui::SemanticContentAttribute::playback);
    dim_ = std::make_shared<ui::View>();
    dim_->setBackgroundColor(ui::Color::black().withAlpha(0.35));
    dim_->setUserInteractionEnabled(false);
    addSubview(dim_);

    close_ = symbolButton("xmark", "playback.close", 44);
    pip_ = symbolButton("pip.enter", "playback.pip", 44);
    skipBack_ = symbolButton("gobackward.10", "playback.skipBack", 56);
    playPause_ = symbolButton("pause.fill", "playback.playPause", 64);
    skipForward_ = symbolButton("goforward.10", "playback.skipForward", 56);
    for (const auto& b : {close_, pip_, skipBack_, playPause_, skipForward_}) addSubview(b);

    scrubber_ = std::make_shared<ui::Slider>();
    scrubber_->setAccessibilityIdentifier("playback.scrubber");
    scrubber_->setSemanticContentAttribute(ui::SemanticContentAttribute::playback);
    scrubber_->setMinimumTrackTintColor(ui::Color::white());
    scrubber_->setMaximumTrackTintColor(ui::Color::white(1, 0.35));
    addSubview(scrubber_);
    elapsed_ = timeLabel("playback.elapsed", ui::TextAlignment::left);
    remaining_ = timeLabel("playback.remaining", ui::TextAlignment::right);
    addSubview(elapsed_);
    addSubview(remaining_);

    live_ = std::make_shared<ui::Label>();
    live_->setAccessibilityIdentifier("playback.live");
    live_->setText("LIVE");
    live_->setFont(ui::Font::system(13, ui::FontWeight::bold));
    live_->setTextColor(ui::Color::white());
    live_->setTextAlignment(ui::TextAlignment::center);
    live_->setBackgroundColor(ui::Color::systemRed());
    live_->setCornerRadius(4);
    live_->setClipsToBounds(true);
    live_->setHidden(true);
    addSubview(live_);
    showTime(0, 0.0);
}

std::string PlaybackControlsView::formatTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    long total = static_cast<long>(std::floor(seconds + 1e-6));
    long h = total / 3600, m = total / 60 % 60, s = total % 60;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", h, m, s);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", m, s);
    return text;
}

void PlaybackControlsView::showTime(double time, std::optional<double> duration) {
    const bool live = !duration;
    live_->setHidden(!live);
    scrubber_->setHidden(live);
    elapsed_->setHidden(live);
    remaining_->setHidden(live);
    skipForward_->setEnabled(!live);
    skipBack_->setEnabled(!live);
    if (live) return;
    double length = std::max(0.0, *duration);
    time = std::clamp(time, 0.0, length);
    scrubber_->setMaximumValue(length);
    // A finger on the thumb decides where it is.
    if (!scrubber_->isTracking()) scrubber_->setValue(time);
    double shown = scrubber_->isTracking() ? scrubber_->value() : time;
    // Whole seconds on both sides, so that they add up to the length.
    double whole = std::floor(shown + 1e-6);
    elapsed_->setText(formatTime(whole));
    remaining_->setText("-" + formatTime(std::max(0.0, std::round(length) - whole)));
}

void PlaybackControlsView::showPlaying(bool playing) {
    playPause_->setImage(ui::Image::systemNamed(playing ? "pause.fill" : "play.fill"), ui::ControlStates::normal);
    playPause_->setAccessibilityLabel(playing ? "Pause" : "Play");
}

void PlaybackControlsView::layoutSubviews() {
    ui::Rect b = bounds();
    ui::EdgeInsets safe = safeAreaInsets();
    dim_->setFrame(b);
    double top = safe.top + 6;
    double left = safe.left + 12, right = b.width() - safe.right - 12;
    close_->setFrame({left, top, 44, 44});
    pip_->setFrame({left + 52, top, 44, 44});

    double cx = b.width() / 2, cy = b.height() / 2;
    playPause_->setFrame({cx - 32, cy - 32, 64, 64});
    skipBack_->setFrame({cx - 32 - 40 - 56, cy - 28, 56, 56});
    skipForward_->setFrame({cx + 32 + 40, cy - 28, 56, 56});

    double bottom = b.height() - safe.bottom - 12;
    scrubber_->setFrame({left + 4, bottom - 52, right - left - 8, ui::Slider::kHeight});
    elapsed_->setFrame({left + 4, bottom - 20, 90, 18});
    remaining_->setFrame({right - 4 - 90, bottom - 20, 90, 18});
    live_->setFrame({left + 4, bottom - 24, 44, 20});
}

}  // namespace zv::av
