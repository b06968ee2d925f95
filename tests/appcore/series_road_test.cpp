// The road a viewer takes through the series front end, run by the real
// program headless against zorivel-service: the home, a series, an episode
// playing, and back to the series. Its pictures are compared with
// references (tests/appcore/references; ZORIVEL_UPDATE_REFERENCES=1 writes
// them); the build folder keeps every run's pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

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

class SeriesRoadTest : public RoadTest {
protected:
    // The seek bar's thumb at `seconds` of the 6 s sample, in the window:
    // the bar runs 16 points in from each side of the sheet, 82.5 points
    // above its bottom.
    static std::string thumb(double seconds) {
        const double x = 16 + 14 + (390 - 32 - 28) * seconds / 6.0;
        const double y = 844 - 82.5;
        return std::to_string(x) + " " + std::to_string(y);
    }
};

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
        // Up to the end of the page: the last row of episodes clear of the
        // tab bar. The drags start above the trailer, whose page takes the
        // drags that start in it.
        "drag 195 560 195 10\n"
        "drag 195 560 195 10\n"
        "wait-settled 60\n"
        "tap \"الحلقة   ٤\"\n"
        "wait-for @AdvancedPlayerViewController\n"
        "wait-playing 0.5 60\n"
        "drag 195 " + sheetTop + " 195 600\n"
        "wait-settled 60\n"
        "screenshot road-episodes.png\n"
        "drag 195 400 195 600\n"
        "wait-settled 60\n"
        "tap \"الحلقة   ١\"\n"
        "wait-for @AdvancedPlayerViewController\n"
        "wait-playing 1 60\n"
        // Paused with the controls, skipped back to the start, sought to
        // the middle with the seek bar's thumb, then played on from there.
        "tap #playback.playPause\n"
        "tap #playback.skipBack\n"
        "wait-for -0:06 30\n"
        "drag " + thumb(0) + " " + thumb(3) + "\n"
        "wait-for 0:03 30\n"
        "wait-for -0:03 30\n"
        "wait-settled 60\n"
        "screenshot road-player.png\n"
        "tap #playback.playPause\n"
        "wait-playing 4 60\n"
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
    EXPECT_EQ(asked, (std::vector<std::string>{"/ios/episodes ser=309", "/ios/getLink epik=30904",
                                                "/ios/getLink epik=30901"}));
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
    auto trailerAt = [w](int top, int bottom) {
        Tolerance t{};
        t.ignored.push_back(PixelRect{0, top, w, bottom - top});
        return t;
    };
    EXPECT_TRUE(matches(dir.path() / "road-series.png", "road-series", trailerAt(1150, 1522)));
    EXPECT_TRUE(matches(dir.path() / "road-episodes.png", "road-episodes", trailerAt(150, 660)));
    EXPECT_TRUE(matches(dir.path() / "road-back.png", "road-back", trailerAt(540, 1060)));
    auto series = render::readPng((dir.path() / "road-series.png").string());
    ASSERT_TRUE(series);
    EXPECT_GT(shareOf(*series, 1150, 1522, 0x000000, 2), 0.3);
    // Paused at 0:03 with the controls up: the picture between the black
    // bars may lag the seek by a frame, so only what is around it is compared.
    const double band = 390.0 * 270 / 480;
    const int top = static_cast<int>((kSheetTop + (844 - kSheetTop - band) / 2) * kScale);
    const int bottom = static_cast<int>((kSheetTop + (844 - kSheetTop + band) / 2) * kScale) + 1;
    Tolerance paused{};
    paused.ignored.push_back(PixelRect{0, top, static_cast<int>(390 * kScale), bottom - top});
    EXPECT_TRUE(matches(dir.path() / "road-player.png", "road-player", paused));
    // ... and the video shows in it: the sample's blue under the controls'
    // shade, not a black sheet.
    auto player = render::readPng((dir.path() / "road-player.png").string());
    ASSERT_TRUE(player);
    EXPECT_GT(shareOf(*player, top, bottom, 0x143e7c, 20), 0.5);
}

// The user's language decides the layout direction of every screen: with
// the desktop in Arabic the home's category strip starts at the right, as
// its tab bar does; in English it starts at the left.
TEST_F(SeriesRoadTest, TheDesktopsLanguageDecidesTheLayoutDirection) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    auto restore = [&] {
        for (const auto& s : saved) s.value ? (void)::setenv(s.name, s.value->c_str(), 1) : (void)::unsetenv(s.name);
    };
    writeText(dir.path() / "home.zvs",
              "wait-for @OneViewController 60\nwait-settled 60\nscreenshot home.png\nquit\n");
    struct Case {
        const char* lang;
        bool rightToLeft;
    };
    for (const Case& c : {Case{"ar_EG.UTF-8", true}, Case{"en_US.UTF-8", false}}) {
        SCOPED_TRACE(c.lang);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        ::setenv("LANG", c.lang, 1);
        Outcome run = runZorivel(headless(dir.path() / "home.zvs"), dir.path());
        restore();
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        auto png = render::readPng((dir.path() / "home.png").string());
        ASSERT_TRUE(png);
        // The selected category is the white one: first in the strip.
        auto white = [&](double xPoints) {
            int x = static_cast<int>(xPoints * kScale), y = static_cast<int>(118 * kScale);
            std::uint32_t v;
            std::memcpy(&v, png->pixels.data() + static_cast<std::size_t>(y) * png->stride + x * 4, 4);
            return ((v >> 16) & 0xFF) > 0xF0 && ((v >> 8) & 0xFF) > 0xF0 && (v & 0xFF) > 0xF0;
        };
        EXPECT_EQ(white(375), c.rightToLeft);
        EXPECT_EQ(white(15), !c.rightToLeft);
    }
}

}  // namespace
}  // namespace zv::appcore_test
