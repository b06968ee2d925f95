#pragma once
// Shared by the player tests: zorivel-service on 127.0.0.1 serving the sample
// media, silent players, and waits on the real clock. Waits are conditions
// with generous limits (a loaded machine may be slow), never speed checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "config/config.h"
#include "platform/avkit/player.h"
#include "platform/runloop/runloop.h"
#include "tools/service/service.h"
#include "tests/support/platform_reset.h"

namespace zv::av::testing {

inline constexpr double kLimit = 60;  // seconds of wall time any one wait may take

inline bool waitFor(const std::function<bool()>& done, double limit = kLimit) {
    return MainQueue::main().runUntil(done, limit);
}

class ServedMediaTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::resetPlatform(resetOptions());
        const auto media = service::defaultMediaDir();
        ASSERT_TRUE(std::filesystem::exists(media / "series.m3u8"))
            << "no sample media in " << media << ": run scripts/make-media.sh (or build the media target)";
        service::Options options;
        options.api_key = zv::config().api_key;
        options.media_dir = media;
        server = std::make_unique<service::Server>(options);
        server->start();
    }

    void TearDown() override {
        server.reset();
        test_support::resetPlatform(resetOptions());
    }
    // The real clock, which mpv keeps too, unless a fixture needs otherwise.
    virtual test_support::ResetOptions resetOptions() const { return {.virtualClock = false}; }

    std::string address(const std::string& path) const { return server->baseUrl() + path; }

    bool requested(const std::string& path) const {
        for (const auto& request : server->requests())
            if (request.path == path) return true;
        return false;
    }

    // A player of the episodes' sample stream, ready to play.
    std::unique_ptr<Player> readySeriesPlayer() {
        auto player = std::make_unique<Player>(address("/media/series.m3u8"));
        EXPECT_TRUE(waitFor([&] { return player->status() != PlayerStatus::unknown; }));
        EXPECT_EQ(player->status(), PlayerStatus::readyToPlay) << player->error();
        return player;
    }

    std::unique_ptr<service::Server> server;
};

}  // namespace zv::av::testing
