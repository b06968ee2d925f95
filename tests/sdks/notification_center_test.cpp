#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zv::Notification;
using zv::NotificationCenter;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;  // a private centre per test
    std::vector<std::string> seen;
    // Registers `who` and records "who:name" for each delivery.
    zv::ObservationToken watch(const void* observer, const std::string& who, const std::string& name,
                               const void* object = nullptr) {
        return center.addObserver(
            observer, name, [this, who](const Notification& n) { seen.push_back(who + ":" + n.name); }, object);
    }
    int a = 0, b = 0, senderOne = 0, senderTwo = 0;
};

TEST_F(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
    watch(&a, "anyN", "n");
    watch(&a, "oneN", "n", &senderOne);
    watch(&b, "all", "");
    watch(&b, "m", "m");

    struct Case {
        std::string name;
        const void* sender;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"n", &senderOne, {"anyN:n", "oneN:n", "all:n"}},
        {"n", &senderTwo, {"anyN:n", "all:n"}},
        {"n", nullptr, {"anyN:n", "all:n"}},
        {"m", &senderOne, {"all:m", "m:m"}},
        {"other", nullptr, {"all:other"}},
    };
    for (const auto& c : cases) {
        seen.clear();
        center.post(c.name, c.sender);
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST_F(NotificationCenterTest, PassesSenderAndUserInfo) {
    const void* sender = nullptr;
    int state = -1;
    center.addObserver(&a, "changed", [&](const Notification& n) {
        sender = n.object;
        state = std::any_cast<int>(n.userInfo.at("state"));
    });
    center.post("changed", &senderOne, {{"state", 3}});
    EXPECT_EQ(sender, &senderOne);
    EXPECT_EQ(state, 3);
}

TEST_F(NotificationCenterTest, RemovalsTakeOnlyWhatTheyName) {
    auto tokenA1 = watch(&a, "a1", "n");
    watch(&a, "a2", "m");
    watch(&b, "b1", "n");
    watch(&b, "b2", "m");
    watch(nullptr, "anon", "n");

    center.removeObserver(&b, "m");
    center.post("n");
    center.post("m");
    EXPECT_EQ(seen, (std::vector<std::string>{"a1:n", "b1:n", "anon:n", "a2:m"}));

    seen.clear();
    center.removeObservation(tokenA1);
    center.post("n");
    center.post("m");
    EXPECT_EQ(seen, (std::vector<std::string>{"b1:n", "anon:n", "a2:m"}));

    seen.clear();
    center.removeObserver(&a);
    center.removeObserver(&b);
    center.post("n");
    center.post("m");
    EXPECT_EQ(seen, (std::vector<std::string>{"anon:n"}));
    EXPECT_EQ(center.observationCount(), 1u);
}

TEST_F(NotificationCenterTest, ChangesDuringAPostApplyAsObserversExpect) {
    // The first observer removes itself and the third; the second registers a
    // new observer. The removed third is not called; the new one waits for
    // the next post.
    zv::ObservationToken first = 0, third = 0;
    first = center.addObserver(&a, "n", [&](const Notification&) {
        seen.push_back("first");
        center.removeObservation(first);
        center.removeObservation(third);
    });
    bool added = false;
    center.addObserver(&b, "n", [&](const Notification&) {
        seen.push_back("second");
        if (!added) watch(&b, "late", "n");
        added = true;
    });
    third = watch(&a, "third", "n");

    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    seen.clear();
    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"second", "late:n"}));
}

}  // namespace
