/*
 * Checks that the shared audio session keeps the category and active flag it is given and records
 * every setCategory and setActive call with its arguments and outcome. A refused call reports an
 * error and leaves the state as it was. resetPlatform runs before and after each test, so each
 * starts at solo ambient, inactive, with an empty call list.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/avkit/audio_session.h"
#include "tests/support/platform_reset.h"

namespace zv::av {
namespace {

using Kind = AVAudioSession::Call::Kind;

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::resetPlatform(); }
    void TearDown() override { test_support::resetPlatform(); }
    // Bound once; sharedInstance hands back this same object on every call.
    AVAudioSession& session = AVAudioSession::sharedInstance();
};

TEST_F(AudioSessionTest, PlaybackCategoryThenActivationAreKeptAndRecorded) {
    EXPECT_EQ(&session, &AVAudioSession::sharedInstance());
    EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient);
    EXPECT_FALSE(session.isActive());

    // Preset so the test can see that successful calls leave the error text unwritten.
    std::string error = "untouched";
    ASSERT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback, &error));
    ASSERT_TRUE(session.setActive(true, AVAudioSessionSetActiveOptions::none, &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(session.isActive());

    ASSERT_EQ(session.calls().size(), 2u);
    EXPECT_EQ(session.calls()[0].kind, Kind::setCategory);
    EXPECT_EQ(session.calls()[0].category, AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(session.calls()[0].succeeded);
    EXPECT_EQ(session.calls()[1].kind, Kind::setActive);
    EXPECT_TRUE(session.calls()[1].active);
    EXPECT_EQ(session.calls()[1].options, AVAudioSessionSetActiveOptions::none);
    EXPECT_TRUE(session.calls()[1].succeeded);

    ASSERT_TRUE(session.setActive(false, AVAudioSessionSetActiveOptions::notifyOthersOnDeactivation));
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(session.calls().back().options, AVAudioSessionSetActiveOptions::notifyOthersOnDeactivation);
}

TEST_F(AudioSessionTest, FailuresDescribeThemselvesAndChangeNothing) {
    std::string error;
    EXPECT_FALSE(session.setCategory("AVAudioSessionCategoryLoud", &error));
    EXPECT_NE(error.find("AVAudioSessionCategoryLoud"), std::string::npos);
    EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient);
    // An empty category is refused even when no error string is passed.
    EXPECT_FALSE(session.setCategory("", nullptr));  // no error wanted: still fails

    // Set-up failures apply once.
    session.failNext(AVAudioSession::Step::setCategory, "category refused");
    // Each failNext arms one failure for its step only, so the retries of both steps below
    // succeed.
    session.failNext(AVAudioSession::Step::setActive, "activation refused");
    EXPECT_FALSE(session.setCategory(AVAudioSessionCategoryPlayback, &error));
    EXPECT_EQ(error, "category refused");
    EXPECT_EQ(session.category(), AVAudioSessionCategorySoloAmbient);
    EXPECT_FALSE(session.setActive(true, 0, &error));
    EXPECT_EQ(error, "activation refused");
    EXPECT_FALSE(session.isActive());

    EXPECT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback, &error));
    EXPECT_TRUE(session.setActive(true, 0, &error));
    EXPECT_TRUE(session.isActive());

    // Six calls: two refused categories, two armed failures, two successes; refused calls are
    // recorded alongside the successes.
    ASSERT_EQ(session.calls().size(), 6u);
    const bool expected[] = {false, false, false, false, true, true};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(session.calls()[i].succeeded, expected[i]) << i;
}

}  // namespace
}  // namespace zv::av
