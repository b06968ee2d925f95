#include "platform/images/image_decoder.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_images.h"

using namespace zv::images;
using namespace zv::images::testing;

namespace {

using Bgra = std::array<int, 4>;

struct DecodeCase {
    std::string name;
    std::function<std::string()> encode;
    ImageFormat format;
    int width, height;
    Bgra left, right;  // expected premultiplied B, G, R, A of each half
    int tolerance;     // lossy codecs move colours a little
};

// Odd sizes, so a stride or row mistake shows.
constexpr int W = 37, H = 21;

std::vector<DecodeCase> decodeCases() {
    return {
        {"jpeg_rgb", [] { return encodeJpeg(twoHalves(W, H, {230, 30, 40}, {20, 40, 220})); },
         ImageFormat::Jpeg, W, H, {40, 30, 230, 255}, {220, 40, 20, 255}, 12},
        {"jpeg_progressive", [] { return encodeJpeg(twoHalves(W, H, {230, 30, 40}, {20, 40, 220}), true); },
         ImageFormat::Jpeg, W, H, {40, 30, 230, 255}, {220, 40, 20, 255}, 12},
        {"jpeg_grey", [] { return encodeJpeg(twoHalves(W, H, {200}, {50})); },
         ImageFormat::Jpeg, W, H, {200, 200, 200, 255}, {50, 50, 50, 255}, 6},
        // Adobe-style inverted CMYK: red on the left, blue on the right.
        {"jpeg_cmyk", [] { return encodeJpeg(twoHalves(W, H, {255, 0, 0, 255}, {0, 0, 255, 255})); },
         ImageFormat::Jpeg, W, H, {0, 0, 255, 255}, {255, 0, 0, 255}, 12},
        {"png_rgb", [] { return encodePng(twoHalves(W, H, {255, 0, 0}, {0, 0, 255})); },
         ImageFormat::Png, W, H, {0, 0, 255, 255}, {255, 0, 0, 255}, 0},
        // Half-transparent red becomes 128/255 of red, premultiplied.
        {"png_rgba_half_transparent", [] { return encodePng(twoHalves(W, H, {0, 255, 0, 255}, {255, 0, 0, 128})); },
         ImageFormat::Png, W, H, {0, 255, 0, 255}, {0, 0, 128, 128}, 0},
        {"png_rgba_16bit", [] { return encodePng(twoHalves(W, H, {10, 20, 30, 255}, {200, 100, 50, 0}), 16); },
         ImageFormat::Png, W, H, {30, 20, 10, 255}, {0, 0, 0, 0}, 0},
        {"png_grey_alpha", [] { return encodePng(twoHalves(W, H, {100, 255}, {200, 64})); },
         ImageFormat::Png, W, H, {100, 100, 100, 255}, {50, 50, 50, 64}, 0},
        {"png_interlaced", [] { return encodePng(twoHalves(W, H, {1, 2, 3}, {250, 251, 252}), 8, true); },
         ImageFormat::Png, W, H, {3, 2, 1, 255}, {252, 251, 250, 255}, 0},
        {"png_palette_trns",
         [] {
             std::vector<std::uint8_t> indices;
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x) indices.push_back(x < W / 2 ? 0 : 1);
             return encodePalettePng(W, H, {{255, 0, 0, 255}, {0, 0, 255, 128}}, indices);
         },
         ImageFormat::Png, W, H, {0, 0, 255, 255}, {128, 0, 0, 128}, 0},
        {"webp_lossy", [] { return encodeWebp(twoHalves(W, H, {230, 30, 40}, {20, 40, 220}), false); },
         ImageFormat::Webp, W, H, {40, 30, 230, 255}, {220, 40, 20, 255}, 12},
        {"webp_lossless_half_transparent",
         [] { return encodeWebp(twoHalves(W, H, {0, 255, 0, 255}, {0, 0, 255, 128}), true); },
         ImageFormat::Webp, W, H, {0, 255, 0, 255}, {128, 0, 0, 128}, 1},
        {"webp_lossy_alpha", [] { return encodeWebp(twoHalves(W, H, {230, 30, 40, 255}, {20, 40, 220, 128}), false); },
         ImageFormat::Webp, W, H, {40, 30, 230, 255}, {110, 20, 10, 128}, 12},
    };
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeFormats : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFormats, DecodesToPremultipliedArgb32) {
    const DecodeCase& c = GetParam();
    std::string bytes = c.encode();
    EXPECT_EQ(sniffFormat(bytes), c.format);
    DecodeResult result = decodeImage(bytes);
    ASSERT_TRUE(std::holds_alternative<DecodedImage>(result)) << std::get<DecodeError>(result).message;
    const auto& image = std::get<DecodedImage>(result);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.stride, c.width * 4);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.stride) * image.height);
    // Away from the seam, where lossy codecs blur; first, middle and last rows.
    for (int y : {0, c.height / 2, c.height - 1}) {
        for (auto [x, expected] : {std::pair{2, c.left}, std::pair{c.width - 3, c.right}}) {
            Bgra got = bgraAt(image, x, y);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[i], expected[i], c.tolerance) << "pixel " << x << "," << y << " channel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, DecodeFormats, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

// ---- damaged data ----

std::string jpegSample() { return encodeJpeg(twoHalves(W, H, {230, 30, 40}, {20, 40, 220})); }
std::string pngSample() { return encodePng(twoHalves(W, H, {0, 255, 0, 255}, {255, 0, 0, 128})); }
std::string webpSample() { return encodeWebp(twoHalves(W, H, {230, 30, 40}, {20, 40, 220}), false); }

std::size_t find(const std::string& s, std::string_view what) {
    auto at = s.find(what);
    if (at == std::string::npos) throw std::runtime_error("marker not found");
    return at;
}

void put16be(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}
void put32be(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

struct DamageCase {
    std::string name;
    std::function<std::string()> bytes;
    DecodeError::Code code;
};

std::vector<DamageCase> damageCases() {
    using C = DecodeError::Code;
    auto cut = [](std::function<std::string()> make, double keep) {
        return [make, keep] {
            std::string s = make();
            return s.substr(0, static_cast<std::size_t>(s.size() * keep));
        };
    };
    return {
        {"jpeg_cut_in_half", cut(jpegSample, 0.5), C::Corrupt},
        {"jpeg_cut_at_90_percent", cut(jpegSample, 0.9), C::Corrupt},
        {"jpeg_progressive_cut", cut([] { return encodeJpeg(twoHalves(W, H, {1, 2, 3}, {4, 5, 6}), true); }, 0.95),
         C::Corrupt},
        // Whatever follows the cut, an end marker included, the picture is not whole.
        {"jpeg_cut_then_end_marker",
         [] {
             std::string s = jpegSample();
             std::size_t data = find(s, "\xFF\xDA");
             return s.substr(0, data + (s.size() - data) / 2) + "\xFF\xD9";  // half of the picture's data
         },
         C::Corrupt},
        {"jpeg_progressive_cut_at_a_scan_then_end_marker",
         [] {
             std::string s = encodeJpeg(twoHalves(W, H, {1, 2, 3}, {4, 5, 6}), true);
             std::size_t secondScan = s.find("\xFF\xDA", find(s, "\xFF\xDA") + 2);
             return s.substr(0, secondScan) + "\xFF\xD9";
         },
         C::Corrupt},
        {"jpeg_damaged_entropy_data",
         [] {
             std::string s = jpegSample();
             std::size_t data = find(s, "\xFF\xDA") + 14;  // past SOS for three components
             for (std::size_t i = data + 20; i < data + 40; ++i) s[i] = '\xFF';
             return s;
         },
         C::Corrupt},
        {"jpeg_signature_only", [] { return std::string("\xFF\xD8\xFF", 3); }, C::Corrupt},
        {"jpeg_zero_height",
         [] {
             std::string s = jpegSample();
             put16be(s, find(s, "\xFF\xC0") + 5, 0);  // SOF0: length(2) precision(1) height(2)
             return s;
         },
         C::Corrupt},
        {"png_cut_in_half", cut(pngSample, 0.5), C::Corrupt},
        {"png_signature_and_header_only", [] { return pngSample().substr(0, 33); }, C::Corrupt},
        {"png_bad_header_crc",
         [] {
             std::string s = pngSample();
             s[8 + 8 + 12] ^= 0x01;  // a byte of IHDR's CRC
             return s;
         },
         C::Corrupt},
        {"png_damaged_pixel_data",
         [] {
             std::string s = pngSample();
             s[find(s, "IDAT") + 10] ^= 0x5A;  // CRC no longer matches a critical chunk
             return s;
         },
         C::Corrupt},
        {"webp_cut_in_half", cut(webpSample, 0.5), C::Corrupt},
        {"webp_chunk_longer_than_file",
         [] {
             std::string s = webpSample();
             s[16] = s[17] = s[18] = '\x7F';  // "VP8 " chunk size
             return s;
         },
         C::Corrupt},
        {"webp_header_only", [] { return webpSample().substr(0, 16); }, C::Corrupt},
        {"gif_is_not_supported", [] { return std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13); },
         C::UnknownFormat},
        {"empty", [] { return std::string(); }, C::UnknownFormat},
    };
}

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class DamagedData : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedData, FailsWithAnError) {
    const DamageCase& c = GetParam();
    DecodeResult result = decodeImage(c.bytes());
    ASSERT_TRUE(std::holds_alternative<DecodeError>(result)) << "decoded damaged data";
    const auto& error = std::get<DecodeError>(result);
    EXPECT_EQ(error.code, c.code) << error.message;
    EXPECT_FALSE(error.message.empty());
}

