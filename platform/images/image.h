#pragma once
// A decoded image as the renderer wants it: premultiplied ARGB32 in native
// byte order (Cairo's CAIRO_FORMAT_ARGB32; bytes B, G, R, A on little-endian
// hosts), rows `stride` bytes apart.
//
// Threads: any; plain values.
#include <cstdint>
#include <memory>
#include <vector>

namespace zv::images {

struct DecodedImage {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    std::vector<std::uint8_t> pixels;  // stride * height bytes
};

// Decoded images are immutable once made and shared between caches and views.
using ImagePtr = std::shared_ptr<const DecodedImage>;

}  // namespace zv::images
