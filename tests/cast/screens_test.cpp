// The cast button, the series page's "on the receiver" choice and the
// expanded controls, driven through the window's input path against the
// test receiver over TLS and zorivel-service, both on 127.0.0.1.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/application_main.h"
#include "appstate/state.h"
#include "platform/cast/cast_button.h"
#include "platform/cast/expanded_controls.h"
#include "platform/cast/frame.h"
#include "platform/foundation/user_defaults.h"
#include "platform/messaging/messaging.h"
#include "platform/uikit/storyboard.h"
#include "series/screens.h"
#include "tests/appcore/support.h"
#include "tests/cast/fixture.h"
#include "tests/support/app_reset.h"

namespace zv::cast {
namespace {

using nlohmann::json;

// Runs the real screens in a window against the fixture's receiver and service, with the
// configuration pointed at that service and the application's data kept in a per-test temporary
// directory.
class CastScreensTest : public CastFixture {
protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, so the array must be writable and dir is read from it
        // afterwards.
        char pattern[] = "/tmp/zv-castscreens-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        CastFixture::SetUp();
        // Setting the configuration before the classes and context are set up means anything they
        // read from it already has the test service's address.
        Config c = Config::builtin();
        c.default_base_url = server->baseUrl();
        setConfig(c);
        app::registerApplicationClasses();
        setUpContext();
        // As the application's start-up asks.
        context()->setUseDefaultExpandedMediaControls(true);
    }
    // The window goes first so its views and controllers are released, and queued work is then run
    // out before the fixture's own tear-down; the built-in configuration is restored so later
    // tests do not inherit the test address.
    void TearDown() override {
        window.reset();
        test_support::runUntilQuiet();
        CastFixture::TearDown();
        setConfig(Config::builtin());
        std::filesystem::remove_all(dir);
    }
    // Application resets use this test's directory, which keeps stored data from leaking between
    // tests.
    void reset() override { test_support::resetApplication({.dataDirectory = dir}); }

    // Layout after settling keeps frames current, so later taps and rect conversions land where
    // the views now are.
    void settle() {
        test_support::settle();
        if (window) window->layoutIfNeeded();
    }

    void showInWindow(const std::shared_ptr<ui::ViewController>& root) {
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }

    // Null when the top controller is not an alert, which actionTitles turns into an empty list.
    std::shared_ptr<ui::AlertController> shownAlert() {
        return std::dynamic_pointer_cast<ui::AlertController>(window->topViewController());
    }
    std::vector<std::string> actionTitles() {
        std::vector<std::string> titles;
        if (auto a = shownAlert())
            for (auto& action : a->actions()) titles.push_back(action->title());
        return titles;
    }
    // Taps the button of the first action with that title and settles; a missing alert or a
    // missing title fails the test.
    void choose(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_TRUE(alert) << "no alert for " << title;
        for (auto& a : alert->actions())
            if (a->title() == title) {
                ASSERT_TRUE(window->tap(a->button()));
                settle();
                return;
            }
        FAIL() << "no action " << title;
    }
    // Null unless the expanded controls are the top controller.
    std::shared_ptr<ExpandedMediaControlsViewController> controls() {
        return std::dynamic_pointer_cast<ExpandedMediaControlsViewController>(window->topViewController());
    }

    // The series page of the storyboard over a navigation root, as the home opens it.
    void showSeriesPage() {
        ASSERT_TRUE(pump([] { return true; }));
        auto page = ui::Storyboard::main().instantiateAs<app::OneeViewController>("seriesPage");
        ASSERT_TRUE(page);
        // One series whose poster is served by the test service; the LOAD checked later must carry
        // this title and this poster URL.
        page->showSeries(series_list{::lt_ser{301, "ظلال المدينة القديمة", server->baseUrl() + "/images/poster-301.jpg", 11}}, 0);
        auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        nav->setNavigationBarHidden(true);
        showInWindow(nav);
        nav->pushViewController(page, false);
        settle();
        // The page's first child is the episode table.
        table = std::dynamic_pointer_cast<app::ContainerTableViewController>(page->children().at(0));
        ASSERT_TRUE(table);
        // Waits until the episodes have arrived from the test service.
        ASSERT_TRUE(pump([&] { return !table->epiks.empty(); }));
        settle();
        // With a session connected, the page shows the controls as it appears; the viewer closes them.
        if (context()->castState() == CastStateConnected) {
            ASSERT_TRUE(controls());
            ASSERT_TRUE(window->tap(controls()->closeButton()));
            settle();
            ASSERT_FALSE(controls());
        }
    }
    // Scrolls the episode's cell into view, taps it, checks the three-action sheet the page offers
    // and picks the receiver choice, which asks the service for the cast link.
    void castEpisode(int row) {
        auto grid = table->siriCV();
        auto cell = grid->cellForItem({0, row});
        ASSERT_TRUE(cell);
        auto tv = table->tableView();
        ui::Rect r = cell->convertRectTo(cell->bounds(), tv.get());
        // Puts the cell about 300 points below the top of the visible area, clamped to the scroll
        // limits; a cell at y 1000 gives an offset of 700 unless the maximum offset is smaller.
        tv->setContentOffset({0, std::clamp(r.minY() - 300, tv->minContentOffset().y, tv->maxContentOffset().y)});
        window->layoutIfNeeded();
        // The cell is looked up again after scrolling instead of reusing the earlier pointer, so
        // the tap goes to whatever cell shows the item now.
        ASSERT_TRUE(window->tap(grid->cellForItem({0, row})));
        settle();
        ASSERT_EQ(actionTitles(), (std::vector<std::string>{"علي الهاتف", "علي كروم كاست", "رجوع"}));
        choose("علي كروم كاست");
    }
    // Counts the LOAD requests the receiver has logged so far.
    int loads() const {
        int n = 0;
        for (const auto& r : receiver->received()) n += r.type() == "LOAD";
        return n;
    }

