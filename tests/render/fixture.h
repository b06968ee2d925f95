#pragma once
// A renderer at scale 2 and a window on the virtual clock, with the shared
// view-model state reset; pixel reading helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/render/renderer.h"
#include "platform/runloop/runloop.h"
#include "platform/uikit/uikit.h"
#include "screens.h"
#include "tests/support/platform_reset.h"

namespace zv::render::testing {

// One pixel, un-premultiplied, 0..255.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rgba& p) {
        return os << "rgba(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
    }
};

inline Rgba pixelAt(const ui::PixelBuffer& b, int x, int y) {
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) return {-1, -1, -1, -1};
    std::uint32_t v;
    std::memcpy(&v, b.pixels.data() + static_cast<std::size_t>(y) * b.stride + x * 4, 4);
    int a = v >> 24;
    auto un = [a](int c) { return a == 0 ? 0 : (c * 255 + a / 2) / a; };
    return {un((v >> 16) & 0xFF), un((v >> 8) & 0xFF), un(v & 0xFF), a};
}

// The pixel under a point (in points) at `scale`.
inline Rgba at(const ui::PixelBuffer& b, double x, double y, double scale = 2) {
    return pixelAt(b, static_cast<int>(x * scale), static_cast<int>(y * scale));
}

inline bool near(const Rgba& p, const Rgba& q, int tolerance = 3) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance &&
           std::abs(p.a - q.a) <= tolerance;
}

inline bool samePixels(const ui::PixelBuffer& a, const ui::PixelBuffer& b) {
    return a.width == b.width && a.height == b.height && a.stride == b.stride && a.pixels == b.pixels;
}

// Columns (in points) that hold "ink": pixels darker than `threshold` in
// the rows [y0, y1) of the canvas; {-1, -1} when there is none.
inline std::pair<double, double> inkColumns(const ui::PixelBuffer& b, double y0, double y1, int threshold = 160,
                                            double scale = 2) {
    int first = -1, last = -1;
    for (int x = 0; x < b.width; ++x)
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale) && y < b.height; ++y) {
            Rgba p = pixelAt(b, x, y);
            if (p.a > 128 && (p.r + p.g + p.b) / 3 < threshold) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    if (first < 0) return {-1, -1};
    return {first / scale, (last + 1) / scale};
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::resetPlatform();
        renderer = std::make_unique<Renderer>();
        window = std::make_shared<ui::Window>();
    }
    void TearDown() override {
        window.reset();
        renderer.reset();
        test_support::resetPlatform();
    }
    // A page of `size` points with a background, shown in the window.
    std::shared_ptr<ui::View> page(ui::Size size, ui::Color background = ui::Color::white()) {
        auto root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto p = std::make_shared<ui::View>(ui::Rect{{0, 0}, size});
        p->setBackgroundColor(background);
        root->view()->addSubview(p);
        return p;
    }
    ui::PixelBuffer render(ui::View& v, double now = 0) { return renderer->renderView(v, {}, now); }

    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<ui::Window> window;
};

inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kRed{255, 0, 0, 255};
inline constexpr Rgba kGreen{0, 255, 0, 255};
inline constexpr Rgba kBlue{0, 0, 255, 255};

// A plain view of one colour.
inline std::shared_ptr<ui::View> box(const ui::Rect& frame, ui::Color colour) {
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(colour);
    return v;
}

// A solid image of `w` x `h` pixels, or vertical bands of the given colours.
inline std::shared_ptr<const ui::PixelBuffer> bands(int w, int h, std::vector<std::uint32_t> colours) {
    auto px = std::make_shared<ui::PixelBuffer>();
    px->width = w;
    px->height = h;
    px->stride = w * 4;
    px->pixels.resize(static_cast<std::size_t>(px->stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = colours[static_cast<std::size_t>(x) * colours.size() / w] | 0xFF000000u;
            std::memcpy(px->pixels.data() + static_cast<std::size_t>(y) * px->stride + x * 4, &c, 4);
        }
    return px;
}

}  // namespace zv::render::testing
