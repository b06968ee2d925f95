// The series front end's five tabs, run by the real program headless
// against zorivel-service: a favourite added on a series page, a search and
// its result, a live channel playing, and a contact message the service
// stores; each tab's picture against its reference.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/appcore/road_support.h"

namespace zv::appcore_test {
namespace {

using reference_images::PixelRect;
using reference_images::Tolerance;

class SeriesTabsRoadTest : public RoadTest {};

TEST_F(SeriesTabsRoadTest, EveryTabSearchALiveChannelAndAContactMessage) {
    const std::string sheetTop = std::to_string(kSheetTop + 8);
    const std::string script =
        "wait-for @OneViewController 60\n"
        "wait-settled 60\n"
        // Favourites: empty, then one series added on its page.
        "tap \"المفضلة\"\n"
        "wait-for @fakViewController\n"
        "wait-settled 60\n"
        "screenshot tabs-favourites-empty.png\n"
        "tap \"الرئيسية\"\n"
        "wait-settled 60\n"
        "tap \"قلعة الرمال\"\n"
        "wait-for @OneeViewController\n"
        "wait-settled 60\n"
        "tap #seriesPage.heart\n"
        "tap #seriesPage.back\n"
        "wait-settled 60\n"
        "tap \"المفضلة\"\n"
        "wait-for \"قلعة الرمال\"\n"
        "wait-settled 60\n"
        "screenshot tabs-favourites.png\n"
        // Search: the keyboard is on the field; a result opens its series.
        "tap \"بحث\"\n"
        "wait-for @TwoViewController\n"
        "wait-settled 60\n"
        "screenshot tabs-search-empty.png\n"
        "type \"بحر\"\n"
        "wait-settled 60\n"
        "screenshot tabs-search.png\n"
        "tap \"بحر الذكريات\"\n"
        "wait-for @OneeViewController\n"
        "wait-settled 60\n"
        "dump tabs-search-result.json\n"
        "tap #seriesPage.back\n"
        "wait-settled 60\n"
        // Live channels: a channel plays in the player sheet.
        "tap \"البث المباشر\"\n"
        "wait-for \"الأفق الإخبارية\" 30\n"
        "wait-settled 60\n"
        "screenshot tabs-live.png\n"
        "tap \"الأفق الإخبارية\"\n"
        "wait-for @AdvancedPlayerViewController\n"
        "wait-playing 1 60\n"
        "screenshot tabs-live-playing.png\n"
        "drag 195 " + sheetTop + " 195 600\n"
        "wait-settled 60\n"
        // Contact: a message filed in the database.
        "tap \"تواصل معنا\"\n"
        "wait-for @SettingsViewController\n"
        "wait-settled 60\n"
        "screenshot tabs-contact.png\n"
        "tap #contact.write\n"
        "wait-for \"سيتم التواصل معك في اقرب وقت\"\n"
        "wait-settled 60\n"
        "type \"مسلسل جديد من فضلكم\"\n"
        "screenshot tabs-contact-form.png\n"
        "tap \"إرسال\"\n"
        "wait-for \"تم استلام رسالتك\"\n"
        "wait-settled 60\n"
        "screenshot tabs-contact-sent.png\n"
        "quit\n";
    writeText(dir.path() / "tabs.zvs", script);

    Outcome run = runZorivel(headless(dir.path() / "tabs.zvs"), dir.path());
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    // The search opened the series it found.
    const std::string result = readText(dir.path() / "tabs-search-result.json");
    EXPECT_NE(result.find("بحر الذكريات"), std::string::npos);

    // The live channel's stream was played from the service.
    bool streamed = false;
    for (const auto& r : server->requests()) streamed = streamed || r.target == "/ios/live/mo.m3u8?link=ofoq";
    EXPECT_TRUE(streamed);

    // The service stored the message, four strings under one key.
    auto stored = server->vipQueries();
    ASSERT_EQ(stored.size(), 1u);
    const auto& message = stored.begin()->second;
    EXPECT_EQ(message.at("query"), "مسلسل جديد من فضلكم");
    EXPECT_EQ(message.at("ip"), "127.0.0.1");
    EXPECT_EQ(message.count("date") + message.count("token"), 2u);

    const Tolerance still{};
    for (const char* shot : {"tabs-favourites-empty", "tabs-favourites", "tabs-search-empty", "tabs-search",
                             "tabs-live"})
        EXPECT_TRUE(matches(dir.path() / (std::string(shot) + ".png"), shot, still)) << shot;
    // The animations move: their rows are left out.
    Tolerance animated{};
    animated.ignored.push_back(PixelRect{0, 0, static_cast<int>(390 * kScale), static_cast<int>(200 * kScale)});
    EXPECT_TRUE(matches(dir.path() / "tabs-contact.png", "tabs-contact", animated));
    EXPECT_TRUE(matches(dir.path() / "tabs-live-playing.png", "tabs-live-playing", sheetIgnored()));
}

}  // namespace
}  // namespace zv::appcore_test
