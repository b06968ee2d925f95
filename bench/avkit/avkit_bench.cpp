// The player against the episodes' sample stream from zorivel-service on
// 127.0.0.1, with silent audio:
//  - one video frame drawn by its software renderer into a phone-sized
//    buffer (390 x 844 points at scale 1 and 2);
//  - resident memory after playing and closing 20 episodes, against before.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/avkit/player.h"
#include "platform/runloop/runloop.h"
#include "tools/service/service.h"

namespace {

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// The service with the sample stream, the real clock and silent players;
// null (the benchmark skipped) without the sample media.
std::unique_ptr<zv::service::Server> startService(benchmark::State& state) {
    if (!std::filesystem::exists(zv::service::defaultMediaDir() / "series.m3u8")) {
        state.SkipWithError("no sample media: run scripts/make-media.sh");
        return nullptr;
    }
    zv::service::Options options;
    options.api_key = zv::config().api_key;
    auto server = std::make_unique<zv::service::Server>(options);
    server->start();
    zv::MainQueue::main().useRealClock();
    zv::av::Player::setAudioOutput("null");
    return server;
}

void renderFrame(benchmark::State& state) {
    const int width = int(state.range(0) * state.range(1));
    const int height = int(state.range(2) * state.range(1));
    // Rows and buffer on 64-byte boundaries, as the renderer's surfaces are.
    const int stride = (width * 4 + 63) / 64 * 64;
    std::unique_ptr<std::uint8_t, FreeDeleter> pixels(
        static_cast<std::uint8_t*>(std::aligned_alloc(64, std::size_t(stride) * height)));

    auto server = startService(state);
    if (!server) return;
    auto& queue = zv::MainQueue::main();
    zv::av::Player player(server->baseUrl() + "/media/series.m3u8");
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

// Resident memory of this process from /proc: anonymous (heap, frame
// buffers) and file-backed (mapped libraries), in MB.
struct Resident {
    double anon = 0, file = 0;
    double total() const { return anon + file; }
};

Resident resident() {
    std::ifstream in("/proc/self/status");
    Resident r;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        double kb = 0;
        fields >> name >> kb;
        if (name == "RssAnon:") r.anon = kb / 1024;
        if (name == "RssFile:" || name == "RssShmem:") r.file += kb / 1024;
    }
    return r;
}

// Plays one episode until a second of it has been drawn, as the player
// screen does, and closes it. False (with `why`) when it would not play.
bool playAndClose(const std::string& url, std::vector<std::uint8_t>& pixels, int width, int height, int stride,
                  std::string& why) {
    auto& queue = zv::MainQueue::main();
    {
        zv::av::Player player(url);
        player.play();
        bool ok = queue.runUntil(
            [&] {
                if (player.frameAvailable()) player.renderFrame(width, height, pixels.data(), stride);
                return player.status() == zv::av::PlayerStatus::failed || player.currentTime() > 1.0;
            },
            60);
        if (!ok || player.status() == zv::av::PlayerStatus::failed) {
            why = "the sample did not play: " + player.error();
            return false;
        }
    }
    queue.runUntilIdle();  // what the closed player still had queued
    return true;
}

// Memory the process keeps once 20 episodes have been played and closed,
// against before the first: `kept_mb` is the figure; `kept_anon_mb` the
// heap part, `kept_file_mb` libmpv and its libraries, mapped by the first
// play and kept; `growth_after_first_mb` what plays 2 to 20 added.
void BM_MemoryAfterPlayback(benchmark::State& state) {
    auto server = startService(state);
    if (!server) return;
    const std::string url = server->baseUrl() + "/media/series.m3u8";
    // The player screen's video area at scale 2.
    const int width = 780, height = 440, stride = width * 4;
    std::vector<std::uint8_t> pixels(std::size_t(stride) * height);

    const int plays = int(state.range(0));
    Resident before, afterFirst, after;
    for (auto _ : state) {
        before = resident();
        std::string why;
        for (int i = 0; i < plays; ++i) {
            if (!playAndClose(url, pixels, width, height, stride, why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            if (i == 0) afterFirst = resident();
        }
        after = resident();
    }
    state.counters["before_mb"] = before.total();
    state.counters["after_first_mb"] = afterFirst.total() - before.total();
    state.counters["kept_mb"] = after.total() - before.total();
    state.counters["growth_after_first_mb"] = after.total() - afterFirst.total();
    state.counters["kept_anon_mb"] = after.anon - before.anon;
    state.counters["kept_file_mb"] = after.file - before.file;
}
// One run: the figure is the memory of one process over its plays.
BENCHMARK(BM_MemoryAfterPlayback)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
