#include "platform/rtdb/push_id.h"

#include <chrono>
#include <random>

namespace zv::rtdb {

PushIdGenerator::PushIdGenerator()
    : PushIdGenerator(
          [] {
              using namespace std::chrono;
              return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
          },
          [] {
              static std::random_device device;
              return static_cast<std::uint32_t>(device());
          }) {}

PushIdGenerator::PushIdGenerator(std::function<std::int64_t()> nowMs, std::function<std::uint32_t()> random)
    : nowMs_(std::move(nowMs)), random_(std::move(random)) {}

void PushIdGenerator::freshRandom() {
    for (int& c : randomPart_) c = static_cast<int>(random_() & 63u);
}

std::string PushIdGenerator::next() {
    std::int64_t now = nowMs_();
    if (now > lastTime_) {
        lastTime_ = now;
        freshRandom();
    } else {
        // Same millisecond (or the clock stepped back): count up from the
        // last key so that keys keep sorting in creation order.
        int i = 11;
        while (i >= 0 && randomPart_[i] == 63) randomPart_[i--] = 0;
        if (i >= 0) {
            ++randomPart_[i];
        } else {
            ++lastTime_;  // the random part ran over: borrow the next millisecond
            freshRandom();
        }
    }
    std::string key(20, '-');
    std::int64_t t = lastTime_;
    for (int i = 7; i >= 0; --i) {
        key[i] = kPushIdAlphabet[static_cast<std::size_t>(t % 64)];
        t /= 64;
    }
    for (int i = 0; i < 12; ++i) key[8 + i] = kPushIdAlphabet[static_cast<std::size_t>(randomPart_[i])];
    return key;
}

std::int64_t pushIdTime(std::string_view key) {
    if (key.size() < 8) return -1;
    std::int64_t t = 0;
    for (int i = 0; i < 8; ++i) {
        auto pos = kPushIdAlphabet.find(key[i]);
        if (pos == std::string_view::npos) return -1;
        t = t * 64 + static_cast<std::int64_t>(pos);
    }
    return t;
}

}  // namespace zv::rtdb
