// The player screen as the user meets it: the storyboard scene presented
// full screen from a root controller in a window, zorivel-service on
// 127.0.0.1 answering the stream-address request, real libmpv (silent).
// Transitions run on the virtual clock; loading and playback need real
// time, so waits are conditions with generous wall-clock limits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/application_main.h"
#include "appstate/state.h"
#include "config/config.h"
#include "platform/avkit/audio_session.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/runloop.h"
#include "platform/uikit/storyboard.h"
#include "player/advanced_player_view_controller.h"
#include "series/one_view_controller.h"
#include "tests/appcore/support.h"
#include "tools/service/service.h"
#include "ui/helpers.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

// Each pump waits at most this long before the test fails.
constexpr double kLimit = 60;  // seconds of wall time any one wait may take
// The service answers this episode id with the address of media/series.m3u8, as the first case of
// the request test expects.
constexpr int kEpisode = 30101;

using appcore_test::CoutCapture;

// Mixing in OrientationLocking gives the tests an orientationLock field they can set and then read
// after the screens change it.
class LockingDelegate : public ui::ApplicationDelegate, public OrientationLocking {};

const ui::Storyboard& storyboard() {
    // The lambda runs once per process: classes are registered before the main storyboard is
    // loaded, and every later test reuses the same board.
    static const ui::Storyboard board = [] {
        registerApplicationClasses();
        return ui::Storyboard::main();
    }();
    return board;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not replaced again; "{base}/a {base}/b" gets two replacements.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class PlayerScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zv-player-XXXXXX";
        // mkdtemp fills in the XXXXXX in place and returns null on failure, which the assertion
        // catches.
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        test_support::resetApplication({.dataDirectory = dir.string()});

        const auto media = service::defaultMediaDir();
        ASSERT_TRUE(fs::exists(media / "series.m3u8"))
            << "no sample media in " << media << ": run scripts/make-media.sh (or build the media target)";
        service::Options options;
        // The service expects the same api key that the app sends, which the api-key header check
        // relies on.
        options.api_key = config().api_key;
        options.media_dir = media;
        server = std::make_unique<service::Server>(options);
        server->start();
        base = server->baseUrl();
        // Pointing base_url() at the running service makes the app's stream-address request go to
        // this test's server.
        base_url() = base;

        delegate = std::make_shared<LockingDelegate>();
        ui::Application::shared().setDelegate(delegate);
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        // Every test presents from root, which sits in a key, visible window.
        window->makeKeyAndVisible();
        // Capture starts only after setup, so only output from the test itself is searched.
        recapture();
    }

    void TearDown() override {
        // Answers still on their way land while this test's state is in place.
        server->stop();
        test_support::runUntilQuiet();
        screen.reset();
        root.reset();
        window.reset();
        test_support::resetApplication();
        // Resetting the capture gives std::cout back.
        console.reset();
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing during teardown.
        fs::remove_all(dir, ec);
    }

    static std::shared_ptr<AdvancedPlayerViewController> make(std::int64_t vodId, const std::string& url) {
        auto made = storyboard().instantiateAs<AdvancedPlayerViewController>("player");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void; callers assert on the null result.
        EXPECT_TRUE(made);
        if (!made) return nullptr;
        // vod_id and video_url are set before the view loads, since loading the view is what
        // starts playback.
        made->vod_id = vodId;
        made->video_url = url;
        made->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        return made;
    }

    // Presents the screen as the segues do: modally, full screen, animated.
    void open(std::int64_t vodId, const std::string& url) {
        screen = make(vodId, url);
        ASSERT_TRUE(screen);
        root->present(screen, true);
        settle();
        // Confirms that the presentation took effect rather than being refused.
        ASSERT_EQ(root->presentedViewController(), screen);
    }

    // Lets transitions finish; the link's answer may still be on its way
    // (some tests slow it down on purpose).
    void settle() { test_support::settle(1, test_support::Answers::leftInFlight); }

    bool pump(const std::function<bool()>& done, double realTimeout = kLimit) {
        return test_support::pumpUntil(done, realTimeout);
    }

    // A fresh capture (the old one gives std::cout back first).
    void recapture() {
        console.reset();
        console = std::make_unique<CoutCapture>();
    }

    // Both the answer line ("getLink: …") and the failure line ("getLink failed") contain this
    // text, so it marks either outcome.
    bool answered() const { return console->has("getLink"); }

    // Only requests whose path equals `path` exactly are kept, in the order the server recorded
    // them.
    std::vector<service::RecordedRequest> requestsTo(const std::string& path) const {
        std::vector<service::RecordedRequest> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }

    void expectPlaying(const std::string& address) {
        ASSERT_TRUE(screen->player);
        EXPECT_TRUE(screen->started);
        // Checks that the screen plays exactly the expected address at normal rate.
        EXPECT_EQ(screen->player->url(), address);
        EXPECT_EQ(screen->player->rate(), 1.0);
        auto shown = screen->playerViewController();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->player(), screen->player);
        EXPECT_EQ(shown->parent(), screen);
        EXPECT_EQ(shown->view()->superview(), screen->view());
        // The player view must be the first subview, below any views of the screen's own.
        EXPECT_EQ(screen->view()->subviews().front(), shown->view());
        EXPECT_EQ(shown->view()->frame(), screen->view()->bounds());
        EXPECT_TRUE(shown->allowsPictureInPicturePlayback());
        EXPECT_TRUE(shown->canStartPictureInPictureAutomaticallyFromInline());
        // The cast turns the screen pointer into its delegate base, so the two addresses compare
        // like for like.
        EXPECT_EQ(shown->delegate().get(), static_cast<av::AVPlayerViewControllerDelegate*>(screen.get()));
    }

    void expectNothingPlays() {
        EXPECT_FALSE(screen->player);
        EXPECT_FALSE(screen->started);
        EXPECT_TRUE(screen->children().empty());
        EXPECT_TRUE(screen->view()->subviews().empty());
        // Nothing playing must not close the screen.
        EXPECT_EQ(root->presentedViewController(), screen) << "the screen stays open";
    }

    fs::path dir;
    std::unique_ptr<service::Server> server;
    std::string base;
    std::shared_ptr<LockingDelegate> delegate;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<AdvancedPlayerViewController> screen;
    std::unique_ptr<CoutCapture> console;
};

