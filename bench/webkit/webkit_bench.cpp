// One frame of the phone's window with the series page's trailer showing
// the service's trailer page, still (its video not started), against the
// same window without it. Run on a Release build.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

#include "config/config.h"
#include "platform/render/renderer.h"
#include "platform/runloop/runloop.h"
#include "platform/webkit/engine_host.h"
#include "platform/webkit/web_view.h"
#include "tools/service/service.h"

namespace {

using namespace zv;

struct Scene {
    std::unique_ptr<service::Server> server;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<web::WKWebView> web;
    render::Renderer renderer;

    explicit Scene(bool withTrailer) {
        MainQueue::main().bindToCurrentThread();
        MainQueue::main().useRealClock();
        window->setBackgroundColor(ui::Color::hex(0x0B1D1B));
        window->makeKeyAndVisible();
        if (!withTrailer) return;
        service::Options options;
        options.api_key = zv::config().api_key;
        options.media_dir = service::defaultMediaDir();
        server = std::make_unique<service::Server>(options);
        server->start();
        // Where the series page puts its trailer, at the window's scale.
        web = std::make_shared<web::WKWebView>(ui::Rect{16, 580, 358, 260});
        window->addSubview(web);
        web->load(web::URLRequest{server->baseUrl() + "/trailer/embed/clip42"});
        // Shown, then still: no new picture for a second.
        MainQueue::main().runUntil([&] { return web->hasPicture() && !web->title().empty(); }, 60);
        renderer.renderWindow(*window);
        for (int i = 0; i < 60; ++i) {
            const std::uint64_t before = web->pictureCount();
            MainQueue::main().runUntil([] { return false; }, 1.0);
            if (web->pictureCount() == before) break;
        }
    }
};

void frames(benchmark::State& state, bool withTrailer) {
    Scene scene(withTrailer);
    if (withTrailer && !scene.web->hasPicture()) {
        state.SkipWithError(("the trailer page did not show: " + web::EngineHost::shared().error()).c_str());
        return;
    }
    for (auto _ : state) {
        auto frame = scene.renderer.renderWindow(*scene.window);
        benchmark::DoNotOptimize(frame.pixels);
    }
}

void BM_WindowFrameWithStillTrailerPage(benchmark::State& state) { frames(state, true); }
void BM_WindowFrameWithoutTrailer(benchmark::State& state) { frames(state, false); }
BENCHMARK(BM_WindowFrameWithStillTrailerPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrameWithoutTrailer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
