#pragma once
// Pictures against reference PNGs, for the screenshot tests.
// ZORIVEL_UPDATE_REFERENCES=1 writes new references instead of comparing.
// Every comparison leaves the picture in the output folder; a mismatch also
// leaves <name>.diff.png there, differing pixels in red.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/uikit/geometry.h"

namespace zv::reference_images {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct Tolerance {
    int channel = 48;         // a pixel differs when a channel moves more than this
    double fraction = 0.003;  // share of compared pixels allowed to differ
    // Device-pixel areas left out (content that changes from run to run).
    std::vector<PixelRect> ignored = {};
};

struct Folders {
    std::filesystem::path references;
    std::filesystem::path output;
};

inline bool updating() {
    const char* v = std::getenv("ZORIVEL_UPDATE_REFERENCES");
    return v && std::string(v) == "1";
}

inline ::testing::AssertionResult matchesReference(const ui::PixelBuffer& actual, const std::string& name,
                                                   const Folders& folders, const Tolerance& t = {}) {
    namespace fs = std::filesystem;
    fs::create_directories(folders.output);
    render::writePng(actual, (folders.output / (name + ".png")).string());
    fs::path ref = folders.references / (name + ".png");
    if (updating()) {
        fs::create_directories(folders.references);
        if (!render::writePng(actual, ref.string())) return ::testing::AssertionFailure() << "cannot write " << ref;
        return ::testing::AssertionSuccess();
    }
    auto expected = render::readPng(ref.string());
    if (!expected)
        return ::testing::AssertionFailure() << "no reference " << ref << " (run with ZORIVEL_UPDATE_REFERENCES=1)";
    if (expected->width != actual.width || expected->height != actual.height)
        return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                             << ", reference " << expected->width << "x" << expected->height;
    ui::PixelBuffer diff = actual;
    std::size_t differing = 0, compared = 0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            std::uint32_t a, e;
            std::memcpy(&a, actual.pixels.data() + static_cast<std::size_t>(y) * actual.stride + x * 4, 4);
            std::memcpy(&e, expected->pixels.data() + static_cast<std::size_t>(y) * expected->stride + x * 4, 4);
            bool skipped = std::any_of(t.ignored.begin(), t.ignored.end(),
                                       [&](const PixelRect& r) { return r.contains(x, y); });
            int worst = 0;
            if (!skipped) {
                ++compared;
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                                     static_cast<int>((e >> shift) & 0xFF)));
            }
            std::uint32_t shown;
            if (worst > t.channel) {
                ++differing;
                shown = 0xFFFF0000u;
            } else {
                // The picture faded to grey, for orientation; left-out areas bluish.
                std::uint32_t grey = (((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF)) / 3 / 3 + 170;
                shown = 0xFF000000u | (skipped ? (grey - 60) << 16 | (grey - 30) << 8 | grey
                                               : grey << 16 | grey << 8 | grey);
            }
            std::memcpy(diff.pixels.data() + static_cast<std::size_t>(y) * diff.stride + x * 4, &shown, 4);
        }
    double share = compared ? static_cast<double>(differing) / static_cast<double>(compared) : 0;
    if (share <= t.fraction) return ::testing::AssertionSuccess();
    fs::path diffFile = folders.output / (name + ".diff.png");
    render::writePng(diff, diffFile.string());
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels (" << share * 100
                                         << " %) differ from the reference; see " << diffFile;
}

}  // namespace zv::reference_images