TEST_F(PlayerScreenTest, TheSceneIsABlackFullScreenPlayerScreenWithTheDeclaredDefaults) {
    // Made but not presented, so the declared defaults can be seen before anything runs.
    auto made = make(0, "");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->vod_id, 0);
    EXPECT_EQ(made->video_url, "");
    EXPECT_TRUE(made->vod);
    EXPECT_FALSE(made->player);
    EXPECT_FALSE(made->started);
    // Checked before view() is called below, because calling view() loads the view.
    EXPECT_FALSE(made->isViewLoaded());
    EXPECT_EQ(made->view()->frame(), ui::Screen::bounds());
    EXPECT_EQ(made->view()->backgroundColor(), ui::Color::black());
}

// What the screen asks for and what it plays, from what the caller set and
// what the service answers.
TEST_F(PlayerScreenTest, RequestsAndPlaysWhatTheCallerAndTheServiceSay) {
    struct Case {
        const char* name;
        std::int64_t vod_id;
        // "{base}" is replaced with the running service's address before use.
        std::string video_url;                  // "{base}" is the service
        std::optional<service::Fault> fault;    // on /ios/getLink
        bool requests;                          // one stream-address request
        std::optional<std::string> plays;       // the address played, if any
    };
    // A trailing line break or blank makes the answered address unusable, and an empty body gives
    // nothing to play; in all three cases the screen stays open with nothing playing.
    service::Fault trailingBreak;
    trailingBreak.body = "{base}/media/series.m3u8\n";
    service::Fault trailingBlank;
    trailingBlank.body = "{base}/media/series.m3u8 ";
    service::Fault empty;
    empty.body = "";
    const Case cases[] = {
        {"episode", kEpisode, "", std::nullopt, true, "{base}/media/series.m3u8"},
        {"episode wins over an address", kEpisode, "{base}/media/film.mp4", std::nullopt, true,
         "{base}/media/series.m3u8"},
        {"address", 0, "{base}/media/film.mp4", std::nullopt, false, "{base}/media/film.mp4"},
        {"nothing set", 0, "", std::nullopt, false, std::nullopt},
        {"address with a blank", 0, "{base}/media/film .mp4", std::nullopt, false, std::nullopt},
        {"answer with a line break", kEpisode, "", trailingBreak, true, std::nullopt},
        {"answer with a trailing blank", kEpisode, "", trailingBlank, true, std::nullopt},
        {"unknown episode: a 404 text is still an answer", 999, "", std::nullopt, true, std::nullopt},
        {"an empty answer does nothing more", kEpisode, "", empty, true, std::nullopt},
        {"an id past 32 bits is sent whole", 5'000'000'001, "", std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no recorded requests, no faults and a fresh capture, so no case
        // sees another's effects.
        server->clearRequests();
        server->clearFaults();
        if (c.fault) {
            service::Fault fault = *c.fault;
            if (fault.body) fault.body = replaced(*fault.body, "{base}", base);
            server->setFault("/ios/getLink", fault);
        }
        recapture();

        open(c.vod_id, replaced(c.video_url, "{base}", base));
        // When a request is expected, wait for its answer line; otherwise let everything run out,
        // so that a request that should not have been sent would show up in the recordings.
        if (c.requests)
            ASSERT_TRUE(pump([&] { return answered(); }));
        else
            ASSERT_TRUE(test_support::runUntilQuiet());  // a request that should not be sent would show

        auto asked = requestsTo("/ios/getLink");
        if (c.requests) {
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].method, "POST");
            // The episode id is sent as a form field; for 5'000'000'001 this checks that the full
            // value, past 32 bits, reaches the body.
            EXPECT_EQ(asked[0].body, "epik=" + std::to_string(c.vod_id));
            EXPECT_EQ(asked[0].header("api-key"), config().api_key);
            // rfind(…, 0) == 0 is a prefix test, so parameters after the media type, such as a
            // charset, still pass.
            EXPECT_EQ(asked[0].header("content-type").value_or("").rfind("application/x-www-form-urlencoded", 0), 0u);
        } else {
            EXPECT_TRUE(asked.empty());
        }
        if (c.plays) {
            expectPlaying(replaced(*c.plays, "{base}", base));
        } else {
            expectNothingPlays();
        }
        // The id is printed whatever happens.
        auto lines = console->lines();
        // The id must appear as a whole line of its own.
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::to_string(c.vod_id)), lines.end());

        // Dismissing without animation and settling leaves root free for the next case.
        root->dismiss(false);
        settle();
        screen.reset();
    }
    // The ignored address was never fetched.
    ASSERT_TRUE(test_support::runUntilQuiet());
    // The address containing a blank must never have been requested, even after everything else
    // has run.
    EXPECT_TRUE(requestsTo("/media/film .mp4").empty());
}

