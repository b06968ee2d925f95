// The application as a whole, against zorivel-service on 127.0.0.1 serving a
// generated catalogue:
//  - start-up: the real zorivel binary, from its start until the series home
//    is in the window and drawn, timed from outside, next to the bare
//    process start and a launch that quits at once, and paired with a
//    process that only fetches and decodes the same answer
//    (bench/startup-compare.sh runs that pair);
//  - next to it, the pieces of that start-up measured alone: the transfer of
//    the splash answer, its decode, the grouping into categories, and all of
//    the splash's work on the answer;
//  - the series home's own first frame, one frame of it at rest and one of
//    its grid while it scrolls, in process, with every poster already in
//    memory (the last two also against one memcpy of the frame's pixels).
//
// The sample posters come from scripts/make-media.sh (ninja media).
// ZV_APP_BENCH_ZORIVEL=PATH times another build of the program;
// ZV_APP_BENCH_FRAMES=DIR keeps the last frame of each screen benchmark.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/application_main.h"
#include "appstate/state.h"
#include "bench/common/frame_ratio.h"
#include "bench/common/splash_answer_gen.h"
#include "bench/common/splash_decode.h"
#include "config/config.h"
#include "model/group_categories.h"
#include "model/records.h"
#include "model/web_api.h"
#include "platform/cast/cast.h"
#include "platform/foundation/user_defaults.h"
#include "platform/images/image_loader.h"
#include "platform/render/renderer.h"
#include "platform/runloop/runloop.h"
#include "platform/uikit/storyboard.h"
#include "platform/uikit/uikit.h"
#include "series/one_view_controller.h"
#include "tools/service/service.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zv;

#ifndef ZV_BENCH_ZORIVEL_BINARY
#define ZV_BENCH_ZORIVEL_BINARY "zorivel"
#endif
#ifndef ZV_BENCH_SPLASH_FETCH_BINARY
#define ZV_BENCH_SPLASH_FETCH_BINARY "zv_splash_fetch"
#endif

// The service's sample media holds posters 301..336.
constexpr int kFirstPoster = 301;
constexpr int kPosterCount = 36;
// Threads of zorivel-service answering requests.
constexpr int kServiceWorkers = 32;

std::string posterPath(std::size_t index) {
    return "/images/poster-" + std::to_string(kFirstPoster + index % kPosterCount) + ".jpg";
}

