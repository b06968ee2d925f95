#include "model/group_categories.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

std::vector<ctgry> group_categories(const std::vector<lt_ser>& all, const std::vector<ctgry>& cats) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::vector<ctgry> out;
    out.reserve(cats.size() + 1);
    out.push_back(ctgry{0, kAllCategoryTitle, all});

    // One bucket per distinct category id: two categories with the same id
    // share it and so receive the same series.
    std::unordered_map<std::int64_t, std::size_t> bucketOfId;
    bucketOfId.reserve(cats.size());
    std::vector<std::size_t> bucketOfCategory(cats.size(), kNone);
    for (std::size_t i = 0; i < cats.size(); ++i) {
        if (cats[i].id)
            bucketOfCategory[i] = bucketOfId.try_emplace(*cats[i].id, bucketOfId.size()).first->second;
    }

    // Series indices grouped by bucket, each group in catalogue order
    // (a counting sort: one hash lookup per series).
    std::vector<std::size_t> bucketOfSeries(all.size(), kNone);
    std::vector<std::size_t> start(bucketOfId.size() + 1, 0);
    for (std::size_t k = 0; k < all.size(); ++k) {
        auto it = bucketOfId.find(all[k].ctg);
        if (it == bucketOfId.end()) continue;
        bucketOfSeries[k] = it->second;
        ++start[it->second + 1];
    }
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<std::size_t> members(start.back());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (bucketOfSeries[k] != kNone) members[next[bucketOfSeries[k]]++] = k;
    }

    for (std::size_t i = 0; i < cats.size(); ++i) {
        std::vector<lt_ser> list;
        if (std::size_t b = bucketOfCategory[i]; b != kNone) {
            list.reserve(start[b + 1] - start[b]);
            for (std::size_t m = start[b]; m < start[b + 1]; ++m) list.push_back(all[members[m]]);
        }
        out.push_back(ctgry{cats[i].id, cats[i].title, std::move(list)});
    }
    return out;
}
