#pragma once
// Shared by the image-decoder targets: decodes at full size and at a small
// drawn size; either an error or a well-formed premultiplied image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/images/image_decoder.h"

inline void checkDecode(const std::uint8_t* data, std::size_t size, zv::images::ImageFormat format) {
    using namespace zv::images;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (sniffFormat(bytes) != format) return;  // the other targets' business
    // Small, so that a mutated size field cannot make one input slow.
    for (DecodeOptions options : {DecodeOptions{.maxPixels = 512 * 512},
                                  DecodeOptions{.maxPixels = 512 * 512, .fitWidth = 24, .fitHeight = 16}}) {
        DecodeResult result = decodeImage(bytes, options);
        if (auto* error = std::get_if<DecodeError>(&result)) {
            if (error->message.empty()) std::abort();
            continue;
        }
        const auto& image = std::get<DecodedImage>(result);
        if (image.width <= 0 || image.height <= 0 || image.stride != image.width * 4) std::abort();
        if (static_cast<std::uint64_t>(image.width) * image.height > options.maxPixels) std::abort();
        if (image.pixels.size() != static_cast<std::size_t>(image.stride) * image.height) std::abort();
        for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
            std::uint8_t a = image.pixels[p + 3];
            if (image.pixels[p] > a || image.pixels[p + 1] > a || image.pixels[p + 2] > a) std::abort();
        }
    }
}
