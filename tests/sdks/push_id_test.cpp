#include "platform/rtdb/push_id.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

using zv::rtdb::kPushIdAlphabet;
using zv::rtdb::PushIdGenerator;
using zv::rtdb::pushIdTime;

namespace {

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(PushId, BurstOfKeysIsUniqueAndInCreationOrder) {
    PushIdGenerator gen;
    const std::int64_t before = nowMs();
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) keys.push_back(gen.next());
    const std::int64_t after = nowMs();

    std::set<std::string> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& k = keys[i];
        ASSERT_EQ(k.size(), 20u) << k;
        EXPECT_EQ(k.find_first_not_of(kPushIdAlphabet), std::string::npos) << k;
        if (i > 0) {
            EXPECT_LT(keys[i - 1], k) << "at " << i;
        }
    }
    EXPECT_GE(pushIdTime(keys.front()), before);
    EXPECT_LE(pushIdTime(keys.back()), after + 1);  // +1: a run-over borrows the next millisecond
}

// A generator with a clock and a random source the test sets.
struct Scripted {
    std::int64_t now = 0;
    std::uint32_t random = 0;
    PushIdGenerator gen{[this] { return now; }, [this] { return random; }};
};

TEST(PushId, TimeIsEncodedMostSignificantFirst) {
    Scripted s;
    s.now = 1709647620000;  // 2024-03-05 14:07:00 UTC
    s.random = 0;
    const std::string key = s.gen.next();
    EXPECT_EQ(pushIdTime(key), 1709647620000);
    EXPECT_EQ(key.substr(8), "------------");
    std::string expected(8, '-');
    std::int64_t t = s.now;
    for (int i = 7; i >= 0; --i, t /= 64) expected[i] = kPushIdAlphabet[t % 64];
    EXPECT_EQ(key.substr(0, 8), expected);
    EXPECT_EQ(pushIdTime("short"), -1);
    EXPECT_EQ(pushIdTime("!!!!!!!!abc"), -1);
}

TEST(PushId, WithinOneMillisecondTheRandomPartCountsUp) {
    struct Case {
        const char* name;
        std::uint32_t random;  // every random character takes this index
        const char* firstTail;
        const char* secondTail;
    };
    const Case cases[] = {
        {"last character moves up", 5, "444444444444", "444444444445"},
        {"all at the top runs over", 63, "zzzzzzzzzzzz", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.now = 1000;
        s.random = c.random;
        const std::string a = s.gen.next();
        const std::string b = s.gen.next();
        EXPECT_EQ(a.substr(8), c.firstTail);
        EXPECT_LT(a, b);
        if (c.secondTail) {
            EXPECT_EQ(b.substr(0, 8), a.substr(0, 8));
            EXPECT_EQ(b.substr(8), c.secondTail);
        } else {
            // All twelve at the top: the next key takes the next millisecond.
            EXPECT_EQ(pushIdTime(b), 1001);
        }
    }

    // A carry: "...4z" becomes "...5-".
    Scripted s;
    s.now = 50;
    std::uint32_t seq[] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 63};
    int i = 0;
    PushIdGenerator gen([&] { return s.now; }, [&] { return seq[i++ % 12]; });
    EXPECT_EQ(gen.next().substr(8), "33333333333z");
    EXPECT_EQ(gen.next().substr(8), "33333333334-");
}

TEST(PushId, KeysKeepTheirOrderWhenTheClockStepsBack) {
    Scripted s;
    s.now = 5000;
    s.random = 20;
    const std::string a = s.gen.next();
    s.now = 4000;  // the wall clock was set back
    const std::string b = s.gen.next();
    s.now = 6000;
    const std::string c = s.gen.next();
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(pushIdTime(b), 5000);
    EXPECT_EQ(pushIdTime(c), 6000);
}

}  // namespace
