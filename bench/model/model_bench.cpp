// Reading the splash answer into records, next to a bare simdjson DOM parse
// of the same bytes, and grouping the catalogue into categories.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common/splash_answer_gen.h"
#include "bench/common/splash_decode.h"
#include "model/group_categories.h"
#include "model/records.h"

namespace {

const std::string& answerOf(std::size_t count) {
    static std::map<std::size_t, std::string> answers;
    auto it = answers.find(count);
    if (it == answers.end()) it = answers.emplace(count, make_splash_answer(count)).first;
    return it->second;
}

void rawDomParse(benchmark::State& state, std::size_t count) {
    const std::string& body = answerOf(count);
    simdjson::dom::parser parser;
    (void)parser.parse(body.data(), body.size());  // buffers sized before timing, as for the decode
    for (auto _ : state) {
        simdjson::dom::element root;
        if (auto error = parser.parse(body.data(), body.size()).get(root)) {
            state.SkipWithError(simdjson::error_message(error));
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void decodeRecords(benchmark::State& state, std::size_t count) {
    zv::bench::timeSplashDecode(state, answerOf(count));
    state.counters["series"] = static_cast<double>(count);
}

void groupCategories(benchmark::State& state, std::size_t count) {
    auto answer = decode_sp_rsp(answerOf(count));
    if (!answer.ok()) {
        state.SkipWithError(answer.error().message.c_str());
        return;
    }
    (void)group_categories(answer->serieses, answer->categories);  // memory touched once before timing
    for (auto _ : state) {
        auto grouped = group_categories(answer->serieses, answer->categories);
        benchmark::DoNotOptimize(grouped);
        state.PauseTiming();
        { auto gone = std::move(grouped); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// The console report, then for each size the raw parse time over the decode
// time (1.0: as fast as the bare parse; the goal is at least 0.5).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median)
                realTime_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* size : {"1k", "10k", "100k", "1M"}) {
            auto raw = realTime_.find(std::string("RawDomParse/") + size);
            auto decode = realTime_.find(std::string("DecodeSplash/") + size);
            if (raw == realTime_.end() || decode == realTime_.end()) continue;
            std::printf("decode/raw speed %-5s %.2f\n", size, raw->second / decode->second);
        }
    }

private:
    std::map<std::string, double> realTime_;
};

}  // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process: on a machine where touching fresh
    // pages is slow, returning it to the system between iterations would
    // make every iteration pay for page faults instead of for reading.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    const std::pair<const char*, std::size_t> sizes[] = {
        {"1k", 1000}, {"10k", 10000}, {"100k", 100000}, {"1M", 1000000}};
    for (auto [name, count] : sizes) {
        std::fprintf(stderr, "splash answer %s: %zu bytes\n", name, answerOf(count).size());
        benchmark::RegisterBenchmark((std::string("RawDomParse/") + name).c_str(), rawDomParse, count)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("DecodeSplash/") + name).c_str(), decodeRecords, count)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
    }
    for (auto [name, count] : {std::pair{"100k", std::size_t{100000}}, std::pair{"1M", std::size_t{1000000}}}) {
        benchmark::RegisterBenchmark((std::string("GroupCategories/") + name).c_str(), groupCategories, count)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
