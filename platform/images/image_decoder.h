#pragma once
// Decoders for untrusted image bytes (JPEG, PNG, WebP). The format is taken
// from the bytes, never from an address or a content type. Every failure,
// truncation included, is reported as an error; nothing aborts the process.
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
        TooLarge,       // declared width * height above the limit; nothing was allocated
        Corrupt,        // damaged or incomplete data
    };
    Code code = Code::Corrupt;
    std::string message;
};

using DecodeResult = std::variant<DecodedImage, DecodeError>;

inline constexpr std::uint64_t kDefaultMaxPixels = 40'000'000;

// Thread-safe; keeps no state between calls.
DecodeResult decodeImage(std::string_view bytes, std::uint64_t maxPixels = kDefaultMaxPixels);

}  // namespace zv::images
