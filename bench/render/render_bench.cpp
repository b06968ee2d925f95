// One full phone frame (390 x 844 points at scale 2) of the poster grid
// with its tab bar: at rest, while scrolling (cells reused, new posters in
// view), and with the scaled-image cache emptied before every frame. The
// frame benchmarks also give their cost against one memcpy of the frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/common/frame_ratio.h"
#include "platform/render/renderer.h"
#include "platform/runloop/runloop.h"
#include "screens.h"
#include "tests/support/platform_reset.h"

namespace {

using namespace zv;
using bench::FrameRatio;

struct GridScreen {
    GridScreen() {
        test_support::resetPlatform();
        renderer = std::make_unique<render::Renderer>();
        window = std::make_shared<ui::Window>();
        tabs = render::screens::showGridScreen(*window, 300);
        grid = std::static_pointer_cast<render::screens::GridController>(tabs->viewControllers()[0])->grid;
        renderer->renderWindow(*window, 0);  // fonts and first scaling out of the way
    }
    ~GridScreen() {
        window.reset();
        test_support::resetPlatform();
    }
    std::unique_ptr<render::Renderer> renderer;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TabBarController> tabs;
    std::shared_ptr<ui::CollectionView> grid;
};

void BM_GridFrame(benchmark::State& state) {
    GridScreen s;
    FrameRatio ratio;
    for (auto _ : state) {
        auto start = FrameRatio::now();
        auto frame = s.renderer->renderWindow(*s.window, 0);
        ratio.add(state, FrameRatio::since(start), frame);
    }
    ratio.report(state);
    auto stats = s.renderer->imageCacheStats();
    state.counters["scaled_images"] = static_cast<double>(stats.misses);
}
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond);

void BM_GridFrameScrolling(benchmark::State& state) {
    GridScreen s;
    FrameRatio ratio;
    double offset = 0;
    for (auto _ : state) {
        auto start = FrameRatio::now();
        offset += 23;  // a finger's drag per frame
        if (offset > 8000) offset = 0;
        s.grid->setContentOffset({0, offset});
        auto frame = s.renderer->renderWindow(*s.window, 0);
        ratio.add(state, FrameRatio::since(start), frame);
    }
    ratio.report(state);
    auto stats = s.renderer->imageCacheStats();
    state.counters["scaled_images"] = static_cast<double>(stats.misses);
}
BENCHMARK(BM_GridFrameScrolling)->Unit(benchmark::kMillisecond);

// What a frame would cost if every poster were scaled again each frame.
void BM_GridFrameRescalingEveryFrame(benchmark::State& state) {
    GridScreen s;
    for (auto _ : state) {
        s.renderer->clearImageCache();
        auto frame = s.renderer->renderWindow(*s.window, 0);
        benchmark::DoNotOptimize(frame.pixels);
    }
}
BENCHMARK(BM_GridFrameRescalingEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
