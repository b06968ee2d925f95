#pragma once
// Times the decode of one splash answer per iteration; freeing the decoded
// catalogue is not counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

#include "model/records.h"

namespace zv::bench {

inline void timeSplashDecode(benchmark::State& state, const std::string& body) {
    (void)decode_sp_rsp(body);  // sizes this thread's parser before timing
    for (auto _ : state) {
        auto result = decode_sp_rsp(body);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        { auto gone = std::move(result); }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

}  // namespace zv::bench
