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

using reference_images::PixelRect;
using reference_images::Tolerance;

// Share of the rows y0 to y1 of a picture within `near` of a colour.
double shareOf(const ui::PixelBuffer& picture, int y0, int y1, std::uint32_t colour, int near) {
    std::size_t blue = 0, all = 0;
    for (int y = y0; y < std::min(y1, picture.height); y += 4)
        for (int x = 0; x < picture.width; x += 4, ++all) {
            std::uint32_t v;
            std::memcpy(&v, picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride + x * 4, 4);
            int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            int cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
            if (std::abs(r - cr) < near && std::abs(g - cg) < near && std::abs(b - cb) < near) ++blue;
        }
    return all ? static_cast<double>(blue) / static_cast<double>(all) : 0;
}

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
        // The trailer's page, found by its title once it shows.
        "wait-for uVtcqcYezdZ 60\n"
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
    // The trailer's page draws its video and controls as the video arrives:
    // the page around the trailer is compared, and the trailer must show the
    // page (its black background), not the tile.
    const int w = static_cast<int>(390 * kScale);
    Tolerance trailerLow{}, trailerHigh{};
    trailerLow.ignored.push_back(PixelRect{0, 1150, w, 1522 - 1150});
    trailerHigh.ignored.push_back(PixelRect{0, 320, w, 815 - 320});
    EXPECT_TRUE(matches(dir.path() / "road-series.png", "road-series", trailerLow));
    EXPECT_TRUE(matches(dir.path() / "road-episodes.png", "road-episodes", trailerHigh));
    EXPECT_TRUE(matches(dir.path() / "road-back.png", "road-back", trailerHigh));
    auto series = render::readPng((dir.path() / "road-series.png").string());
    ASSERT_TRUE(series);
    EXPECT_GT(shareOf(*series, 1150, 1522, 0x000000, 2), 0.3);
    // The sheet's inside moves with the video: only the page around it is compared.
    const int top = static_cast<int>(kSheetTop * kScale);
    EXPECT_TRUE(matches(dir.path() / "road-player.png", "road-player", sheetIgnored()));
    // ... and the video shows in it: the sample's blue, not a black sheet.
    auto player = render::readPng((dir.path() / "road-player.png").string());
    ASSERT_TRUE(player);
    EXPECT_GT(shareOf(*player, top, player->height, 0x1f5fbf, 24), 0.1);
}

}  // namespace
}  // namespace zv::appcore_test
