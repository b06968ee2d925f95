#include "model/group_categories.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

std::vector<ctgry> group_categories(const series_list& all, const std::vector<ctgry>& cats) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    if (all.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many series");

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

    // Ids close together (the usual case) are looked up in a table, others in
    // the map: one lookup per series either way.
    std::int64_t low = 0, high = -1;
    for (const auto& [id, bucket] : bucketOfId) {
        if (high < low) low = high = id;
        low = std::min(low, id);
        high = std::max(high, id);
    }
    std::vector<std::uint32_t> table;
    const bool useTable = high >= low && static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) <
                                             4 * static_cast<std::uint64_t>(bucketOfId.size()) + 64;
    constexpr std::uint32_t kNoBucket = std::numeric_limits<std::uint32_t>::max();
    if (useTable) {
        table.assign(static_cast<std::size_t>(high - low) + 1, kNoBucket);
        for (const auto& [id, bucket] : bucketOfId) table[static_cast<std::size_t>(id - low)] = static_cast<std::uint32_t>(bucket);
    }
    auto bucketOf = [&](std::int64_t ctg) -> std::uint32_t {
        if (useTable) {
            if (ctg < low || ctg > high) return kNoBucket;
            return table[static_cast<std::size_t>(ctg - low)];
        }
        auto it = bucketOfId.find(ctg);
        return it == bucketOfId.end() ? kNoBucket : static_cast<std::uint32_t>(it->second);
    };

    // The positions in the store of each bucket's series, the buckets one
    // after another, each in catalogue order (a counting sort). Every
    // category's list is a range of this one shared array.
    std::vector<std::uint32_t> bucketOfSeries(all.size());
    std::vector<std::size_t> start(bucketOfId.size() + 1, 0);
    for (std::size_t k = 0; k < all.size(); ++k) {
        const std::uint32_t b = bucketOf(all[k].ctg);
        bucketOfSeries[k] = b;
        if (b != kNoBucket) ++start[b + 1];
    }
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    auto members = std::make_shared<series_list::Rows>(start.back());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < all.size(); ++k) {
        if (bucketOfSeries[k] != kNoBucket) (*members)[next[bucketOfSeries[k]]++] = static_cast<std::uint32_t>(all.row(k));
    }
    std::shared_ptr<const series_list::Rows> rows = std::move(members);

    for (std::size_t i = 0; i < cats.size(); ++i) {
        series_list list;
        if (std::size_t b = bucketOfCategory[i]; b != kNone)
            list = series_list(all.storage(), rows, start[b], start[b + 1] - start[b]);
        out.push_back(ctgry{cats[i].id, cats[i].title, std::move(list)});
    }
    return out;
}