INSTANTIATE_TEST_SUITE_P(Images, DamagedData, ::testing::ValuesIn(damageCases()),
                         [](const auto& info) { return info.param.name; });

// ---- size limit ----

struct HugeCase {
    std::string name;
    std::function<std::string()> bytes;
};

TEST(DecodeLimits, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    std::vector<HugeCase> cases = {
        {"jpeg 65000 x 65000",
         [] {
             std::string s = jpegSample();
             std::size_t sof = find(s, "\xFF\xC0");
             put16be(s, sof + 5, 65000);
             put16be(s, sof + 7, 65000);
             return s;
         }},
        {"png 100000 x 100000",
         [] {
             std::string s = pngSample();
             put32be(s, 16, 100000);  // IHDR data starts after signature(8) + length(4) + type(4)
             put32be(s, 20, 100000);
             fixPngChunkCrc(s, 8);
             return s;
         }},
        {"webp 16383 x 16383",
         [] {
             std::string s = webpSample();
             // Simple lossy layout: frame tag at 20, start code at 23, width and height at 26 and 28.
             EXPECT_EQ(s.substr(12, 4), "VP8 ");
             EXPECT_EQ(s.substr(23, 3), "\x9D\x01\x2A");
             s[26] = '\xFF', s[27] = '\x3F', s[28] = '\xFF', s[29] = '\x3F';
             return s;
         }},
    };
    for (const auto& c : cases) {
        DecodeResult result = decodeImage(c.bytes());
        ASSERT_TRUE(std::holds_alternative<DecodeError>(result)) << c.name;
        EXPECT_EQ(std::get<DecodeError>(result).code, DecodeError::Code::TooLarge)
            << c.name << ": " << std::get<DecodeError>(result).message;
    }
}