    std::string dir;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<app::ContainerTableViewController> table;
};

TEST_F(CastScreensTest, TheCastButtonListsConnectsAndStops) {
    auto root = std::make_shared<ui::ViewController>();
    auto button = std::make_shared<CastButton>();
    button->setFrame({{300, 60}, {44, 44}});
    button->setImage(ui::Image::systemNamed("tv"), ui::ControlStates::normal);
    root->view()->addSubview(button);
    showInWindow(root);

    ASSERT_TRUE(window->tap(button));
    settle();
    // The sheet lists the one configured receiver, named Test, and one further action.
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{"Test", "إلغاء"}));
    choose("Test");
    // Connecting at once; on a quick receiver it may be connected already.
    EXPECT_TRUE(context()->castState() == CastStateConnecting || context()->castState() == CastStateConnected)
        << context()->castState();
    ASSERT_TRUE(pump([&] { return context()->castState() == CastStateConnected; }));
    // The button shows itself as selected while connected.
    EXPECT_TRUE(button->isSelected());

    ASSERT_TRUE(window->tap(button));
    settle();
    // Once connected, the same button shows a sheet titled with the receiver's name, with only the
    // stop choice and the dismiss action.
    EXPECT_EQ(shownAlert()->title(), "Test");
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{"إيقاف البث", "إلغاء"}));
    choose("إيقاف البث");
    // By the time the choice has settled, the state is already not connected; the STOP reaching
    // the receiver is awaited separately.
    EXPECT_EQ(context()->castState(), CastStateNotConnected);
    EXPECT_FALSE(button->isSelected());
    EXPECT_TRUE(receiver->waitFor([](const receiver::Received& r) { return r.type() == "STOP"; }));
}

