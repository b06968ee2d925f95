// Casting as a viewer does it, run by the real program headless against
// zorivel-service and the test receiver (over TLS on 127.0.0.1): the cast
// button on the series home, connecting, a series, the receiver chosen in the
// choice alert, the episode playing on the receiver, pause from the expanded
// controls, stop casting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/cast/frame.h"
#include "tests/appcore/program.h"
#include "tests/appcore/support.h"
#include "tools/receiver/receiver.h"

namespace zv::appcore_test {
namespace {

using nlohmann::json;

TEST_F(ProgramTest, AnEpisodeCastToTheReceiverPlaysPausesAndStops) {
    receiver::Options options;
    options.announce = false;
    receiver::Receiver receiver(options);
    receiver.start();
    std::ofstream(dir.path() / "zorivel.toml", std::ios::app)
        << "cast_receivers = \"Test@127.0.0.1:" << receiver.port() << "\"\ncast_dnssd = \"off\"\n";
    server->setBack(true);

    writeText(dir.path() / "cast.zvs",
              "wait-for @OneViewController 60\n"
              "wait-settled 60\n"
              "wait-for #seriesHome.cast 30\n"
              "screenshot cast-home.png\n"
              "tap #seriesHome.cast\n"
              "wait-for Test 10\n"
              "wait-settled 60\n"
              "screenshot cast-list.png\n"
              "tap Test\n"
              "wait-for \"البث متصل\" 30\n"
              "tap \"قلعة الرمال\"\n"
              // Connected: the page shows the controls as it appears; closed to pick an episode.
              "wait-for #cast.expanded.close 30\n"
              "tap #cast.expanded.close\n"
              "wait-for \"الحلقات\" 30\n"
              "wait-settled 60\n"
              // Above the trailer, whose page takes the drags that start in it.
              "drag 195 560 195 10\n"
              "wait-settled 60\n"
              "tap \"الحلقة   ١\"\n"
              "wait-for \"علي كروم كاست\" 10\n"
              "tap \"علي كروم كاست\"\n"
              // The receiver's reported time, two seconds in.
              "wait-for 0:02 60\n"
              "wait-settled 60\n"
              "screenshot cast-playing.png\n"
              "tap #cast.expanded.playPause\n"
              "wait-settled 60\n"
              "screenshot cast-paused.png\n"
              "tap #cast.expanded.stop\n"
              "wait-settled 60\n"
              "dump cast-end.json\n"
              "quit\n");

    Outcome run = runZorivel(headless(dir.path() / "cast.zvs"), dir.path());
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    // The pictures stay in the build folder for a look.
    fs::create_directories(ZV_APPCORE_OUTPUT);
    for (const char* shot : {"cast-home.png", "cast-list.png", "cast-playing.png", "cast-paused.png"})
        fs::copy_file(dir.path() / shot, fs::path(ZV_APPCORE_OUTPUT) / shot, fs::copy_options::overwrite_existing);

    // What the receiver was asked, in order.
    std::vector<std::string> asked;
    std::optional<json> load;
    for (const auto& r : receiver.received()) {
        const std::string type = r.type();
        if (r.ns == cast::kNamespaceHeartbeat || type == "GET_STATUS" || type == "CONNECT" || type == "CLOSE") continue;
        asked.push_back(type);
        if (type == "LOAD") load = json::parse(r.payload);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"LAUNCH", "LOAD", "PAUSE", "STOP"}));
    ASSERT_TRUE(load);
    EXPECT_EQ((*load)["media"]["contentId"], server->baseUrl() + "/media/series.m3u8");
    EXPECT_EQ((*load)["media"]["metadata"]["subtitle"], "الحلقة 1");
    EXPECT_EQ((*load)["media"]["metadata"]["images"][0]["width"], 200);
    EXPECT_EQ((*load)["media"]["metadata"]["images"][0]["height"], 285);
    // Stopped: the receiver's player is idle and the controls are gone.
    EXPECT_EQ(receiver.playerState(), "IDLE");
    const std::string end = readText(dir.path() / "cast-end.json");
    EXPECT_EQ(end.find("cast.expanded"), std::string::npos);
    EXPECT_NE(end.find("OneeViewController"), std::string::npos);
}

}  // namespace
}  // namespace zv::appcore_test