// 40000 x 1000 at one bit per pixel deflates to about 4.9 KB and would be a
// 160 MB image: more than the loader's memory cache holds.
TEST(DecodeLimits, DefaultLimitRefusesASmallFileOfManyPixels) {
    std::string rows;
    for (int y = 0; y < 1000; ++y) rows += std::string(1 + 40000 / 8, '\0');
    std::string png = pngWithRows(40000, 1000, 1, 0, rows);
    EXPECT_LT(png.size(), 6000u);
    DecodeResult result = decodeImage(png);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(result));
    EXPECT_EQ(std::get<DecodeError>(result).code, DecodeError::Code::TooLarge);
    EXPECT_LE(kDefaultMaxPixels * 4, (128u << 20) / 4);
}

TEST(DecodeLimits, LimitIsOnWidthTimesHeight) {
    for (auto [bytes, format] : {std::pair{encodeJpeg(twoHalves(100, 50, {9, 9, 9}, {9, 9, 9})), "jpeg"},
                                 std::pair{encodePng(twoHalves(100, 50, {9, 9, 9}, {9, 9, 9})), "png"},
                                 std::pair{encodeWebp(twoHalves(100, 50, {9, 9, 9}, {9, 9, 9}), true), "webp"}}) {
        DecodeResult over = decodeImage(bytes, 4999);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(over)) << format;
        EXPECT_EQ(std::get<DecodeError>(over).code, DecodeError::Code::TooLarge) << format;
        EXPECT_TRUE(std::holds_alternative<DecodedImage>(decodeImage(bytes, 5000))) << format;
    }
}

