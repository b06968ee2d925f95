#include "platform/permissions/permissions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::TempDir;
using zv::testing_support::writeFile;

namespace {

class PermissionsTest : public zv::testing_support::MainQueueTest {
protected:
    TempDir dir;
    std::optional<AuthorizationStatus> ask(PermissionStore& store, PermissionKind kind, unsigned options = 0) {
        std::optional<AuthorizationStatus> got;
        store.request(kind, options, [&](AuthorizationStatus s) { got = s; });
        q.runUntilIdle();
        return got;
    }
};

TEST_F(PermissionsTest, FirstAnswerIsKeptAndOutlivesTheProcess) {
    struct Case {
        PermissionKind kind;
        PromptPolicy first;
        AuthorizationStatus expected;
        const char* stored;
    };
    const Case cases[] = {
        {PermissionKind::notifications, PromptPolicy::grant, AuthorizationStatus::authorized, "authorized"},
        {PermissionKind::notifications, PromptPolicy::deny, AuthorizationStatus::denied, "denied"},
        {PermissionKind::tracking, PromptPolicy::grant, AuthorizationStatus::authorized, "authorized"},
        {PermissionKind::tracking, PromptPolicy::deny, AuthorizationStatus::denied, "denied"},
    };
    for (const auto& c : cases) {
        TempDir d;
        SCOPED_TRACE(std::string(toString(c.kind)) + " " + c.stored);
        {
            PermissionStore store(d.str());
            store.setPolicy(c.first);
            EXPECT_EQ(ask(store, c.kind, 7), c.expected);
            // The opposite policy no longer matters: the answer is known.
            store.setPolicy(c.first == PromptPolicy::grant ? PromptPolicy::deny : PromptPolicy::grant);
            EXPECT_EQ(ask(store, c.kind, 7), c.expected);
            ASSERT_EQ(store.requests().size(), 2u);
            EXPECT_TRUE(store.requests()[0].prompted);
            EXPECT_FALSE(store.requests()[1].prompted);
        }
        auto file = nlohmann::json::parse(readFile(d.path / "permissions.json"));
        EXPECT_EQ(file.at(toString(c.kind)), c.stored);
        EXPECT_EQ(file.size(), 1u);  // the other kind is still undetermined

        PermissionStore again(d.str());
        again.setPolicy(c.first == PromptPolicy::grant ? PromptPolicy::deny : PromptPolicy::grant);
        EXPECT_EQ(again.status(c.kind), c.expected);
        EXPECT_EQ(ask(again, c.kind), c.expected);
        EXPECT_FALSE(again.requests().at(0).prompted);
    }
}

TEST_F(PermissionsTest, OpenPromptAnswersEveryRequestMadeWhileItShows) {
    PermissionStore store(dir.str());
    int prompts = 0;
    std::function<void(bool)> answer;
    store.setPromptHandler([&](PermissionKind kind, unsigned options, std::function<void(bool)> a) {
        ++prompts;
        EXPECT_EQ(kind, PermissionKind::notifications);
        EXPECT_EQ(options, 7u);
        answer = std::move(a);
    });
    std::vector<AuthorizationStatus> got;
    store.request(PermissionKind::notifications, 7, [&](AuthorizationStatus s) { got.push_back(s); });
    store.request(PermissionKind::notifications, 7, [&](AuthorizationStatus s) { got.push_back(s); });
    q.runUntilIdle();
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(store.status(PermissionKind::notifications), AuthorizationStatus::notDetermined);

    answer(true);
    answer(false);  // a second answer to the same prompt is ignored
    EXPECT_TRUE(got.empty()) << "completions run on the main queue, not inside the answer";
    q.runUntilIdle();
    EXPECT_EQ(got, (std::vector<AuthorizationStatus>{AuthorizationStatus::authorized, AuthorizationStatus::authorized}));
    EXPECT_EQ(PermissionStore(dir.str()).status(PermissionKind::notifications), AuthorizationStatus::authorized);
}

TEST_F(PermissionsTest, WithoutAnyoneToAskTheAnswerStaysOpen) {
    PermissionStore store(dir.str());  // prompt policy, no handler
    EXPECT_EQ(ask(store, PermissionKind::tracking), AuthorizationStatus::notDetermined);
    EXPECT_EQ(ask(store, PermissionKind::tracking), AuthorizationStatus::notDetermined);
    ASSERT_EQ(store.requests().size(), 2u);
    EXPECT_TRUE(store.requests()[1].prompted);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "permissions.json"));

    store.setPolicy(PromptPolicy::grant);
    EXPECT_EQ(ask(store, PermissionKind::tracking), AuthorizationStatus::authorized);
}

TEST_F(PermissionsTest, RequestsAreLoggedWithTheMainQueueTime) {
    PermissionStore store(dir.str());
    store.setPolicy(PromptPolicy::deny);
    UserNotificationCenter center(store);
    std::optional<bool> granted;
    q.advance(1.0);
    center.requestAuthorization(kAuthorizationOptionBadge | kAuthorizationOptionSound | kAuthorizationOptionAlert,
                                [&](bool g, std::optional<std::string> error) {
                                    granted = g;
                                    EXPECT_FALSE(error);
                                });
    q.advance(1.5);
    store.request(PermissionKind::tracking, 0, {});
    q.runUntilIdle();

    EXPECT_EQ(granted, false);
    ASSERT_EQ(store.requests().size(), 2u);
    EXPECT_EQ(store.requests()[0].kind, PermissionKind::notifications);
    EXPECT_EQ(store.requests()[0].options, 7u);
    EXPECT_DOUBLE_EQ(store.requests()[0].time, 1.0);
    EXPECT_EQ(store.requests()[1].kind, PermissionKind::tracking);
    EXPECT_DOUBLE_EQ(store.requests()[1].time, 2.5);
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::denied);
}

TEST_F(PermissionsTest, SharedStoreServesTheTrackingManager) {
    PermissionStore& shared = PermissionStore::shared();
    shared.setDataDirectory(dir.str());
    shared.setPolicy(PromptPolicy::grant);
    shared.clearRequests();
    std::optional<AuthorizationStatus> got;
    TrackingManager::requestTrackingAuthorization([&](AuthorizationStatus s) { got = s; });
    q.runUntilIdle();
    EXPECT_EQ(got, AuthorizationStatus::authorized);
    EXPECT_EQ(TrackingManager::trackingAuthorizationStatus(), AuthorizationStatus::authorized);
    ASSERT_EQ(shared.requests().size(), 1u);
    EXPECT_EQ(shared.requests()[0].kind, PermissionKind::tracking);
    shared.setDataDirectory("");
    shared.setPolicy(PromptPolicy::prompt);
    shared.clearRequests();
}

TEST_F(PermissionsTest, UnreadableFileIsKeptAsideAndAnswersStartOpen) {
    writeFile(dir.path / "permissions.json", "{\"notifications\": \"authorized\"");  // cut short
    PermissionStore store(dir.str());
    EXPECT_EQ(store.status(PermissionKind::notifications), AuthorizationStatus::notDetermined);
    auto names = dir.names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("permissions.json.unreadable-", 0), 0u) << names[0];
}

}  // namespace
