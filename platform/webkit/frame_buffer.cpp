/*
 * Keeps one copy of the newest engine picture behind a mutex, so the engine thread and the
 * renderer can both use it. setLimit bounds the size that take accepts. take copies the rows
 * tightly packed and bumps the generation. draw copies that stored picture into the caller's
 * target and pads the rest with zero bytes.
 */
#include "platform/webkit/frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace zv::web {

namespace {
// Rounding of a fractional size may make the engine's picture a pixel larger.
constexpr int kSlack = 1;
}  // namespace

void FrameBuffer::setLimit(int width, int height) {
    std::lock_guard lock(mutex_);
    // Negative sizes become 0, so until setLimit gets a real size, take accepts only pictures of
    // at most kSlack pixels each way.
    limitWidth_ = std::max(0, width);
    limitHeight_ = std::max(0, height);
}

bool FrameBuffer::take(const std::uint8_t* pixels, int width, int height, int stride) {
    std::lock_guard lock(mutex_);
    if (!pixels) {
        width_ = height_ = 0;
        pixels_.clear();
        ++generation_;
        return true;
    }
    // Example: with a limit of 800 by 600, an 801 by 601 picture is taken but an 802-wide one is
    // dropped.
    if (width <= 0 || height <= 0 || width > limitWidth_ + kSlack || height > limitHeight_ + kSlack) return false;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // Source rows may be padded, so stride must be at least width*4; the copy leaves the padding
    // behind.
    if (stride < 0 || static_cast<std::size_t>(stride) < row) return false;
    pixels_.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels_.data() + row * y, pixels + static_cast<std::size_t>(stride) * y, row);
    width_ = width;
    height_ = height;
    ++generation_;
    return true;
}

bool FrameBuffer::draw(int width, int height, std::uint8_t* target, int stride) const {
    std::lock_guard lock(mutex_);
    // w clips the stored width to the target; columns past w and rows past height_ are zeroed.
    // Example: a stored 100x50 picture drawn into 120x60 copies 100 columns, zeroes 20 per row,
    // and zeroes rows 50 to 59.
    if (pixels_.empty() || width <= 0 || height <= 0 || stride < width * 4) return false;
    const int w = std::min(width, width_);
    const std::size_t row = static_cast<std::size_t>(width_) * 4;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = target + static_cast<std::size_t>(stride) * y;
        if (y < height_) {
            std::memcpy(out, pixels_.data() + row * y, static_cast<std::size_t>(w) * 4);
            std::memset(out + static_cast<std::size_t>(w) * 4, 0, static_cast<std::size_t>(width - w) * 4);
        } else {
            std::memset(out, 0, static_cast<std::size_t>(width) * 4);
        }
    }
    return true;
}

bool FrameBuffer::empty() const {
    std::lock_guard lock(mutex_);
    return pixels_.empty();
}

int FrameBuffer::width() const {
    std::lock_guard lock(mutex_);
    return width_;
}

int FrameBuffer::height() const {
    std::lock_guard lock(mutex_);
    return height_;
}

std::uint64_t FrameBuffer::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

}  // namespace zv::web
