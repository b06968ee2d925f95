#pragma once
// Splash answers shaped like the service's, of any size, for benchmarks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The poster address of the series at `index` (0-based) with this id text.
using PosterAddress = std::function<std::string(std::size_t index, const std::string& id)>;

// `seriesCount` series over about 50 categories; titles in Arabic (~40 bytes),
// some ids written 12.0, some null or absent, members the reader ignores.
// Posters are addresses on a remote host unless `poster` says otherwise.
// The same arguments give the same text.
std::string make_splash_answer(std::size_t seriesCount, std::uint32_t seed = 1,
                               const PosterAddress& poster = nullptr);
