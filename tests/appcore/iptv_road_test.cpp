// The IPTV front end run by the real program headless against
// zorivel-service: sign in with the playlist address over HTTPS, visit the
// five tabs, turn the parental lock on, come back through the sign-in to the
// prompt, unlock, play the sample live stream and the sample film, then the
// same screens in Arabic. Its pictures are compared with references
// (tests/appcore/references; ZORIVEL_UPDATE_REFERENCES=1 writes them).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/render/renderer.h"
#include "tests/appcore/program.h"
#include "tests/appcore/support.h"
#include "tests/support/reference_images.h"

namespace zv::appcore_test {
namespace {

using reference_images::Tolerance;

class IptvRoadTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // The base fixture's service is replaced by one with back false and a playlist endpoint on
        // a port the system picks (0), accepting demo/demo.
        server->stop();
        service::Options options;
        options.api_key = Config::builtin().api_key;
        options.back = false;
        options.playlist_port = 0;
        options.playlist_user = "demo";
        options.playlist_pass = "demo";
        server = std::make_unique<service::Server>(options);
        server->start();
        const std::string base = server->baseUrl();
        const std::string media = base + "/media/";
        // The configuration file in the run folder points every address the program uses at this
        // service, and the trusted CA file lets the HTTPS playlist request succeed.
        writeText(dir.path() / "zorivel.toml",
                  "default_base_url = \"" + base + "\"\ndatabase_url = \"" + base + "/rtdb\"\n" +
                      "keychain_service = \"zorivel-iptv-road-test\"\n" +
                      "playlist_template = \"xxxlocalhost:" + std::to_string(server->playlistPort()) +
                      "/get.php?username=qqq&password=vvv&type=m3u_plus&output=hls\"\n" +
                      "trusted_ca_file = \"" + (service::defaultMediaDir() / "tls" / "ca.pem").string() + "\"\n" +
                      "ad_endpoint = \"" + base + "/ads/banner\"\n" +
                      "sample_film_poster = \"" + media + "film-poster.jpg\"\n" +
                      "sample_series_poster = \"" + media + "series-poster.jpg\"\n" +
                      "sample_film_video = \"" + media + "film.mp4\"\n" +
                      "sample_series_video = \"" + media + "sample-series.mp4\"\n" +
                      "sample_live_stream = \"" + media + "live-index.m3u8\"\n" +
                      "sample_live_image_a = \"" + media + "live-a.png\"\n" +
                      "sample_live_image_b = \"" + media + "live-b.png\"\n");
        // The address typed at sign-in: HTTPS on the playlist port, with the demo credentials.
        playlist = "https://localhost:" + std::to_string(server->playlistPort()) +
                   "/get.php?username=demo&password=demo&type=m3u_plus&output=hls";
    }

    static ::testing::AssertionResult matches(const fs::path& shot, const std::string& name) {
        auto png = render::readPng(shot.string());
        if (!png) return ::testing::AssertionFailure() << "no picture at " << shot;
        // The picture is compared with the reference of the same name at the default tolerance;
        // the reference and output folders come from build definitions.
        return reference_images::matchesReference(*png, name, {ZV_APPCORE_REFERENCES, ZV_APPCORE_OUTPUT}, Tolerance{});
    }

    std::string playlist;
};