TEST_F(PlayerScreenTest, ThePlayerViewGoesUnderTheScreensOwnViewsAndFillsItsBounds) {
    screen = make(0, base + "/media/series.m3u8");
    auto overlay = std::make_shared<ui::Label>();
    // A root view that is not the screen's size: the player view follows the view, not the screen.
    screen->setViewFactory([overlay](ui::ViewController&) {
        auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 500});
        view->addSubview(overlay);
        return view;
    });
    screen->loadViewIfNeeded();
    ASSERT_TRUE(screen->started);
    auto shown = screen->playerViewController();
    ASSERT_TRUE(shown);
    // The player view is inserted beneath the overlay and sized to the 300 by 500 view rather than
    // to the screen.
    ASSERT_EQ(screen->view()->subviews().size(), 2u);
    EXPECT_EQ(screen->view()->subviews()[0], shown->view());
    EXPECT_EQ(screen->view()->subviews()[1], overlay);
    EXPECT_EQ(shown->view()->frame(), (ui::Rect{0, 0, 300, 500}));
}

TEST_F(PlayerScreenTest, AFailedRequestPrintsTheErrorAndDismissesTheScreen) {
    struct Case {
        const char* name;
        std::function<void()> breakService;
    };
    const Case cases[] = {
        {"connection closed without an answer",
         [&] {
             // drop makes the service close the connection without an answer; stopping it leaves
             // nothing listening at all.
             service::Fault drop;
             drop.drop = true;
             server->setFault("/ios/getLink", drop);
         }},
        {"no service", [&] { server->stop(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakService();
        recapture();
        // The failure may come back while the presentation still runs.
        screen = make(kEpisode, "");
        root->present(screen, true);
        // The wait begins right after the animated presentation, so a quick failure can arrive
        // while the presentation is still running.
        ASSERT_TRUE(pump([&] { return answered(); }));
        settle();
        // After a failure the screen is dismissed and has fully disappeared, with no player made.
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(screen->appearanceState(), ui::AppearanceState::disappeared);
        EXPECT_TRUE(console->has("getLink failed"));
        EXPECT_FALSE(screen->player);
        EXPECT_FALSE(screen->started);
        screen.reset();
    }
}

// The address is printed, but its token and any terminal sequence are not.
TEST_F(PlayerScreenTest, TheStreamAddressIsPrintedWithItsQueryMaskedAndEscaped) {
    service::Fault tokened;
    tokened.body = base + "/media/series.m3u8?token=s3cr3t";
    server->setFault("/ios/getLink", tokened);
    open(kEpisode, "");
    ASSERT_TRUE(pump([&] { return answered(); }));
    // The address is played with its query intact; only the printed copy hides it.
    expectPlaying(base + "/media/series.m3u8?token=s3cr3t");
    // Everything after the question mark is printed as ***.
    EXPECT_TRUE(console->has("getLink: " + base + "/media/series.m3u8?***")) << console->text();
    EXPECT_FALSE(console->has("s3cr3t")) << console->text();

    root->dismiss(false);
    settle();
    recapture();
    // An answer made of control sequences, to check what reaches the console.
    tokened.body = "\x1b]0;owned\x07\x1b[2J";
    server->setFault("/ios/getLink", tokened);
    open(kEpisode, "");
    ASSERT_TRUE(pump([&] { return answered(); }));
    EXPECT_FALSE(console->has("\x1b")) << console->text();
    // Control bytes are printed as backslash-x escapes, so no raw escape byte is written.
    EXPECT_TRUE(console->has("getLink: \\x1b]0;owned\\x07\\x1b[2J")) << console->text();
}

TEST_F(PlayerScreenTest, AnAddressArrivingAfterTheScreenWasLeftIsNotPlayed) {
    service::Fault slow;
    // The one-second delay makes sure the answer arrives after the screen has been dismissed.
    slow.delay_ms = 1000;
    server->setFault("/ios/getLink", slow);
    open(kEpisode, "");
    root->dismiss(true);
    settle();
    ASSERT_EQ(root->presentedViewController(), nullptr);

    // Only the request's completion holds the screen now.
    std::weak_ptr<AdvancedPlayerViewController> weak = screen;
    screen.reset();
    // The request's completion still holds the screen, so the weak pointer stays alive until the
    // answer arrives.
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(pump([&] { return answered(); }));
    EXPECT_TRUE(console->has("ignored"));
    // The screen may already be gone here; if it is not, the late answer must not have started a
    // player.
    if (auto still = weak.lock()) {
        EXPECT_FALSE(still->player);
        EXPECT_FALSE(still->started);
    }
    // Once the completion has run, the screen must be released within 10 seconds.
    EXPECT_TRUE(pump([&] { return weak.expired(); }, 10)) << "the completion let the screen go";
    // The ignored address is never fetched.
    EXPECT_TRUE(requestsTo("/media/series.m3u8").empty());
}

TEST_F(PlayerScreenTest, LeavingBeforeThePlayerIsInPlaceTouchesNoPlayerAndAReturnPlaysTheLaterAnswer) {
    service::Fault slow;
    // 1.5 seconds gives time to cover the screen and uncover it again before the answer arrives.
    slow.delay_ms = 1500;
    server->setFault("/ios/getLink", slow);
    open(kEpisode, "");
    auto cover = std::make_shared<ui::ViewController>();
    cover->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    screen->present(cover, true);
    settle();
    EXPECT_TRUE(console->has("disappeared"));
    // No player exists yet, so disappearing has nothing to pause.
    EXPECT_FALSE(console->has("player paused"));
    EXPECT_FALSE(answered());  // the test relies on the answer coming later

    screen->dismiss(true);  // the screen is shown again before the answer
    settle();
    ASSERT_EQ(root->presentedViewController(), screen);
    ASSERT_TRUE(pump([&] { return screen->started; }));
    // The screen is showing again when the answer arrives, so the answer is played rather than
    // ignored.
    EXPECT_FALSE(console->has("ignored"));
    expectPlaying(base + "/media/series.m3u8");
}

TEST_F(PlayerScreenTest, LeavingPausesComingBackResumesAndNotificationsStop) {
    open(0, base + "/media/series.m3u8");
    ASSERT_TRUE(screen->started);
    int seen = 0, seenByOthers = 0;
    auto& centre = NotificationCenter::defaultCenter();
    // One observer is registered under the screen's own pointer and one under another token, to
    // show that leaving removes only the screen's.
    centre.addObserver(static_cast<const void*>(screen.get()), "zv.test.ping", [&](const Notification&) { ++seen; });
    centre.addObserver(&seenByOthers, "zv.test.ping", [&](const Notification&) { ++seenByOthers; });

    auto cover = std::make_shared<ui::ViewController>();
    cover->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    screen->present(cover, true);
    settle();
    EXPECT_EQ(screen->player->rate(), 0.0);
    auto lines = console->lines();
    auto paused = std::find(lines.begin(), lines.end(), "player paused");
    auto gone = std::find(lines.begin(), lines.end(), "disappeared");
    ASSERT_NE(paused, lines.end());
    ASSERT_NE(gone, lines.end());
    // The pause is printed before the disappearance, checked by comparing positions in the
    // captured lines.
    EXPECT_LT(paused, gone);
    centre.post("zv.test.ping");
    // After leaving, the screen's observer no longer receives notifications while the other
    // observer still does.
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(seenByOthers, 1);

    delegate->orientationLock = ui::InterfaceOrientationMask::portrait;
    screen->dismiss(true);
    settle();
    EXPECT_EQ(screen->player->rate(), 1.0);
    // Coming back resets the lock set just above to 30u.
    EXPECT_EQ(delegate->orientationLock, 30u);
    // The observer captures the local seenByOthers by reference and must not outlive this test.
    centre.removeObserver(&seenByOthers);
}

TEST_F(PlayerScreenTest, EveryOrientationIsAllowedFromTheScreenUntilASeriesScreenLocksPortrait) {
    delegate->orientationLock = ui::InterfaceOrientationMask::portrait;
    open(0, "");  // even a screen with nothing to play
    // Appearing replaces the portrait lock with 30u, even when there is nothing to play.
    EXPECT_EQ(delegate->orientationLock, 30u);

    root->dismiss(true);
    settle();
    EXPECT_EQ(delegate->orientationLock, 30u);  // leaving does not give it back
    auto home = storyboard().instantiateAs<OneViewController>("seriesHome");
    ASSERT_TRUE(home);
    home->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    root->present(home, true);
    settle();
    // Showing the series screen sets the lock back to portrait.
    EXPECT_EQ(delegate->orientationLock, static_cast<unsigned>(ui::InterfaceOrientationMask::portrait));
}

TEST_F(PlayerScreenTest, PictureInPictureKeepsThePlayerOnScreen) {
    open(0, base + "/media/series.m3u8");
    auto shown = screen->playerViewController();
    ASSERT_TRUE(shown);
    // Wait until loading has finished, then require success, printing the player's error
    // otherwise.
    ASSERT_TRUE(pump([&] { return screen->player->status() != av::PlayerStatus::unknown; }));
    ASSERT_EQ(screen->player->status(), av::PlayerStatus::readyToPlay) << screen->player->error();

    // Playing inline and allowed to start by itself: going to the background starts it.
    ASSERT_TRUE(shown->applicationDidEnterBackground());
    EXPECT_TRUE(shown->isPictureInPictureActive());
    settle();
    // The screen stays presented and keeps the player view in place while picture in picture runs.
    EXPECT_EQ(root->presentedViewController(), screen);
    EXPECT_EQ(shown->parent(), screen);
    EXPECT_EQ(shown->view()->superview(), screen->view());
}

TEST_F(PlayerScreenTest, AutomaticPictureInPictureDependsOnTheSystemVersion) {
    // Of these versions, only 14.2 and 17.4 allow picture in picture to start automatically from
    // inline.
    const std::pair<const char*, bool> cases[] = {{"12.0", false}, {"14.1", false}, {"14.2", true}, {"17.4", true}};
    for (const auto& [version, automatic] : cases) {
        SCOPED_TRACE(version);
        ui::Device::current().setSystemVersion(version);
        // A relative reference parses as a URL: the player view is put in place
        // though the player cannot open it.
        screen = make(0, "media/series.m3u8");
        screen->loadViewIfNeeded();
        ASSERT_TRUE(screen->started);
        auto shown = screen->playerViewController();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->canStartPictureInPictureAutomaticallyFromInline(), automatic);
        EXPECT_TRUE(shown->allowsPictureInPicturePlayback());
    }
    // The screen asks not to be dismissed when picture in picture starts; this is checked on the
    // last screen made in the loop.
    EXPECT_FALSE(screen->playerViewControllerShouldAutomaticallyDismissAtPictureInPictureStart(
        *screen->playerViewController()));
}

TEST_F(PlayerScreenTest, TheAudioSessionIsSetForPlaybackAndItsFailuresArePrinted) {
    using Kind = av::AVAudioSession::Call::Kind;
    using Step = av::AVAudioSession::Step;
    struct Case {
        const char* name;
        std::optional<Step> failing;
        std::vector<std::pair<Kind, bool>> calls;  // kind, succeeded
    };
    const Case cases[] = {
        {"both succeed", std::nullopt, {{Kind::setCategory, true}, {Kind::setActive, true}}},
        {"category refused", Step::setCategory, {{Kind::setCategory, false}}},
        {"activation refused", Step::setActive, {{Kind::setCategory, true}, {Kind::setActive, false}}},
    };
    auto& session = av::AVAudioSession::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // reset clears the recorded calls and any failure queued by an earlier case.
        session.reset();
        if (c.failing) session.failNext(*c.failing, "refused for the test");
        recapture();
        screen = make(0, "media/series.m3u8");
        screen->loadViewIfNeeded();

        std::vector<std::pair<Kind, bool>> calls;
        for (const auto& call : session.calls()) calls.emplace_back(call.kind, call.succeeded);
        // A refused category stops the sequence before setActive is called.
        EXPECT_EQ(calls, c.calls);
        for (const auto& call : session.calls()) {
            if (call.kind == Kind::setCategory) {
                EXPECT_EQ(call.category, av::AVAudioSessionCategoryPlayback);
            }
            if (call.kind == Kind::setActive) {
                EXPECT_TRUE(call.active);
                EXPECT_EQ(call.options, av::AVAudioSessionSetActiveOptions::none);
            }
        }
        // The refusal text is printed only when a step failed.
        EXPECT_EQ(console->has("refused for the test"), c.failing.has_value());
        EXPECT_TRUE(screen->started) << "playback goes ahead";
    }
}

TEST_F(PlayerScreenTest, AnEpisodeOfTheSampleServicePlaysThroughTheScreen) {
    open(kEpisode, "");
    // Real playback: wait for the stream address, then for playing, then for a second of media
    // time.
    ASSERT_TRUE(pump([&] { return screen->started; }));
    auto player = screen->player;
    ASSERT_TRUE(pump([&] { return player->timeControlStatus() == av::TimeControlStatus::playing; }))
        << player->error();
    ASSERT_TRUE(pump([&] { return player->currentTime() >= 1.0; }));
    EXPECT_EQ(root->presentedViewController(), screen);

    auto view = screen->playerViewController()->playerView();
    ASSERT_TRUE(view);
    std::vector<std::uint8_t> pixels(64 * 36 * 4);
    // A 64 by 36 buffer at 4 bytes per pixel, so each row is 64 * 4 = 256 bytes, matching the
    // stride passed.
    EXPECT_TRUE(view->renderVideo(64, 36, pixels.data(), 64 * 4));
}

}  // namespace
}  // namespace zv::app