// ZV_APP_BENCH_FRAMES=DIR keeps the last frame of each screen benchmark
// there, to see what was timed.
std::optional<fs::path> framesDir() {
    const char* dir = std::getenv("ZV_APP_BENCH_FRAMES");
    if (!dir || !*dir) return std::nullopt;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::path(dir);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

bool fetchSplash(const std::string& base, std::string& body, std::string& why);

// One service for the whole run, in a folder of its own; the splash answer
// it gives is chosen per benchmark.
class Bench {
public:
    static Bench& shared() {
        static Bench bench;
        instance_ = &bench;
        return bench;
    }

    service::Server& server() { return *server_; }
    const std::string& base() const { return base_; }
    const fs::path& dir() const { return dir_; }
    bool hasPosters() const {
        std::error_code ec;
        return fs::is_regular_file(service::defaultMediaDir() / "images" / "poster-301.jpg", ec);
    }

    // The answer of `count` series, posters on this service.
    const std::string& answer(std::size_t count) {
        auto it = answers_.find(count);
        if (it == answers_.end()) {
            const std::string base = base_;
            auto text = make_splash_answer(count, 1, [&base](std::size_t index, const std::string&) {
                return base + posterPath(index);
            });
            it = answers_.emplace(count, std::move(text)).first;
        }
        return it->second;
    }

    // From now on the splash gives the answer of `count` series.
    void serve(std::size_t count) {
        service::Fault fault;
        fault.body = answer(count);
        fault.content_type = "application/json";
        server_->setFault("/ios/splash", fault);
    }

    // The service's workers each touch fresh memory the first time they send
    // a big answer: that is the stand-in's cost, not the program's, so every
    // worker sends the current answer once before anything is timed.
    // Empty when done; why not otherwise.
    std::string warmUp() {
        std::string body, why;
        for (int i = 0; i < 2 * kServiceWorkers; ++i)
            if (!fetchSplash(base_, body, why)) return why;
        return {};
    }

    // Stops the service and removes the folder (the process ends by _Exit).
    static void finish() {
        if (!instance_) return;
        instance_->server_->stop();
        std::error_code ec;
        fs::remove_all(instance_->dir_, ec);
    }

private:
    Bench() {
        std::string pattern = (fs::temp_directory_path() / "zv-app-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        // The image loader's disk cache, here rather than in the user's.
        setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        service::Options options;
        options.api_key = Config::builtin().api_key;
        options.back = true;  // the series front end
        server_ = std::make_unique<service::Server>(options);
        server_->start();
        base_ = server_->baseUrl();
    }

    fs::path dir_;
    std::unique_ptr<service::Server> server_;
    std::string base_;
    std::map<std::size_t, std::string> answers_;
    static inline Bench* instance_ = nullptr;
};

// ---------------------------------------------------------------------------
// Start-up of the real program.

struct ChildRun {
    int status = -1;     // exit status; -1 when it did not exit normally
    double seconds = 0;  // from just before the spawn to its exit
    double cpuSeconds = 0;  // user and system time of all its threads
    long pageFaults = 0;    // minor faults: fresh pages touched, mostly
    std::string log;     // what it printed
};

ChildRun runProcess(const std::string& binary, const std::vector<std::string>& args, const fs::path& logFile,
                    const fs::path& cacheHome) {
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The caller's environment, with the image cache in the run's own folder.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("XDG_CACHE_HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("XDG_CACHE_HOME=" + cacheHome.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        run.log = std::string("cannot start ") + argv[0] + ": " + std::strerror(error);
        return run;
    }
    int wstatus = 0;
    rusage usage{};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = secondsSince(start);
    auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    run.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    run.pageFaults = usage.ru_minflt;
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.log = readText(logFile);
    return run;
}

ChildRun runZorivel(const std::vector<std::string>& args, const fs::path& logFile, const fs::path& cacheHome) {
    // Another build of the program can be timed with the same benchmark.
    const char* binary = std::getenv("ZV_APP_BENCH_ZORIVEL");
    return runProcess(binary && *binary ? binary : ZV_BENCH_ZORIVEL_BINARY, args, logFile, cacheHome);
}

// Headless launches of the program with a script, each with a fresh data
// folder (a first launch: nothing remembered, no images on disk).
struct Launcher {
    fs::path dir, config, frame, script;
    int run = 0;

    Launcher(Bench& bench, const std::string& name, const std::string& scriptBody) {
        dir = bench.dir() / name;
        fs::create_directories(dir);
        config = dir / "config.toml";
        writeText(config, "default_base_url = \"" + bench.base() + "\"\n" +
                              "database_url = \"" + bench.base() + "/rtdb\"\n" +
                              "keychain_service = \"zorivel-bench-" + std::to_string(::getpid()) + "\"\n");
        frame = dir / "first-frame.png";
        script = dir / "script.zvs";
        std::string text = scriptBody;
        for (std::size_t at; (at = text.find("{frame}")) != std::string::npos;) text.replace(at, 7, frame.string());
        writeText(script, text);
    }

    ChildRun launch() {
        const fs::path data = dir / ("data-" + std::to_string(run++));
        std::error_code ec;
        fs::remove(frame, ec);
        ChildRun child = runZorivel({"--headless", "--config", config.string(), "--data-dir", data.string(),
                                     "--script", script.string()},
                                    dir / "log.txt", data / "cache");
        fs::remove_all(data, ec);
        return child;
    }
};

// Launches until `script` quits. count 0: no catalogue is needed.
void startup(benchmark::State& state, std::size_t count, const std::string& scriptBody, bool expectFrame,
             const std::string& variant = "") {
    Bench& bench = Bench::shared();
    bench.serve(count ? count : 1000);
    Launcher launcher(bench, "startup-" + std::to_string(count) + variant, scriptBody);
    const fs::path& frame = launcher.frame;

    std::vector<double> times;
    double cpu = 0;
    double faults = 0;
    bool framesWritten = true;
    if (auto why = bench.warmUp(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto launch = [&] { return launcher.launch(); };
    // The program's files into the page cache before the first timed launch.
    if (ChildRun first = launch(); first.status != 0) {
        state.SkipWithError(("zorivel failed (status " + std::to_string(first.status) + "): " + first.log).c_str());
        return;
    }
    for (auto _ : state) {
        ChildRun child = launch();
        if (child.status != 0) {
            state.SkipWithError(("zorivel failed (status " + std::to_string(child.status) + "): " + child.log).c_str());
            break;
        }
        state.SetIterationTime(child.seconds);
        times.push_back(child.seconds);
        cpu += child.cpuSeconds;
        faults += static_cast<double>(child.pageFaults);
        std::error_code ec;
        if (expectFrame && !fs::is_regular_file(frame, ec)) framesWritten = false;
    }
    if (auto keep = framesDir(); keep && expectFrame) {
        std::error_code ec;
        fs::copy_file(frame, *keep / ("startup-" + std::to_string(count) + variant + ".png"),
                      fs::copy_options::overwrite_existing, ec);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        state.counters["min_ms"] = times.front() * 1e3;
        state.counters["max_ms"] = times.back() * 1e3;
        // Less sensitive than wall time to other work on the machine.
        state.counters["cpu_ms"] = cpu / static_cast<double>(times.size()) * 1e3;
        // Each fresh page costs a fault on first touch; on some virtual
        // machines that is most of a large catalogue's start-up.
        state.counters["page_faults"] = faults / static_cast<double>(times.size());
    }
    if (expectFrame) state.counters["frame_png"] = framesWritten ? 1 : 0;
    state.counters["series"] = static_cast<double>(count);
}

// Until the series home is in the window (the splash answer read, the tabs
// presented) and, with the second argument 1, its first frame drawn and
// written as PNG. That frame is the first of the modal slide: the home is
// in the window but still below the screen's edge.
void BM_StartupToSeriesHome(benchmark::State& state) {
    const bool frame = state.range(1) != 0;
    startup(state, static_cast<std::size_t>(state.range(0)),
            frame ? "wait-for @OneViewController 60\nscreenshot {frame}\nquit\n" : "wait-for @OneViewController 60\nquit\n",
            frame, frame ? "" : "-noframe");
}
BENCHMARK(BM_StartupToSeriesHome)
    ->ArgNames({"series", "frame"})
    ->Args({1000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

// The same launch, the frame drawn once the modal slide that brings the tabs
// in (0.35 s) is over: the first frame with the whole series home in view.
// The fixed slide time is part of this number.
void BM_StartupToSeriesHomeShown(benchmark::State& state) {
    startup(state, static_cast<std::size_t>(state.range(0)),
            "wait-for @OneViewController 60\nwait 0.4\nscreenshot {frame}\nquit\n", true, "-shown");
}
BENCHMARK(BM_StartupToSeriesHomeShown)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The program up to its script and out again, the catalogue not awaited:
// what every launch costs before the splash answer matters.
void BM_StartupToScript(benchmark::State& state) { startup(state, 0, "quit\n", false); }
BENCHMARK(BM_StartupToScript)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Loading the program and its libraries, and leaving at once.
void BM_ProcessStart(benchmark::State& state) {
    Bench& bench = Bench::shared();
    const fs::path dir = bench.dir() / "process-start";
    fs::create_directories(dir);
    (void)runZorivel({"--version"}, dir / "log.txt", dir / "cache");  // into the page cache
    double cpu = 0;
    for (auto _ : state) {
        ChildRun child = runZorivel({"--version"}, dir / "log.txt", dir / "cache");
        if (child.status != 0) {
            state.SkipWithError(("zorivel --version failed: " + child.log).c_str());
            break;
        }
        state.SetIterationTime(child.seconds);
        cpu += child.cpuSeconds;
    }
    if (state.iterations() > 0) state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_ProcessStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The start-up against the cost of its answer, both whole processes: the
// program from its start to the series home's first frame, and a process
// that only fetches and decodes the same answer with the program's own
// client. Runs alternate (program first, then the other first), so both
// see the same machine; `ratio` is the median of the pairs' ratios,
// `ratio_min` and `ratio_max` their spread. The iteration time is the
// program's.
void BM_StartupPaired(benchmark::State& state) {
    Bench& bench = Bench::shared();
    const auto count = static_cast<std::size_t>(state.range(0));
    bench.serve(count);
    Launcher launcher(bench, "paired-" + std::to_string(count), "wait-for @OneViewController 120\nscreenshot {frame}\nquit\n");
    const fs::path fetchLog = launcher.dir / "fetch-log.txt";
    auto fetch = [&] {
        return runProcess(ZV_BENCH_SPLASH_FETCH_BINARY, {bench.base(), std::to_string(count)}, fetchLog,
                          launcher.dir / "cache");
    };
    if (auto why = bench.warmUp(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto failed = [&](const char* what, const ChildRun& child) {
        state.SkipWithError((std::string(what) + " failed (status " + std::to_string(child.status) + "): " + child.log).c_str());
    };
    // Both into the page cache before anything is timed.
    if (ChildRun c = launcher.launch(); c.status != 0) return failed("zorivel", c);
    if (ChildRun c = fetch(); c.status != 0) return failed("zv_splash_fetch", c);

    std::vector<double> app, only, ratios;
    bool programFirst = true;
    for (auto _ : state) {
        ChildRun a, f;
        if (programFirst) {
            a = launcher.launch();
            f = fetch();
        } else {
            f = fetch();
            a = launcher.launch();
        }
        programFirst = !programFirst;
        if (a.status != 0) return failed("zorivel", a);
        if (f.status != 0) return failed("zv_splash_fetch", f);
        std::error_code ec;
        if (!fs::is_regular_file(launcher.frame, ec)) {
            state.SkipWithError("zorivel drew no first frame");
            return;
        }
        state.SetIterationTime(a.seconds);
        app.push_back(a.seconds);
        only.push_back(f.seconds);
        ratios.push_back(a.seconds / f.seconds);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    if (ratios.empty()) return;
    state.counters["app_ms"] = median(app) * 1e3;
    state.counters["fetch_decode_ms"] = median(only) * 1e3;
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["series"] = static_cast<double>(count);
}
// ZV_APP_BENCH_PAIRS=N: that many pairs (10 by default).
int pairs() {
    const char* n = std::getenv("ZV_APP_BENCH_PAIRS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 10;
}
BENCHMARK(BM_StartupPaired)
    ->ArgName("series")
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(pairs());

// ---------------------------------------------------------------------------
// The pieces of the start-up, in process.

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// POST /ios/splash on a new connection, as the splash screen asks, until the
// whole answer is in; false when it fails (`why` says why).
bool fetchSplash(const std::string& base, std::string& body, std::string& why) {
    const std::string url = base + "/ios/splash";
    const std::string key = "api-key: " + Config::builtin().api_key;
    body.clear();
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, key.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "version=4");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK && status == 200) return true;
    why = "splash transfer failed: " + std::string(curl_easy_strerror(result)) + ", status " + std::to_string(status);
    return false;
}

void BM_SplashTransfer(benchmark::State& state) {
    Bench& bench = Bench::shared();
    const auto count = static_cast<std::size_t>(state.range(0));
    bench.serve(count);
    if (auto why = bench.warmUp(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::string body, why;
    body.reserve(bench.answer(count).size() + 4096);
    for (auto _ : state) {
        if (!fetchSplash(bench.base(), body, why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        if (body.size() != bench.answer(count).size()) {
            state.SkipWithError("the answer came back cut or changed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench.answer(count).size()));
}
BENCHMARK(BM_SplashTransfer)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's own path for the same request: its HTTP client and web-API
// reader (transfer, then decode on the main queue), as the splash screen asks.
void BM_WebApiSplash(benchmark::State& state) {
    Bench& bench = Bench::shared();
    const auto count = static_cast<std::size_t>(state.range(0));
    bench.serve(count);
    auto& queue = MainQueue::main();
    queue.bindToCurrentThread();
    queue.useRealClock();
    queue.reset();
    if (auto why = bench.warmUp(); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string base = bench.base();
    WebApiClient api([base] { return base; }, Config::builtin().api_key);
    for (auto _ : state) {
        std::optional<ServiceResult<sp_rsp>> result;
        api.splash(sp_rq{"4"}, [&](ServiceResult<sp_rsp> r) { result = std::move(r); });
        queue.runUntil([&] { return result.has_value(); }, 60);
        const sp_rsp* answer = result ? std::get_if<sp_rsp>(&*result) : nullptr;
        if (!answer || answer->serieses.size() != count) {
            state.SkipWithError(!result ? "no answer in 60 s"
                                : answer ? "wrong number of series"
                                         : std::get<ServiceFailure>(*result).description.c_str());
            break;
        }
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
    }
    queue.reset();
}
BENCHMARK(BM_WebApiSplash)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model's decode of the same answer alone.
void BM_DecodeSplash(benchmark::State& state) {
    zv::bench::timeSplashDecode(state, Bench::shared().answer(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_DecodeSplash)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GroupCategories(benchmark::State& state) {
    auto answer = decode_sp_rsp(Bench::shared().answer(static_cast<std::size_t>(state.range(0))));
    if (!answer.ok()) {
        state.SkipWithError(answer.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto grouped = group_categories(answer->serieses, answer->categories);
        benchmark::DoNotOptimize(grouped);
        state.PauseTiming();
        { auto gone = std::move(grouped); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GroupCategories)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Everything the splash and the series home do with the answer before the
// first frame: decode, keep the series and the grouped categories in the
// app-wide state, and the home's own copy of the all-series list.
void BM_SplashAnswerToState(benchmark::State& state) {
    const std::string& body = Bench::shared().answer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto answer = decode_sp_rsp(body);
        if (!answer.ok()) {
            state.SkipWithError(answer.error().message.c_str());
            break;
        }
        app::server_ctrl() = answer->back_ctrl;
        app::all_series() = answer->serieses;
        app::all_categories() = group_categories(app::all_series(), answer->categories);
        series_list showing = *app::all_categories()[0].serieses;
        benchmark::DoNotOptimize(showing);
        state.PauseTiming();
        { auto gone = std::move(answer); }
        { auto gone = std::move(showing); }
        app::resetStateForTesting();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SplashAnswerToState)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------
// One frame of the series home grid while it scrolls.

// The state the splash leaves for `count` series, and every poster in the
// image loader's memory (as after a first scroll). Throws when it cannot.
void prepareSeriesHomeState(std::size_t count) {
    Bench& bench = Bench::shared();
    auto& queue = MainQueue::main();
    queue.bindToCurrentThread();
    queue.useVirtualClock();
    queue.reset();
    ui::Application::shared().reset();
    ui::Device::current().reset();
    cast::CastContext::resetForTesting();
    app::resetStateForTesting();
    UserDefaults::standard().open((bench.dir() / "home-defaults.json").string());
    cast::CastContext::setSharedInstance(
        cast::CastOptions(cast::DiscoveryCriteria(cast::kDefaultMediaReceiverApplicationID)));

    auto answer = decode_sp_rsp(bench.answer(count));
    if (!answer.ok()) throw std::runtime_error(answer.error().message);
    app::server_ctrl() = answer->back_ctrl;
    app::all_series() = answer->serieses;
    app::all_categories() = group_categories(app::all_series(), answer->categories);

    if (!bench.hasPosters()) throw std::runtime_error("no sample posters: run scripts/make-media.sh (or ninja media)");
    std::size_t loaded = 0, failed = 0;
    for (std::size_t i = 0; i < kPosterCount; ++i)
        images::ImageLoader::shared().load(bench.base() + posterPath(i), [&](const images::ImageResult& r) {
            ++(std::holds_alternative<images::ImagePtr>(r) ? loaded : failed);
        });
    queue.runUntil([&] { return loaded + failed == kPosterCount; }, 60);
    if (loaded != kPosterCount) throw std::runtime_error("posters not loaded: " + std::to_string(failed) + " failed");
}

// The series home as the tab bar shows it (in a navigation controller with
// its bar hidden) in a 390 x 844 window, laid out and drawn once.
class SeriesHome {
public:
    explicit SeriesHome(render::Renderer& renderer) : renderer(renderer) {
        auto& queue = MainQueue::main();
        app::registerApplicationClasses();
        home = ui::Storyboard::main().instantiateAs<app::OneViewController>("seriesHome");
        if (!home) throw std::runtime_error("no seriesHome scene");
        nav = std::make_shared<ui::NavigationController>(home);
        nav->setNavigationBarHidden(true);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        queue.runUntilIdle();
        grid = home->secondCV();
        if (!grid) throw std::runtime_error("no grid");
        renderer.renderWindow(*window, queue.now());
    }
    ~SeriesHome() {
        window.reset();
        nav.reset();
        home.reset();
        MainQueue::main().runUntilIdle();
    }

    render::Renderer& renderer;
    std::shared_ptr<app::OneViewController> home;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::CollectionView> grid;
};

void endSeriesHome() {
    MainQueue::main().reset();
    ui::Application::shared().reset();
    cast::CastContext::resetForTesting();
    app::resetStateForTesting();
}

// From the controller made out of the storyboard to its first frame drawn,
// the state already filled: the series home's share of the start-up.
void BM_SeriesHomeFirstFrame(benchmark::State& state) {
    try {
        prepareSeriesHomeState(static_cast<std::size_t>(state.range(0)));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    render::Renderer renderer;  // before any layout: exact text sizes
    { SeriesHome warm(renderer); }  // fonts loaded once, as the program's splash screen does
    for (auto _ : state) {
        auto screen = std::make_unique<SeriesHome>(renderer);
        benchmark::DoNotOptimize(screen->grid);
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    endSeriesHome();
}
BENCHMARK(BM_SeriesHomeFirstFrame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// prepareSeriesHomeState for the benchmark's first argument; false (the
// benchmark skipped with the reason) when it cannot.
bool prepareSeriesHome(benchmark::State& state) {
    try {
        prepareSeriesHomeState(static_cast<std::size_t>(state.range(0)));
        return true;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return false;
    }
}

// One full frame of the series home at rest (390 x 844 points at scale 2),
// its posters on screen, against one memcpy of the frame's pixels.
void BM_SeriesHomeFrame(benchmark::State& state) {
    if (!prepareSeriesHome(state)) return;
    render::Renderer renderer;
    auto screen = std::make_unique<SeriesHome>(renderer);
    auto& queue = MainQueue::main();
    queue.runUntilIdle();  // the posters into their cells
    bench::FrameRatio ratio;
    for (auto _ : state) {
        auto start = bench::FrameRatio::now();
        auto frame = renderer.renderWindow(*screen->window, queue.now());
        ratio.add(state, bench::FrameRatio::since(start), frame);
    }
    ratio.report(state);
    if (auto keep = framesDir())
        renderer.writePng(*screen->window, (*keep / ("home-" + std::to_string(state.range(0)) + ".png")).string(),
                          queue.now());
    screen.reset();
    endSeriesHome();
}
BENCHMARK(BM_SeriesHomeFrame)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeriesHomeFrameScrolling(benchmark::State& state) {
    if (!prepareSeriesHome(state)) return;
    render::Renderer renderer;
    auto screen = std::make_unique<SeriesHome>(renderer);
    auto& queue = MainQueue::main();
    auto& grid = *screen->grid;
    const double step = static_cast<double>(state.range(1));
    // Far enough to pass many rows of new posters, then back to the top.
    const double end = std::min(20000.0, grid.contentSize().height - grid.bounds().height());
    // Held weakly, so a cell made anew can never pass for one seen before.
    std::set<std::weak_ptr<ui::CollectionViewCell>, std::owner_less<>> cells;
    std::size_t mostVisible = 0;
    // One frame at `offset`, a 60 Hz frame after the last one (so that the
    // posters' fades end as they do on a phone), with the loader's
    // completions for its cells; the frame and its CPU time.
    auto frameAt = [&](double offset) {
        auto start = bench::FrameRatio::now();
        queue.advance(1.0 / 60);
        grid.setContentOffset({0, offset});
        auto frame = screen->renderer.renderWindow(*screen->window, queue.now());
        queue.runUntilIdle();
        return std::pair{std::move(frame), bench::FrameRatio::since(start)};
    };
    // The first pass fetches, decodes and fades in every poster: reported
    // on its own, not mixed into the scrolling frame.
    bench::FrameRatio firstPass;
    for (double offset = step; offset <= end; offset += step) {
        auto [frame, took] = frameAt(offset);
        firstPass.add(took, frame.pixels, static_cast<std::size_t>(frame.stride) * frame.height);
    }
    queue.runUntil([] { return images::ImageLoader::shared().pendingCount() == 0; }, 60);
    bench::FrameRatio ratio;
    double offset = 0;
    for (auto _ : state) {
        offset += step;
        if (offset > end) offset = 0;
        auto [frame, took] = frameAt(offset);
        state.PauseTiming();
        ratio.add(took, frame.pixels, static_cast<std::size_t>(frame.stride) * frame.height);
        auto visible = grid.visibleCells();
        mostVisible = std::max(mostVisible, visible.size());
        for (const auto& cell : visible) cells.insert(cell);
        state.ResumeTiming();
    }
    if (auto keep = framesDir())
        screen->renderer.writePng(*screen->window, (*keep / ("grid-" + std::to_string(state.range(0)) + ".png")).string(),
                                  queue.now());
    ratio.report(state);
    firstPass.report(state, "first_pass_");
    const auto stats = screen->renderer.imageCacheStats();
    state.counters["cells_made"] = static_cast<double>(cells.size());
    state.counters["cells_visible"] = static_cast<double>(mostVisible);
    state.counters["scaled_images"] = static_cast<double>(stats.misses);
    state.counters["travel_pt"] = end;
    screen.reset();
    endSeriesHome();
}
BENCHMARK(BM_SeriesHomeFrameScrolling)
    ->ArgNames({"series", "step_pt"})
    ->Args({100000, 23})
    ->Args({1000, 23})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Keep freed memory in the process, so that a decode does not pay for
    // fresh pages the previous iteration gave back.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Bench::finish();
    // The image loader's and the network's worker threads live until the
    // process ends, as in the program itself.
    std::fflush(nullptr);
    std::_Exit(0);
}
