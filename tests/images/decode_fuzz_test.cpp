// Random damage to valid images must give an error or a well-formed image,
// never a crash; the sanitizer build turns any stray memory access into a failure.
#include "platform/images/image_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "test_images.h"

using namespace zv::images;
using namespace zv::images::testing;

namespace {

std::string mutate(std::string s, std::mt19937& rng) {
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !s.empty(); ++e) {
        switch (pick(6)) {
            case 0:  // flip a bit
                s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
                break;
            case 1: {  // a boundary value, where size and length fields overflow
                static const char kValues[] = {'\0', '\x01', '\x7F', '\x80', '\xFE', '\xFF'};
                s[pick(s.size())] = kValues[pick(sizeof kValues)];
                break;
            }
            case 2:  // cut short
                s.resize(pick(s.size()));
                break;
            case 3: {  // repeat a stretch (duplicated markers and chunks)
                std::size_t at = pick(s.size()), len = 1 + pick(std::min<std::size_t>(64, s.size() - at));
                s.insert(at, s.substr(at, len));
                break;
            }
            case 4: {  // drop a stretch
                std::size_t at = pick(s.size()), len = 1 + pick(std::min<std::size_t>(64, s.size() - at));
                s.erase(at, len);
                break;
            }
            default:  // random bytes
                for (std::size_t i = 0, n = 1 + pick(8); i < n; ++i)
                    s[pick(s.size())] = static_cast<char>(pick(256));
                break;
        }
    }
    return s;
}

TEST(DecodeFuzz, MutatedImagesFailCleanlyOrDecodeWellFormed) {
    const RawImage opaque = twoHalves(24, 16, {200, 30, 60}, {10, 90, 240});
    const RawImage translucent = twoHalves(24, 16, {200, 30, 60, 255}, {10, 90, 240, 100});
    const std::vector<std::string> seeds = {
        encodeJpeg(opaque),
        encodeJpeg(opaque, true),
        encodeJpeg(twoHalves(24, 16, {0, 255, 255, 200}, {255, 255, 0, 0})),  // CMYK
        encodePng(translucent),
        encodePng(translucent, 16, true),
        encodePalettePng(4, 4, {{1, 2, 3, 255}, {4, 5, 6, 7}}, std::vector<std::uint8_t>(16, 1)),
        encodeWebp(opaque, false),
        encodeWebp(translucent, true),
        encodeWebp(translucent, false),
    };
    // Small enough that a mutated size field cannot make one case slow.
    constexpr std::uint64_t kMaxPixels = 256 * 256;
    std::mt19937 rng(20240607);
    for (int i = 0; i < 4500; ++i) {
        const std::string& seed = seeds[i % seeds.size()];
        std::string input = mutate(seed, rng);
        DecodeResult result = decodeImage(input, kMaxPixels);
        if (auto* error = std::get_if<DecodeError>(&result)) {
            ASSERT_FALSE(error->message.empty()) << "iteration " << i;
            continue;
        }
        const auto& image = std::get<DecodedImage>(result);
        ASSERT_GT(image.width, 0) << "iteration " << i;
        ASSERT_GT(image.height, 0) << "iteration " << i;
        ASSERT_LE(static_cast<std::uint64_t>(image.width) * image.height, kMaxPixels) << "iteration " << i;
        ASSERT_EQ(image.stride, image.width * 4) << "iteration " << i;
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.stride) * image.height) << "iteration " << i;
        // Premultiplied: no colour channel above its alpha.
        for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
            std::uint8_t a = image.pixels[p + 3];
            ASSERT_TRUE(image.pixels[p] <= a && image.pixels[p + 1] <= a && image.pixels[p + 2] <= a)
                << "iteration " << i << " pixel " << p / 4;
        }
    }
}

}  // namespace
