// The catalogue's figures, each as a ratio, in one run:
//  - reading the splash answer into records, next to a bare simdjson DOM
//    parse of the same bytes (raw time over decode time; goal >= 0.8);
//  - grouping the catalogue into categories, next to the least grouping
//    there is: each series' index appended to its category's list (group
//    time over that time; goal <= 1.5);
//  - the peak resident memory of a fresh process that reads the 1M answer,
//    decodes it, groups it and takes the home's list, over the answer's
//    size (goal <= 2).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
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

// Times `group(series, categories)` on the decoded answer; freeing what it
// made is not counted.
template <class Group>
void timeGrouping(benchmark::State& state, std::size_t count, Group group) {
    auto answer = decode_sp_rsp(answerOf(count));
    if (!answer.ok()) {
        state.SkipWithError(answer.error().message.c_str());
        return;
    }
    (void)group(answer->serieses, answer->categories);  // memory touched once before timing
    for (auto _ : state) {
        auto grouped = group(answer->serieses, answer->categories);
        benchmark::DoNotOptimize(grouped);
        state.PauseTiming();
        { auto gone = std::move(grouped); }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void groupCategories(benchmark::State& state, std::size_t count) { timeGrouping(state, count, group_categories); }

// The least grouping there is: one hash lookup per series and its index
// appended to that category's list.
void groupByIndex(benchmark::State& state, std::size_t count) {
    timeGrouping(state, count, [](const series_list& all, const std::vector<ctgry>& cats) {
        std::unordered_map<std::int64_t, std::size_t> bucketOfId;
        for (const auto& c : cats)
            if (c.id) bucketOfId.try_emplace(*c.id, bucketOfId.size());
        std::vector<std::vector<std::uint32_t>> lists(bucketOfId.size());
        for (std::size_t k = 0; k < all.size(); ++k) {
            auto it = bucketOfId.find(all[k].ctg);
            if (it != bucketOfId.end()) lists[it->second].push_back(static_cast<std::uint32_t>(k));
        }
        return lists;
    });
}

// Runs the peak tool on the answer written to a file; its figures become
// counters. One process per iteration.
void peakMemory(benchmark::State& state, std::size_t count) {
    char path[] = "/tmp/zv-catalogue-peak-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("cannot make a temporary file");
        return;
    }
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        out << answerOf(count);
    }
    double peak = 0, answer = 0;
    for (auto _ : state) {
        int pipefd[2];
        if (pipe(pipefd) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipefd[0]);
        char* args[] = {const_cast<char*>(ZV_CATALOGUE_PEAK_BINARY), path, nullptr};
        pid_t pid;
        const int spawned = posix_spawn(&pid, ZV_CATALOGUE_PEAK_BINARY, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipefd[1]);
        std::string text;
        char buf[256];
        for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        close(pipefd[0]);
        int status = 0;
        if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the peak tool failed");
            break;
        }
        long long p = 0;
        std::size_t a = 0, n = 0;
        if (std::sscanf(text.c_str(), "peak %lld answer %zu series %zu", &p, &a, &n) != 3 || n != count) {
            state.SkipWithError(("unexpected output of the peak tool: " + text).c_str());
            break;
        }
        peak = static_cast<double>(p);
        answer = static_cast<double>(a);
    }
    std::remove(path);
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["answer_MB"] = answer / 1e6;
    state.counters["peak/answer"] = answer > 0 ? peak / answer : 0;
}

// The console report, then each figure as the ratio it names.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                realTime_[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (auto it = run.counters.find("peak/answer"); it != run.counters.end())
                    peakRatio_[run.run_name.function_name] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* size : {"1k", "10k", "100k", "1M"}) {
            auto raw = realTime_.find(std::string("RawDomParse/") + size);
            auto decode = realTime_.find(std::string("DecodeSplash/") + size);
            if (raw == realTime_.end() || decode == realTime_.end()) continue;
            std::printf("decode speed / raw DOM speed %-5s %.2f (goal >= 0.8)\n", size, raw->second / decode->second);
        }
        for (const char* size : {"100k", "1M"}) {
            auto group = realTime_.find(std::string("GroupCategories/") + size);
            auto byIndex = realTime_.find(std::string("GroupByIndex/") + size);
            if (group == realTime_.end() || byIndex == realTime_.end()) continue;
            std::printf("grouping / grouping by index %-5s %.2f (goal <= 1.5)\n", size, group->second / byIndex->second);
        }
        for (const auto& [name, ratio] : peakRatio_)
            std::printf("peak resident / answer size %s %.2f (goal <= 2)\n", name.c_str(), ratio);
    }

private:
    std::map<std::string, double> realTime_;
    std::map<std::string, double> peakRatio_;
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
        benchmark::RegisterBenchmark((std::string("GroupByIndex/") + name).c_str(), groupByIndex, count)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("PeakMemory/1M", peakMemory, std::size_t{1000000})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
