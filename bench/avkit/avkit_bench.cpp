// One video frame drawn by the player's software renderer into a phone-sized
// buffer (390 x 844 points at scale 1 and 2), while the episodes' sample
// stream plays from zorivel-service on 127.0.0.1 with silent audio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "config/config.h"
#include "platform/avkit/player.h"
#include "platform/runloop/runloop.h"
#include "tools/service/service.h"

namespace {

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

void renderFrame(benchmark::State& state) {
    const int width = int(state.range(0) * state.range(1));
    const int height = int(state.range(2) * state.range(1));
    // Rows and buffer on 64-byte boundaries, as the renderer's surfaces are.
    const int stride = (width * 4 + 63) / 64 * 64;
    std::unique_ptr<std::uint8_t, FreeDeleter> pixels(
        static_cast<std::uint8_t*>(std::aligned_alloc(64, std::size_t(stride) * height)));

    if (!std::filesystem::exists(zv::service::defaultMediaDir() / "series.m3u8")) {
        state.SkipWithError("no sample media: run scripts/make-media.sh");
        return;
    }
    zv::service::Options options;
    options.api_key = zv::config().api_key;
    zv::service::Server server(options);
    server.start();

    auto& queue = zv::MainQueue::main();
    queue.useRealClock();
    zv::av::Player::setAudioOutput("null");
    zv::av::Player player(server.baseUrl() + "/media/series.m3u8");
    player.play();
    if (!queue.runUntil([&] { return player.frameAvailable() && player.currentTime() > 0.2; }, 60)) {
        state.SkipWithError(("the sample did not start playing: " + player.error()).c_str());
        return;
    }

    std::int64_t newFrames = 0;
    for (auto _ : state) {
        queue.runUntilIdle();  // the player's events, as the window loop runs them between frames
        newFrames += player.frameAvailable();
        if (!player.renderFrame(width, height, pixels.get(), stride)) {
            state.SkipWithError("renderFrame failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.get());
        benchmark::ClobberMemory();
    }
    state.counters["new_frames"] = benchmark::Counter(double(newFrames));
    state.counters["position_s"] = player.currentTime();
}

// points wide, scale, points high
BENCHMARK(renderFrame)->Args({390, 1, 844})->Args({390, 2, 844})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
