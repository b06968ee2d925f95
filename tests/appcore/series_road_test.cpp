// The road a viewer takes through the series front end, run by the real
// program headless against zorivel-service: the home, a series, an episode
// playing, and back to the series. Its pictures are compared with
// references (tests/appcore/references; ZORIVEL_UPDATE_REFERENCES=1 writes
// them); the build folder keeps every run's pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "tests/appcore/road_support.h"

namespace zv::appcore_test {
namespace {

using reference_images::Tolerance;

class SeriesRoadTest : public RoadTest {};

TEST_F(SeriesRoadTest, HomeToASeriesToAPlayingEpisodeAndBack) {
    const std::string sheetTop = std::to_string(kSheetTop + 8);
    const std::string script =
        "wait-for @OneViewController 60\n"
        "wait-settled 60\n"
        "screenshot road-home.png\n"
        "tap \"قلعة الرمال\"\n"
        "wait-for @OneeViewController\n"
        "wait-for \"الحلقات\" 30\n"
        "wait-settled 60\n"
        "screenshot road-series.png\n"
        // Up to the episodes.
        "drag 195 700 195 150\n"
        "wait-settled 60\n"
        "screenshot road-episodes.png\n"
        "tap \"الحلقة   ١\"\n"
        "wait-for @AdvancedPlayerViewController\n"
        "wait-playing 1 60\n"
        "screenshot road-player.png\n"
        // The player is a sheet: swiped down from its top edge.
        "drag 195 " + sheetTop + " 195 600\n"
        "wait-settled 60\n"
        "screenshot road-back.png\n"
        "dump road-end.json\n"
        "quit\n";
    writeText(dir.path() / "road.zvs", script);

    Outcome run = runZorivel(headless(dir.path() / "road.zvs"), dir.path());
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    // What the service was asked, in order: the series' episodes, the
    // episode's stream address, then the stream itself.
    std::vector<std::string> asked;
    for (const auto& r : server->requests()) {
        if (r.path == "/ios/episodes" || r.path == "/ios/getLink") asked.push_back(r.path + " " + r.body);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"/ios/episodes ser=309", "/ios/getLink epik=30901"}));
    bool streamed = false;
    for (const auto& r : server->requests()) streamed = streamed || r.path == "/media/series.m3u8";
    EXPECT_TRUE(streamed);

    // Leaving the player paused it; the episode is remembered as watched.
    EXPECT_NE(run.out.find("player paused"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("disappeared"), std::string::npos) << run.out;
    auto defaults = nlohmann::json::parse(readText(dir.path() / "data" / "defaults.json"));
    EXPECT_NE(defaults.dump().find("30901"), std::string::npos) << defaults.dump();

    // Back on the series page, nothing presented over it.
    auto end = nlohmann::json::parse(readText(dir.path() / "road-end.json"));
    const std::string endText = end.dump();
    EXPECT_NE(endText.find("OneeViewController"), std::string::npos);
    EXPECT_EQ(endText.find("AdvancedPlayerViewController"), std::string::npos);

    const Tolerance still{};
    EXPECT_TRUE(matches(dir.path() / "road-home.png", "road-home", still));
    EXPECT_TRUE(matches(dir.path() / "road-series.png", "road-series", still));
    EXPECT_TRUE(matches(dir.path() / "road-episodes.png", "road-episodes", still));
    EXPECT_TRUE(matches(dir.path() / "road-back.png", "road-back", still));
    // The sheet's inside moves with the video: only the page around it is compared.
    const int top = static_cast<int>(kSheetTop * kScale);
    EXPECT_TRUE(matches(dir.path() / "road-player.png", "road-player", sheetIgnored()));
    // ... and the video shows in it: the sample's blue, not a black sheet.
    auto player = render::readPng((dir.path() / "road-player.png").string());
    ASSERT_TRUE(player);
    std::size_t blue = 0, all = 0;
    for (int y = top; y < player->height; y += 4)
        for (int x = 0; x < player->width; x += 4, ++all) {
            std::uint32_t v;
            std::memcpy(&v, player->pixels.data() + static_cast<std::size_t>(y) * player->stride + x * 4, 4);
            int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            if (std::abs(r - 0x1f) < 24 && std::abs(g - 0x5f) < 24 && std::abs(b - 0xbf) < 24) ++blue;
        }
    EXPECT_GT(static_cast<double>(blue) / static_cast<double>(all), 0.1);
}

}  // namespace
}  // namespace zv::appcore_test
