#pragma once
// Keys made on the device for new children: 20 characters of kPushIdAlphabet,
// 8 for the time in milliseconds (most significant first) and 12 random.
// Within one millisecond the random part is incremented, so keys made by one
// generator sort in creation order.
//
// Threads: a generator belongs to one thread at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zv::rtdb {

inline constexpr std::string_view kPushIdAlphabet =
    "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

class PushIdGenerator {
public:
    // Wall-clock milliseconds and the kernel's random generator.
    PushIdGenerator();
    // `nowMs` gives milliseconds since 1970; `random` any value, of which the
    // low 6 bits are used.
    PushIdGenerator(std::function<std::int64_t()> nowMs, std::function<std::uint32_t()> random);

    std::string next();

private:
    void freshRandom();

    std::function<std::int64_t()> nowMs_;
    std::function<std::uint32_t()> random_;
    std::int64_t lastTime_ = -1;
    std::array<int, 12> randomPart_{};
};

// The milliseconds of a key's first 8 characters; -1 when they are not of the alphabet.
std::int64_t pushIdTime(std::string_view key);

}  // namespace zv::rtdb