// ---- decoding at the drawn size ----

struct FitCase {
    std::string name;
    std::function<std::string()> encode;
    int fitWidth, fitHeight;
    int width, height;  // of the decoded image
};

TEST(DecodeFit, JpegScalesWhileDecodingToCoverTheBoxOthersKeepTheirSize) {
    auto jpeg = [] { return encodeJpeg(twoHalves(400, 300, {230, 30, 40}, {20, 40, 220})); };
    auto progressive = [] { return encodeJpeg(twoHalves(400, 300, {230, 30, 40}, {20, 40, 220}), true); };
    auto png = [] { return encodePng(twoHalves(400, 300, {230, 30, 40}, {20, 40, 220})); };
    auto webp = [] { return encodeWebp(twoHalves(400, 300, {230, 30, 40}, {20, 40, 220}), true); };
    const std::vector<FitCase> cases = {
        {"jpeg exact eighth multiple", jpeg, 100, 75, 100, 75},
        {"jpeg one pixel wider takes the next scale", jpeg, 101, 75, 150, 113},
        {"jpeg the taller side decides", jpeg, 10, 200, 300, 225},
        {"jpeg tiny box stops at an eighth", jpeg, 1, 1, 50, 38},
        {"jpeg never larger than full size", jpeg, 800, 600, 400, 300},
        {"jpeg no box is full size", jpeg, 0, 0, 400, 300},
        {"progressive jpeg scales too", progressive, 100, 75, 100, 75},
        {"png keeps its size", png, 100, 75, 400, 300},
        {"webp keeps its size", webp, 100, 75, 400, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeResult result = decodeImage(c.encode(), DecodeOptions{.fitWidth = c.fitWidth, .fitHeight = c.fitHeight});
        ASSERT_TRUE(std::holds_alternative<DecodedImage>(result)) << std::get<DecodeError>(result).message;
        const auto& image = std::get<DecodedImage>(result);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * 4 * image.height);
        int y = image.height / 2;
        Bgra left = bgraAt(image, 2, y), right = bgraAt(image, image.width - 3, y);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(left[i], (Bgra{40, 30, 230, 255})[i], 12) << "left channel " << i;
            EXPECT_NEAR(right[i], (Bgra{220, 40, 20, 255})[i], 12) << "right channel " << i;
        }
    }
}

// The limit is on the decoded size: a JPEG too large at full size decodes
// when its drawn size is small enough.
TEST(DecodeFit, LimitAppliesToTheScaledImage) {
    std::string bytes = encodeJpeg(twoHalves(400, 300, {9, 9, 9}, {9, 9, 9}));
    DecodeResult full = decodeImage(bytes, DecodeOptions{.maxPixels = 100 * 75});
    ASSERT_TRUE(std::holds_alternative<DecodeError>(full));
    EXPECT_EQ(std::get<DecodeError>(full).code, DecodeError::Code::TooLarge);
    DecodeResult scaled = decodeImage(bytes, DecodeOptions{.maxPixels = 100 * 75, .fitWidth = 100, .fitHeight = 75});
    EXPECT_TRUE(std::holds_alternative<DecodedImage>(scaled));
}

// A progressive JPEG keeps every coefficient of its full size while it
// decodes; that working memory is bounded by the limit as well.
TEST(DecodeFit, WorkingMemoryOfAScaledDecodeIsBounded) {
    const RawImage big = twoHalves(2000, 2000, {9, 9, 9}, {9, 9, 9});
    const DecodeOptions options{.maxPixels = 70'000, .fitWidth = 250, .fitHeight = 250};
    EXPECT_TRUE(std::holds_alternative<DecodedImage>(decodeImage(encodeJpeg(big), options)));
    DecodeResult progressive = decodeImage(encodeJpeg(big, true), options);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(progressive));
    EXPECT_EQ(std::get<DecodeError>(progressive).code, DecodeError::Code::TooLarge);
}

}  // namespace
