#pragma once
// Splash answers shaped like the service's, of any size, for benchmarks.
#include <cstddef>
#include <cstdint>
#include <string>

// `seriesCount` series over about 50 categories; titles in Arabic (~40 bytes),
// some ids written 12.0, some null or absent, members the reader ignores.
// The same arguments give the same text.
std::string make_splash_answer(std::size_t seriesCount, std::uint32_t seed = 1);
