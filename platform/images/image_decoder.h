#pragma once
// Decoders for untrusted image bytes (JPEG, PNG, WebP). The format is taken
// from the bytes, never from an address or a content type. Every failure,
// truncation included, is reported as an error; nothing aborts the process.
//
// Threads: any; no shared state (the loader decodes on worker threads).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/images/image.h"

namespace zv::images {

enum class ImageFormat { Unknown, Jpeg, Png, Webp };

ImageFormat sniffFormat(std::string_view bytes);

struct DecodeError {
    enum class Code {
        UnknownFormat,  // not JPEG, PNG or WebP
        TooLarge,       // decoded width * height above the limit; nothing was allocated
        Corrupt,        // damaged or incomplete data
    };
    Code code = Code::Corrupt;
    std::string message;
};

using DecodeResult = std::variant<DecodedImage, DecodeError>;

// 32 MB of decoded pixels: a quarter of the loader's default memory cache,
// so every image that decodes can also be kept.
inline constexpr std::uint64_t kDefaultMaxPixels = 8'000'000;

struct DecodeOptions {
    // Most pixels the decoded image may have. Checked before its pixels are
    // allocated; the decoder's own working memory is bounded from it too.
    std::uint64_t maxPixels = kDefaultMaxPixels;
    // The size in pixels the image is drawn at; 0 x 0 for its full size. A
    // decoder that can scale while decoding (JPEG) gives the smallest image
    // that still covers this box in both directions, never a larger one than
    // the full size.
    int fitWidth = 0;
    int fitHeight = 0;
};

// Thread-safe; keeps no state between calls.
DecodeResult decodeImage(std::string_view bytes, const DecodeOptions& options);
inline DecodeResult decodeImage(std::string_view bytes, std::uint64_t maxPixels = kDefaultMaxPixels) {
    return decodeImage(bytes, DecodeOptions{.maxPixels = maxPixels});
}

}  // namespace zv::images
