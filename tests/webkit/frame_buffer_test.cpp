// Pictures handed over by the engine: kept only within the view's size,
// drawn top left with black where they do not reach.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/webkit/frame_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zv::web {
namespace {

TEST(FrameBufferTest, TakesOnlyPicturesThatFitTheView) {
    struct Case {
        const char* what;
        int width, height, stride;
        bool taken;
    };
    const Case cases[] = {
        {"the view's size", 8, 6, 32, true},
        {"a pixel of rounding", 9, 7, 36, true},
        {"padded rows", 4, 4, 64, true},
        {"wider than the view", 10, 6, 40, false},
        {"taller than the view", 8, 8, 32, false},
        {"rows shorter than a row of pixels", 8, 6, 28, false},
        {"a negative stride", 8, 6, -32, false},
        {"no width", 0, 6, 32, false},
        {"a negative height", 8, -1, 32, false},
        {"a huge width", 1 << 30, 1, 1 << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FrameBuffer frames;
        frames.setLimit(8, 6);
        std::vector<std::uint8_t> source(64 * 8, 0x7f);
        EXPECT_EQ(frames.take(source.data(), c.width, c.height, c.stride), c.taken);
        EXPECT_EQ(frames.empty(), !c.taken);
    }
}

TEST(FrameBufferTest, DrawsTopLeftAndBlackensTheRest) {
    FrameBuffer frames;
    frames.setLimit(4, 4);
    EXPECT_FALSE(frames.draw(4, 4, std::vector<std::uint8_t>(64).data(), 16));
    // A 2 x 2 picture with padded rows: pixel (x, y) holds x + 10 y.
    std::vector<std::uint8_t> source(2 * 12, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int b = 0; b < 4; ++b) source[y * 12 + x * 4 + b] = static_cast<std::uint8_t>(x + 10 * y);
    ASSERT_TRUE(frames.take(source.data(), 2, 2, 12));
    EXPECT_EQ(frames.width(), 2);
    std::vector<std::uint8_t> target(3 * 3 * 4, 0x55);
    ASSERT_TRUE(frames.draw(3, 3, target.data(), 12));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const int want = x < 2 && y < 2 ? x + 10 * y : 0;
            EXPECT_EQ(target[y * 12 + x * 4], want) << x << "," << y;
        }
    // A target smaller than the picture gets what fits.
    std::vector<std::uint8_t> small(4, 0x55);
    ASSERT_TRUE(frames.draw(1, 1, small.data(), 4));
    EXPECT_EQ(small[0], 0);
    // Null pixels (a page whose process died) clear it.
    const auto before = frames.generation();
    EXPECT_TRUE(frames.take(nullptr, 0, 0, 0));
    EXPECT_TRUE(frames.empty());
    EXPECT_GT(frames.generation(), before);
}

// The fuzz target's entry over random headers and bodies, sizes near the
// limits included (the sanitizers judge the result).
TEST(FrameBufferTest, TheFuzzTargetTakesRandomPictures) {
    std::mt19937 random(42);
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint8_t> input(12 + random() % 4096);
        for (auto& b : input) b = static_cast<std::uint8_t>(random());
        // Every third input has a small, plausible header.
        if (i % 3 == 0) {
            const std::int16_t header[6] = {16, 16, static_cast<std::int16_t>(1 + random() % 20),
                                            static_cast<std::int16_t>(1 + random() % 20),
                                            static_cast<std::int16_t>(random() % 100),
                                            static_cast<std::int16_t>(random())};
            std::memcpy(input.data(), header, sizeof header);
        }
        ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    }
}

}  // namespace
}  // namespace zv::web
