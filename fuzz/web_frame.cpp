// libFuzzer target: pictures as the engine might hand them over (any size,
// any row length), taken into a view-sized buffer and drawn at any size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/webkit/frame_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    std::int16_t f[6];
    std::memcpy(f, data, sizeof f);
    data += sizeof f;
    size -= sizeof f;
    zv::web::FrameBuffer frames;
    frames.setLimit(f[0] & 0x3FF, f[1] & 0x3FF);
    const int width = f[2], height = f[3], stride = f[4];
    // What the engine's shared memory holds: `height` rows of `stride` bytes.
    if (width > 0 && height > 0 && stride > 0 &&
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(height) <= size)
        frames.take(data, width, height, stride);
    const int dw = f[5] & 0x1FF, dh = (f[5] >> 9) & 0x7F;
    std::vector<std::uint8_t> target(static_cast<std::size_t>(dw) * dh * 4 + 4);
    frames.draw(dw, dh, target.data(), dw * 4);
    return 0;
}
