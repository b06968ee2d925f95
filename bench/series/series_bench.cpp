// The search screen's filter for one keystroke over a large catalogue, next
// to a plain byte search (memmem) of the same query over each title.
// Goal: the filter takes at most half the plain search's time at 100k.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "series/title_search.h"

namespace {

// Titles of two to four Arabic words, some with a hamza on the alef, about
// 40 bytes each, as the catalogue holds them.
const std::vector<std::string>& titles(std::size_t count) {
    static std::vector<std::string> cached;
    if (cached.size() == count) return cached;
    static const char* words[] = {"باب", "الحارة", "ليالي", "قلعة", "الرمال", "بحر", "الذكريات", "مطعم",
                                  "الحاج", "فريد", "أسرار", "المدينة", "أيام", "زمان", "حكايات", "صغيرة",
                                  "الواحة", "الديوان", "نبض", "الشارع", "رحلة", "الأمل", "بيت", "العائلة"};
    std::mt19937 random(12);
    std::uniform_int_distribution<int> word(0, std::size(words) - 1);
    std::uniform_int_distribution<int> length(2, 4);
    cached.clear();
    cached.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string title;
        for (int w = length(random); w > 0; --w) {
            if (!title.empty()) title += ' ';
            title += words[word(random)];
        }
        title += ' ' + std::to_string(i % 97);
        cached.push_back(std::move(title));
    }
    return cached;
}

// What a user has typed after a few keystrokes.
const std::string kQuery = "الذكر";

void BM_SearchFilter(benchmark::State& state) {
    const auto& all = titles(static_cast<std::size_t>(state.range(0)));
    const auto index = zv::app::TitleIndex::build(all.size(), [&](std::size_t i) { return std::string_view(all[i]); });
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = index.find(kQuery);
        found = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["results"] = static_cast<double>(found);
}

void BM_PlainMemmemPerTitle(benchmark::State& state) {
    const auto& all = titles(static_cast<std::size_t>(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (::memmem(all[i].data(), all[i].size(), kQuery.data(), kQuery.size())) rows.push_back(i);
        found = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["results"] = static_cast<double>(found);
}

// Preparing the catalogue, once per load.
void BM_SearchPrepare(benchmark::State& state) {
    const auto& all = titles(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto index = zv::app::TitleIndex::build(all.size(), [&](std::size_t i) { return std::string_view(all[i]); });
        benchmark::DoNotOptimize(index.size());
    }
}

}  // namespace

BENCHMARK(BM_SearchFilter)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMemmemPerTitle)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPrepare)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
