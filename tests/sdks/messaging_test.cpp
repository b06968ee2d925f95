#include "platform/messaging/messaging.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "test_support.h"

using namespace zv;
using zv::testing_support::readFile;
using zv::testing_support::TempDir;
using zv::testing_support::writeFile;

namespace {

class MessagingTest : public zv::testing_support::MainQueueTest {
protected:
    TempDir dir;

    std::optional<std::string> tokenOf(Messaging& m, std::optional<MessagingError>* error = nullptr) {
        std::optional<std::string> token;
        bool called = false;
        m.tokenWithCompletion([&](std::optional<std::string> t, std::optional<MessagingError> e) {
            called = true;
            token = std::move(t);
            if (error) *error = std::move(e);
        });
        EXPECT_FALSE(called) << "the token is delivered on the main queue";
        q.runUntilIdle();
        EXPECT_TRUE(called);
        return token;
    }
    std::optional<MessagingError> change(Messaging& m, bool subscribe, const std::string& topic) {
        std::optional<MessagingError> error;
        bool called = false;
        auto done = [&](std::optional<MessagingError> e) {
            called = true;
            error = std::move(e);
        };
        subscribe ? m.subscribe(topic, done) : m.unsubscribe(topic, done);
        q.runUntilIdle();
        EXPECT_TRUE(called);
        return error;
    }
};

TEST_F(MessagingTest, TopicsSurviveANewInstance) {
    {
        Messaging m(dir.str());
        m.configure();
        EXPECT_FALSE(change(m, true, "/topics/all"));
        EXPECT_FALSE(change(m, true, "/topics/12"));
        EXPECT_FALSE(change(m, true, "/topics/7"));
        EXPECT_FALSE(change(m, true, "/topics/12"));   // already there: kept once
        m.subscribe("/topics/3");                       // no completion
        EXPECT_FALSE(change(m, false, "/topics/99"));  // never subscribed: nothing to do
        EXPECT_FALSE(change(m, false, "/topics/12"));  // the last change is a removal
        EXPECT_EQ(m.topics(), (std::vector<std::string>{"/topics/all", "/topics/7", "/topics/3"}));
    }
    Messaging again(dir.str());
    EXPECT_EQ(again.topics(), (std::vector<std::string>{"/topics/all", "/topics/7", "/topics/3"}));

    // Written whole and owner-only, with no temporary file left behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"messaging.json"}));
    struct stat st{};
    ASSERT_EQ(::stat((dir.path / "messaging.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto file = nlohmann::json::parse(readFile(dir.path / "messaging.json"));
    EXPECT_EQ(file.at("topics"), nlohmann::json({"/topics/all", "/topics/7", "/topics/3"}));
}

TEST_F(MessagingTest, TokenIsMadeOncePerInstallation) {
    struct Delegate : MessagingDelegate {
        std::vector<std::string> tokens;
        void didReceiveRegistrationToken(const std::string& token) override { tokens.push_back(token); }
    } delegate;

    std::string first;
    {
        Messaging m(dir.str());
        m.configure();
        m.setDelegate(&delegate);
        auto token = tokenOf(m);
        ASSERT_TRUE(token);
        first = *token;
        EXPECT_EQ(tokenOf(m), first);
        EXPECT_EQ(delegate.tokens, std::vector<std::string>{first});
    }
    EXPECT_EQ(first.size(), 152u);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    EXPECT_EQ(first.find(':'), 22u) << first;
    EXPECT_EQ(first.substr(0, 22).find_first_not_of(alphabet), std::string::npos) << first;
    EXPECT_EQ(first.substr(23).find_first_not_of(alphabet), std::string::npos) << first;

    Messaging again(dir.str());
    again.configure();
    again.setDelegate(&delegate);
    EXPECT_EQ(tokenOf(again), first);
    EXPECT_EQ(delegate.tokens.size(), 1u) << "a kept token is not announced again";

    TempDir otherInstall;
    Messaging other(otherInstall.str());
    other.configure();
    auto otherToken = tokenOf(other);
    ASSERT_TRUE(otherToken);
    EXPECT_NE(*otherToken, first);
}

TEST_F(MessagingTest, TokensAreRandom) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) seen.insert(makeRegistrationToken());
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(MessagingTest, NothingWorksBeforeConfigure) {
    Messaging m(dir.str());
    EXPECT_TRUE(change(m, true, "/topics/all"));
    std::optional<MessagingError> error;
    EXPECT_FALSE(tokenOf(m, &error));
    EXPECT_TRUE(error);
    EXPECT_TRUE(m.topics().empty());
    EXPECT_TRUE(dir.names().empty());

    m.configure();
    EXPECT_TRUE(change(m, true, "")) << "an empty topic is refused";
    EXPECT_TRUE(m.topics().empty());
}

TEST_F(MessagingTest, FailedWriteIsReportedAndTheChangeKeptForThisProcess) {
    writeFile(dir.path / "file", "x");
    Messaging m((dir.path / "file").string());  // a data directory that is a file
    m.configure();
    EXPECT_TRUE(change(m, true, "/topics/5"));
    EXPECT_EQ(m.topics(), std::vector<std::string>{"/topics/5"});
    auto token = tokenOf(m);
    ASSERT_TRUE(token);
    EXPECT_EQ(tokenOf(m), token);
}

TEST_F(MessagingTest, UnreadableFileIsKeptAside) {
    writeFile(dir.path / "messaging.json", "[\"not an object\"]");
    Messaging m(dir.str());
    m.configure();
    EXPECT_TRUE(m.topics().empty());
    EXPECT_FALSE(change(m, true, "/topics/all"));
    auto names = dir.names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "messaging.json");
    EXPECT_EQ(names[1].rfind("messaging.json.unreadable-", 0), 0u) << names[1];
    EXPECT_EQ(readFile(dir.path / names[1]), "[\"not an object\"]");
}

}  // namespace
