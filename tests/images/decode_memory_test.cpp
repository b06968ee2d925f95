// Short data that declares a huge picture must fail before the picture's
// pixels are allocated. The largest single request to operator new (which
// the decoder's output buffer goes through) is recorded for this program.
#include "platform/images/image_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "test_images.h"

namespace {
std::atomic<std::size_t> largestRequest{0};
}

void* operator new(std::size_t size) {
    std::size_t seen = largestRequest.load();
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {}
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace zv::images;
using namespace zv::images::testing;

namespace {

std::size_t find(const std::string& s, std::string_view what) {
    auto at = s.find(what);
    if (at == std::string::npos) throw std::runtime_error("marker not found");
    return at;
}

TEST(DecodeMemory, ShortDataDeclaringAHugeSizeFailsBeforeAllocatingIt) {
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::string jpeg = encodeJpeg(twoHalves(37, 21, {230, 30, 40}, {20, 40, 220}));
    std::size_t sof = find(jpeg, "\xFF\xC0");
    jpeg[sof + 5] = jpeg[sof + 7] = '\x17';  // 0x1770 = 6000
    jpeg[sof + 6] = jpeg[sof + 8] = '\x70';
    const std::vector<Case> cases = {
        {"png 6000 x 6000 with one row", pngWithRows(6000, 6000, 8, 2, std::string(1 + 6000 * 3, '\x01'))},
        {"png 6000 x 6000 with no rows", pngWithRows(6000, 6000, 8, 6, "")},
        {"jpeg 6000 x 6000 with a 37 x 21 picture's data", jpeg},
    };
    // Within the limit, so that only the shortness of the data can stop it.
    const DecodeOptions options{.maxPixels = 40'000'000};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), 1000u);
        largestRequest = 0;
        DecodeResult result = decodeImage(c.bytes, options);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(result));
        EXPECT_EQ(std::get<DecodeError>(result).code, DecodeError::Code::Corrupt);
        EXPECT_LT(largestRequest.load(), 1u << 20);
    }
}

}  // namespace