TEST_F(IptvRoadTest, SignInTabsLockPromptPlaybackInBothLanguages) {
    const std::string signIn = "tap #signin.playlist\ntype " + playlist + "\ntap #signin.load\n";
    // Drags from 18 points below the safe area's top down to y = 600 to pull the player sheet
    // closed, then waits for the screen to settle.
    const std::string closeSheet = "drag 195 " + std::to_string(static_cast<int>(ui::Screen::kSafeArea.top + 18)) +
                                   " 195 600\nwait-settled 60\n";
    // Screenshot and dump names are relative, so they land in the run folder, where the checks
    // below read them.
    std::string script =
        "wait-for @LoginViewController 60\nwait-settled 30\nscreenshot iptv-signin-en.png\n" + signIn +
        "wait-for @LiveViewController 30\nwait-settled 30\nscreenshot iptv-live-en.png\n"
        "tap Movies\nwait-settled 30\nscreenshot iptv-films-en.png\n"
        "tap \"Big Buck Bunny\"\nwait-for @VODInsideViewController\nwait-settled 30\nscreenshot iptv-details-en.png\n"
        "tap Watch\nwait-for @AdvancedPlayerViewController\nwait-playing 1 60\n" + closeSheet +
        "tap #details.back\nwait-settled 30\n"
        "tap Series\nwait-settled 30\nscreenshot iptv-series-en.png\n"
        "tap Account\nwait-settled 30\nscreenshot iptv-account-en.png\n"
        "tap Settings\nwait-settled 30\nscreenshot iptv-settings-en.png\n"
        // The parental lock, then the way back through the sign-in.
        "drag 195 700 195 300\nwait-settled 30\ntap #settings.lockSwitch\nwait-for \"Parental Lock\"\n"
        "tap #settings.passcode1\ntype 2468\ntap #settings.passcode2\ntype 2468\ntap Lock\n"
        "wait-for @LoginViewController 30\nwait-settled 30\n" + signIn +
        "wait-for Unlock 30\nwait-settled 30\nscreenshot iptv-prompt-en.png\n"
        "tap #live.passcode\ntype 2468\ntap Unlock\nwait-settled 30\n"
        "tap \"ON Drama\"\nwait-for @AdvancedPlayerViewController\nwait-playing 1 60\n" + closeSheet +
        // Arabic: the language alert leaves by the sign-in.
        "tap Settings\nwait-settled 30\ntap #settings.langua\ntap العربية\n"
        "wait-for @LoginViewController 30\nwait-settled 30\nscreenshot iptv-signin-ar.png\n" + signIn +
        "wait-for Unlock 30\ntap #live.passcode\ntype 2468\ntap Unlock\nwait-settled 30\nscreenshot iptv-live-ar.png\n"
        "tap افلام\nwait-settled 30\nscreenshot iptv-films-ar.png\n"
        "tap \"Big Buck Bunny\"\nwait-for @VODInsideViewController\nwait-settled 30\nscreenshot iptv-details-ar.png\n"
        "tap #details.back\nwait-settled 30\n"
        "tap مسلسلات\nwait-settled 30\nscreenshot iptv-series-ar.png\n"
        "tap الحساب\nwait-settled 30\nscreenshot iptv-account-ar.png\n"
        "tap اعدادات\nwait-settled 30\nscreenshot iptv-settings-ar.png\n"
        "dump iptv-end.json\nquit\n";
    writeText(dir.path() / "iptv.zvs", script);

    Outcome run = runZorivel(headless(dir.path() / "iptv.zvs"), dir.path());
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    std::size_t playlists = 0, films = 0, live = 0;
    for (const auto& r : server->requests()) {
        playlists += r.path == "/get.php";
        films += r.path == "/media/film.mp4";
        live += r.path == "/media/live.m3u8";
    }
    // The three sign-ins (the first, after locking, after switching to Arabic) each fetch the
    // playlist once.
    EXPECT_EQ(playlists, 3u);
    EXPECT_GT(films, 0u);
    EXPECT_GT(live, 0u);
    // The credentials in the playlist address must never be printed to the console.
    EXPECT_EQ(run.out.find("username=demo"), std::string::npos) << "the account never on the console";

    // Seven screens in each language make fourteen comparisons, plus the English passcode prompt
    // below.
    for (const char* screen : {"signin", "live", "films", "details", "series", "account", "settings"})
        for (const char* language : {"en", "ar"}) {
            const std::string name = std::string("iptv-") + screen + "-" + language;
            EXPECT_TRUE(matches(dir.path() / (name + ".png"), name)) << name;
        }
    EXPECT_TRUE(matches(dir.path() / "iptv-prompt-en.png", "iptv-prompt-en"));
}

}  // namespace
}  // namespace zv::appcore_test