TEST_F(CastScreensTest, AnEpisodeCastFromTheSeriesPagePlaysAndTheControlsFollowTheReceiver) {
    // Connecting before the page opens makes the page show the controls as it appears, and
    // showSeriesPage then closes them.
    connect();
    showSeriesPage();
    // Copied before casting so its sort number can be checked afterwards.
    const auto episode = table->epiks.at(2);
    castEpisode(2);
    // The cast link's answer reaches the page on the main queue, which then loads it.
    ASSERT_TRUE(pump([&] { return loads() > 0; }));

    // The media description exactly, with the cast-link answer's body as sent.
    const std::string body = server->baseUrl() + "/media/series.m3u8";
    // Takes the payload of the first LOAD in the receiver's log and parses it as JSON.
    auto load = json::parse([&] {
        for (const auto& r : receiver->received())
            if (r.type() == "LOAD") return r.payload;
        return std::string{};
    }());
    EXPECT_EQ(load["media"],
              (json{{"contentId", body},
                    {"streamType", "NONE"},
                    {"contentType", "application/vnd.apple.mpegurl"},
                    {"metadata",
                     {{"metadataType", 0},
                      {"title", "ظلال المدينة القديمة"},
                      {"subtitle", "الحلقة " + std::to_string(episode.sort)},
                      {"images", json::array({{{"url", server->baseUrl() + "/images/poster-301.jpg"},
                                               {"width", 200},
                                               {"height", 285}}})}}}}));

    // The controls show what the receiver reports.
    ASSERT_TRUE(pump([&] { return controls() != nullptr; }));
    auto c = controls();
    ASSERT_TRUE(pump([&] { return c->playPauseButton()->accessibilityLabel() == "pause"; }));
    EXPECT_EQ(c->titleLabel()->text(), "ظلال المدينة القديمة");
    EXPECT_EQ(c->subtitleLabel()->text(), "الحلقة " + std::to_string(episode.sort));
    // The receiver's six-second duration is shown as minutes and seconds.
    ASSERT_TRUE(pump([&] { return c->durationLabel()->text() == "0:06"; })) << c->durationLabel()->text();
    // Elapsed time advances as the receiver plays (asked for once a second of the virtual clock).
    ASSERT_TRUE(pump([&] { return c->elapsedLabel()->text() != "0:00"; })) << c->elapsedLabel()->text();

    ASSERT_TRUE(window->tap(c->playPauseButton()));
    EXPECT_EQ(c->playPauseButton()->accessibilityLabel(), "pause") << "nothing changes before the receiver says so";
    ASSERT_TRUE(pump([&] { return receiver->playerState() == "PAUSED"; }));
    ASSERT_TRUE(pump([&] { return c->playPauseButton()->accessibilityLabel() == "play"; }));

    // The thumb dragged to two thirds of six seconds.
    auto bar = c->seekBar();
    const ui::Rect thumb = bar->convertRectTo(bar->thumbRect(), nullptr);
    const ui::Rect track = bar->trackRect();
    // Converts seconds to slider points: the thumb travels the track width less its own size over
    // maximumValue seconds, so a 300-point track, a 30-point thumb and a 6-second maximum give 45
    // points a second, and a value of 1 moves the thumb 135 points right to reach 4.
    const double perSecond = (track.width() - ui::Slider::kThumbSize) / bar->maximumValue();
    const double to = thumb.midX() + (4 - bar->value()) * perSecond;
    window->drag({thumb.midX(), thumb.midY()}, {to, thumb.midY()});
    // The bar shows what the receiver reports: a status sent before the seek
    // landed may still move it back, so it is checked once the receiver is there.
    ASSERT_TRUE(pump([&] { return find("SEEK").has_value(); }));
    // The drag lands within 0.3 seconds of 4, not exactly on it.
    EXPECT_NEAR(json::parse(find("SEEK")->payload)["currentTime"].get<double>(), 4, 0.3);
    ASSERT_TRUE(pump([&] {
        return std::abs(receiver->currentTime() - 4) < 0.3 && std::abs(bar->value() - receiver->currentTime()) < 0.3;
    })) << receiver->currentTime() << " " << bar->value();
    ASSERT_TRUE(pump([&] { return c->elapsedLabel()->text() == "0:04"; })) << c->elapsedLabel()->text();

    ASSERT_TRUE(window->tap(c->playPauseButton()));
    ASSERT_TRUE(pump([&] { return receiver->playerState() == "PLAYING"; }));
    ASSERT_TRUE(pump([&] { return c->playPauseButton()->accessibilityLabel() == "pause"; }));

    // A receiver that goes away closes the controls.
    receiver->dropConnections();
    ASSERT_TRUE(pump([&] { return context()->castState() == CastStateNotConnected && !controls(); }));
    settle();
    EXPECT_FALSE(controls());
}

// Each failing cast-link case must print its message, load nothing, show no controls and keep the
// receiver session connected; afterwards a working link plays, and the controls' stop button ends
// the session.
TEST_F(CastScreensTest, StopCastingFromTheControlsAndFailedLinksLoadNothing) {
    connect();
    showSeriesPage();
    struct Case {
        const char* what;
        service::Fault fault;
        const char* printed;
    } cases[] = {
        {"the cast-link request fails", service::Fault{.drop = true}, "getLinkgc failed"},
        {"the answer is no address", service::Fault{.body = "not an address", .content_type = "text/plain"},
         "invalid mediaURL"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The fault applies to the cast-link path on the test service until it is cleared.
        server->setFault("/ios/getLinkgc", k.fault);
        // Captures standard output, where the failure message is printed.
        appcore_test::CoutCapture out;
        castEpisode(0);
        ASSERT_TRUE(pump([&] { return out.has(k.printed); })) << out.text();
        settle();
        EXPECT_EQ(loads(), 0);
        EXPECT_FALSE(controls());
        EXPECT_TRUE(context()->sessionManager().hasConnectedCastSession());
    }

    server->clearFaults();
    castEpisode(0);
    ASSERT_TRUE(pump([&] { return controls() && controls()->playPauseButton()->isEnabled(); }));
    ASSERT_TRUE(window->tap(controls()->stopButton()));
    settle();
    EXPECT_FALSE(controls());
    EXPECT_EQ(context()->castState(), CastStateNotConnected);
    ASSERT_TRUE(receiver->waitFor([](const receiver::Received& r) { return r.type() == "STOP"; }));
    // Stopping from the controls also ends playback on the receiver.
    ASSERT_TRUE(pump([&] { return receiver->playerState() == "IDLE"; }));
}

}  // namespace
}  // namespace zv::cast
