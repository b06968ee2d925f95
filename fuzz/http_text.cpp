// A text answer read in the charset its Content-Type names. Input: the
// Content-Type value, a newline, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/http_client.h"

namespace {

// The sequence length comes from the lead byte (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4).
// The lead's payload bits are masked with 0x7F >> n, and six bits are added per continuation byte.
// For C3 A9: n=2, cp = 0xC3 & 0x1F = 3, then 3<<6 | 0x29 = 0xE9.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        static const std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms through kMin (C0 80 decodes to 0, below 0x80), values above
        // U+10FFFF and surrogate halves.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    zv::http::Response response;
    response.status = 200;
    // Without a newline, no Content-Type header is set and the whole input becomes the body.
    if (newline != std::string_view::npos) {
        response.headers.emplace_back("Content-Type", std::string(input.substr(0, newline)));
        input.remove_prefix(newline + 1);
    }
    response.body = std::string(input);
    auto text = zv::http::decodeText(response);
    // decodeText may return nothing; only text it does return is checked.
    if (text && !validUtf8(*text)) std::abort();
    // With no charset named, UTF-8 is taken as it is.
    if (newline == std::string_view::npos && text && *text != response.body) std::abort();
    return 0;
}
