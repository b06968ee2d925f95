#pragma once
// A frame's cost as a multiple of one memcpy of its pixels. Each frame is
// followed (outside the timed part) by a copy of the bytes it produced, and
// both are timed on the thread's own CPU clock, so that a shared machine's
// load (time spent descheduled) counts for neither; the medians of the run
// give the ratio.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zv::bench {

class FrameRatio {
public:
    // This thread's CPU time, in seconds.
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

    // One frame that took `seconds` and left `bytes` bytes at `pixels`.
    void add(double seconds, const void* pixels, std::size_t bytes) {
        if (copy_.size() < bytes) copy_.assign(bytes, 1);  // pages touched before any copy is timed
        double start = now();
        std::memcpy(copy_.data(), pixels, bytes);
        benchmark::ClobberMemory();
        double copied = now() - start;
        benchmark::DoNotOptimize(copy_.data());
        frames_.push_back(seconds);
        copies_.push_back(copied);
    }

    // The same for a frame (pixels, stride, height), with the benchmark's
    // timing paused meanwhile.
    template <class Frame>
    void add(benchmark::State& state, double seconds, const Frame& frame) {
        state.PauseTiming();
        add(seconds, frame.pixels, static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height));
        state.ResumeTiming();
    }

    // frame_ms, memcpy_ms (medians) and x_memcpy, their ratio, each name
    // after `prefix`.
    void report(benchmark::State& state, const std::string& prefix = {}) {
        if (frames_.empty()) return;
        double frame = median(frames_), copy = median(copies_);
        state.counters[prefix + "frame_ms"] = frame * 1e3;
        state.counters[prefix + "memcpy_ms"] = copy * 1e3;
        if (copy > 0) state.counters[prefix + "x_memcpy"] = frame / copy;
    }

    static double since(double start) { return now() - start; }

private:
    static double median(std::vector<double> v) {
        auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
    }

    std::vector<std::uint8_t> copy_;
    std::vector<double> frames_;
    std::vector<double> copies_;
};

}  // namespace zv::bench
