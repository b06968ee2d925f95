#pragma once
// The last picture a page handed over, kept for the renderer. Pictures come
// from the engine's processes, so nothing about them is trusted: one larger
// than the view (plus a pixel of rounding) or with impossible rows is
// dropped, and the copy never grows past the view's size.
//
// Threads: any; every member locks (the engine thread takes pictures, the
// renderer draws them on the main thread).
#include <cstdint>
#include <mutex>
#include <vector>

namespace zv::web {

class FrameBuffer {
public:
    // The largest picture taken, in pixels. Thread-safe.
    void setLimit(int width, int height);
    // Takes a picture of B, G, R, A rows (`stride` bytes apart, `height`
    // rows readable); null pixels clear it. False when it was dropped.
    bool take(const std::uint8_t* pixels, int width, int height, int stride);
    // Copies the picture into a B, G, R, unused target, top left aligned;
    // what it does not cover is black. False when there is no picture.
    bool draw(int width, int height, std::uint8_t* target, int stride) const;
    bool empty() const;
    int width() const;
    int height() const;
    // Changes every time a picture is taken.
    std::uint64_t generation() const;

private:
    mutable std::mutex mutex_;
    int limitWidth_ = 0;
    int limitHeight_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::uint64_t generation_ = 0;
    std::vector<std::uint8_t> pixels_;  // width_ * 4 bytes a row
};

}  // namespace zv::web
