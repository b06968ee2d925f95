#include "platform/lottie/animation_view.h"

#include <rlottie.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/runloop/runloop.h"
#include "platform/uikit/storyboard.h"

namespace zv::lottie {

AnimationView::AnimationView() = default;
AnimationView::AnimationView(const ui::Rect& frame) : ui::View(frame) {}
AnimationView::~AnimationView() = default;

bool AnimationView::setAnimationNamed(const std::string& name) {
    namespace fs = std::filesystem;
    // Plain file names only: the name never leaves the animations folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    const fs::path file = fs::path(ui::Storyboard::resourcesDirectory()) / "animations" / name;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kMaxFileBytes) return false;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return false;
    if (!setAnimationData(text.str(), name)) return false;
    name_ = name;
    return true;
}

bool AnimationView::setAnimationData(const std::string& json, const std::string& key) {
    animation_.reset();
    name_.clear();
    if (json.size() > kMaxFileBytes) return false;
    // No cache: the library's cache is keyed by name and would keep the data.
    animation_ = rlottie::Animation::loadFromData(json, key, "", false);
    if (animation_ && (animation_->totalFrame() == 0 || animation_->frameRate() <= 0)) animation_.reset();
    return animation_ != nullptr;
}

void AnimationView::play(std::function<void(bool)> completion) {
    if (completion_) {
        auto previous = std::move(completion_);
        completion_ = {};
        previous(false);
    }
    playing_ = animation_ != nullptr;
    startedAt_ = MainQueue::main().now();
    completion_ = std::move(completion);
    const std::uint64_t token = ++playToken_;
    if (playing_ && loopMode_ == LoopMode::playOnce && speed_ > 0) {
        const double duration = static_cast<double>(animation_->totalFrame()) / animation_->frameRate() / speed_;
        std::weak_ptr<AnimationView> weak = self<AnimationView>();
        MainQueue::main().asyncAfter(duration, [weak, token] {
            auto me = weak.lock();
            if (!me || me->playToken_ != token || !me->playing_) return;
            me->playing_ = false;
            if (auto done = std::move(me->completion_)) {
                me->completion_ = {};
                done(true);
            }
        });
    }
}

void AnimationView::stop() {
    ++playToken_;
    playing_ = false;
    if (auto done = std::move(completion_)) {
        completion_ = {};
        done(false);
    }
}

bool AnimationView::isAnimationPlaying() const { return playing_ && animation_ != nullptr; }

std::size_t AnimationView::totalFrames() const { return animation_ ? animation_->totalFrame() : 0; }

double AnimationView::elapsedFrames() const {
    if (!animation_ || !playing_) return 0;
    return std::max(0.0, (MainQueue::main().now() - startedAt_) * animation_->frameRate() * speed_);
}

std::size_t AnimationView::currentFrame() const {
    const std::size_t total = totalFrames();
    if (total == 0) return 0;
    const auto elapsed = static_cast<std::size_t>(std::floor(elapsedFrames()));
    if (loopMode_ == LoopMode::loop) return elapsed % total;
    return std::min(elapsed, total - 1);
}

bool AnimationView::drawPixels(int width, int height, std::uint8_t* pixels, int stride) {
    if (!animation_ || width <= 0 || height <= 0) return false;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (scratchSize_ < count) {
        scratch_ = std::make_unique<std::uint32_t[]>(count);
        scratchSize_ = count;
    }
    std::memset(scratch_.get(), 0, count * sizeof(std::uint32_t));
    // Aspect fit keeps the animation's proportions; every other mode fills.
    const bool keepAspect = contentMode() != ui::ContentMode::scaleToFill;
    animation_->renderSync(currentFrame(),
                           rlottie::Surface(scratch_.get(), static_cast<std::size_t>(width),
                                            static_cast<std::size_t>(height), static_cast<std::size_t>(width) * 4),
                           keepAspect);
    // The animation (premultiplied ARGB) over the view's background.
    const ui::Color bg = backgroundColor();
    const double bgA = bg.a;
    const auto bgB = static_cast<std::uint32_t>(std::lround(bg.b * bgA * 255));
    const auto bgG = static_cast<std::uint32_t>(std::lround(bg.g * bgA * 255));
    const auto bgR = static_cast<std::uint32_t>(std::lround(bg.r * bgA * 255));
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* src = scratch_.get() + static_cast<std::size_t>(y) * width;
        std::uint8_t* dst = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[x];
            const std::uint32_t a = p >> 24;
            const std::uint32_t inv = 255 - a;
            dst[4 * x + 0] = static_cast<std::uint8_t>((p & 0xFF) + (bgB * inv + 127) / 255);
            dst[4 * x + 1] = static_cast<std::uint8_t>(((p >> 8) & 0xFF) + (bgG * inv + 127) / 255);
            dst[4 * x + 2] = static_cast<std::uint8_t>(((p >> 16) & 0xFF) + (bgR * inv + 127) / 255);
            dst[4 * x + 3] = 0;
        }
    }
    ++framesDrawn_;
    return true;
}

void registerAnimationClasses() { ui::ClassRegistry::shared().add<AnimationView>(); }

}  // namespace zv::lottie
