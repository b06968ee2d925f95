// The series page as the user meets it: the storyboard scenes pushed on a
// navigation stack in a window, zorivel-service in-process on 127.0.0.1 for
// the episodes and cast-link requests, the virtual clock, touches through
// the window's input path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/application_main.h"
#include "appstate/state.h"
#include "config/config.h"
#include "platform/cast/cast.h"
#include "platform/foundation/user_defaults.h"
#include "platform/messaging/messaging.h"
#include "platform/render/renderer.h"
#include "platform/runloop/runloop.h"
#include "platform/uikit/storyboard.h"
#include "platform/webkit/web_view.h"
#include "ui/episode_player_input.h"
#include "series/screens.h"
#include "tests/appcore/support.h"
#include "tools/service/service.h"
#include "ui/helpers.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Built once per process and shared by every test, so it outlives resetApplication;
// registerApplicationClasses runs first so the storyboard can create the app's controller classes
// by name.
const ui::Storyboard& storyboard() {
    static const ui::Storyboard board = [] {
        registerApplicationClasses();
        return ui::Storyboard::main();
    }();
    return board;
}

// The player as the page sees it: whatever takes an episode id.
class PlayerStandin : public ui::ViewController, public EpisodePlayerInput {
public:
    ZV_CLASS(PlayerStandin)
};

// An application delegate that also implements OrientationLocking, so an appearing page can write
// its orientationLock, which the orientation test reads back.
class LockingDelegate : public ui::ApplicationDelegate, public OrientationLocking {};

using appcore_test::CoutCapture;

// One episode for answerWith: id and sort go out as numbers, and an empty length becomes a JSON
// null under "long".
struct Ep {
    std::int64_t id;
    std::int64_t sort;
    std::optional<std::int64_t> length;
};

// An episodes answer in the service's JSON form.
std::string answerWith(const std::vector<Ep>& episodes, const std::string& clip = "Clip42") {
    // Every entry names series 301 under "ser", the id that listed() and the request body use.
    json epiks = json::array();
    for (const auto& e : episodes) {
        json j = {{"id", e.id}, {"ser", 301}, {"sort", e.sort}};
        // A null length is what the cell test expects to show as an empty length label.
        j["long"] = e.length ? json(*e.length) : json(nullptr);
        epiks.push_back(j);
    }
    // Fixed details; only the clip varies, and the trailer address is trailer_host followed by it.
    json details = {{"id", 301},        {"name", "اسم"},          {"portrait", "p"},
                    {"kind", "كوميديا"}, {"clip", clip},           {"overview", "قصة قصيرة"},
                    {"stars", "فلان، علان"}, {"cat", 11}};
    // The top-level object holds just "epiks" and "details", dumped without indentation as the
    // response body.
    return json{{"epiks", epiks}, {"details", details}}.dump();
}

// Each test gets a fresh data directory, a reset application, an in-process service and a config
// aimed at it; TearDown undoes them in reverse, and one test calls TearDown then SetUp again to
// start each case over.
class SeriesPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; on
        // failure it returns null and the ASSERT ends SetUp early.
        char pattern[] = "/tmp/zv-seriespage-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir = pattern;
        // User defaults land in this directory, which is why stored() can reopen their file and
        // TearDown can delete it.
        test_support::resetApplication({.dataDirectory = dir.string()});
        Messaging::messaging().configure();

        service::Options options;
        // The service is given the builtin key, the same value tests expect in the request's
        // api-key header.
        options.api_key = Config::builtin().api_key;
        server = std::make_unique<service::Server>(options);
        server->start();
        // The base address is only known once the server has started; pointing default_base_url at
        // it sends the page's requests to the in-process service.
        base = server->baseUrl();
        Config c = Config::builtin();
        c.default_base_url = base;
        // Trailer addresses are this host plus the answer's clip, e.g. the default answer's clip
        // appended after the last slash.
        c.trailer_host = "https://trailers.example/embed/";
        setConfig(c);

        // A fresh shared cast context for each test, with the default media receiver, so
        // presentation counts and sessions start from nothing.
        cast::CastContext::setSharedInstance(
            cast::CastOptions(cast::DiscoveryCriteria(cast::kDefaultMediaReceiverApplicationID)));
        (void)storyboard();
        // Every URL handed to the browser is recorded instead of opened, and true reports success;
        // the trailer test reads the list.
        web::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }

    // The server stops first and pending callbacks drain before the views are released, so no late
    // answer reaches a dropped controller; the directory removal reports errors into ec instead of
    // throwing.
    void TearDown() override {
        server->stop();
        test_support::runUntilQuiet();
        window.reset();
        nav.reset();
        page.reset();
        table.reset();
        test_support::resetApplication();
        setConfig(Config::builtin());
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The series most tests open: id 301 matches the fixture key "301" and the "ser=301" request
    // body, and its title is what the page and cast metadata show.
    lt_ser listed() const { return lt_ser{301, "ظلال المدينة القديمة", poster(301), 11}; }
    // A poster address the fixture keeps for the records that point at it.
    std::string_view poster(int id) const { return posters.emplace_back(base + "/images/poster-" + std::to_string(id) + ".jpg"); }

    // The page pushed over a root screen of a navigation stack with a
    // hidden bar, as the series home opens it.
    void show(const lt_ser& series) {
        // this_ser is set before the push so the page's first load already has the series.
        page = storyboard().instantiateAs<OneeViewController>("seriesPage");
        ASSERT_TRUE(page);
        page->this_ser = series;
        root = std::make_shared<ui::ViewController>();
        nav = std::make_shared<ui::NavigationController>(root);
        nav->setNavigationBarHidden(true);
        window = std::make_shared<ui::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // Pushed without animation; settle runs the load and layout so the child table exists for
        // the checks below.
        nav->pushViewController(page, false);
        settle();
        // The page holds exactly one child, the table controller, whose collection view is the
        // episode grid.
        ASSERT_EQ(page->children().size(), 1u);
        table = std::dynamic_pointer_cast<ContainerTableViewController>(page->children()[0]);
        ASSERT_TRUE(table);
        grid = table->siriCV();
        ASSERT_TRUE(grid);
    }

    // Shows the page and waits for the answer (or the failure) to be handled.
    void showAndWait(const lt_ser& series) {
        // Dropping the old window first keeps a looping test from reading the previous page's
        // effects in answered().
        window.reset();
        // Output is captured during the load, so a printed "episodes: " failure line counts as the
        // answer being handled.
        CoutCapture out;
        show(series);
        if (HasFatalFailure()) return;
        // Waits until the table's view has a transition effect or the failure line appears; on
        // timeout the captured output is shown.
        ASSERT_TRUE(pump([&] { return answered() || out.has("episodes: "); })) << out.text();
        settle();
        // Kept for the failure test, which looks for the printed line after the capture has ended.
        printed = out.text();
    }

    // Keeps the table's transitions as they were when the answer was handled
    // (the window drops old effects as new ones come).
    bool answered() {
        // Cleared on each poll so the list holds only the current window's transitions of the
        // table's own view.
        tableTransitions.clear();
        for (const auto& e : window->effects())
            if (e.kind == ui::EffectKind::transition && e.view.lock() == table->view()) tableTransitions.push_back(e);
        return !tableTransitions.empty();
    }

    // Layout after the settle makes frames reflect whatever changed while settling.
    void settle() {
        test_support::settle();
        window->layoutIfNeeded();
    }

    // realTimeout is a wall-clock limit in seconds, separate from the virtual clock the app runs
    // on.
    bool pump(const std::function<bool()>& done, double realTimeout = 30) {
        return test_support::pumpUntil(done, realTimeout);
    }

    std::shared_ptr<siriCell> cell(int row) {
        // The cast yields null when the grid has no siriCell for that item.
        return std::dynamic_pointer_cast<siriCell>(grid->cellForItem({0, row}));
    }

    // Scrolls the table so the grid item is on screen, then taps it.
    void tapEpisode(int row) {
        // The cell is looked up first only to find where it lies in the table's coordinates.
        auto c = cell(row);
        ASSERT_TRUE(c) << "episode " << row << " has no cell";
        auto tv = table->tableView();
        ui::Rect r = c->convertRectTo(c->bounds(), tv.get());
        // Aims to put the cell's top 300 points below the top of the visible area, clamped to the
        // allowed offsets; e.g. a cell at y 900 gives offset 600 unless the maximum is smaller.
        double y = std::clamp(r.minY() - 300, tv->minContentOffset().y, tv->maxContentOffset().y);
        tv->setContentOffset({0, y});
        window->layoutIfNeeded();
        // The cell is fetched again after the scroll and layout, since the tap goes to whatever
        // cell now shows that item.
        ASSERT_TRUE(window->tap(cell(row)));
        settle();
    }

    void usePlayerStandin() {
        table->segues().add("tok", ui::SegueDescriptor(ui::SegueKind::presentModally, [this] {
                                auto p = std::make_shared<PlayerStandin>();
                                players.push_back(p);
                                return p;
                            }, ui::ModalPresentationStyle::fullScreen));
    }

    std::shared_ptr<ui::AlertController> shownAlert() {
        // Null whenever the window's top controller is not an alert.
        return std::dynamic_pointer_cast<ui::AlertController>(window->topViewController());
    }
    // Taps the button of the first action whose title matches exactly; the test fails if none
    // does.
    void choose(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_TRUE(alert);
        for (auto& a : alert->actions())
            if (a->title() == title) {
                ASSERT_TRUE(window->tap(a->button()));
                settle();
                return;
            }
        FAIL() << "no action " << title;
    }

    std::shared_ptr<cast::CastSession> connectSession() {
        // The session becomes the current one of the shared context; it is returned so a test can
        // give it a media client.
        auto session = std::make_shared<cast::CastSession>();
        cast::CastContext::sharedInstance()->sessionManager().setCurrentCastSessionForTesting(session);
        return session;
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        // Counts the requests the service recorded for one exact path.
        for (const auto& r : server->requests()) n += r.path == path;
        return n;
    }
    std::optional<service::RecordedRequest> lastRequestTo(const std::string& path) const {
        // The most recent matching request, or empty when there was none.
        std::optional<service::RecordedRequest> last;
        for (const auto& r : server->requests())
            if (r.path == path) last = r;
        return last;
    }
    std::vector<std::int64_t> stored(const char* key) const {
        // A separate instance opened on the same file reads what was actually written, not the
        // page's in-memory list; 999999 stands for an absent key so it differs from an empty list.
        UserDefaults reread;
        reread.open(UserDefaults::standard().path());
        return reread.integerListForKey(key).value_or(std::vector<std::int64_t>{999999});
    }

    fs::path dir;
    std::unique_ptr<service::Server> server;
    std::string base;
    // A deque keeps earlier elements in place on emplace_back, so the string_views poster()
    // returns stay valid for the fixture's life; mutable lets the const poster() add to it.
    mutable std::deque<std::string> posters;
    std::string printed;
    std::vector<ui::Effect> tableTransitions;
    std::vector<std::string> opened;
    std::vector<std::shared_ptr<PlayerStandin>> players;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<OneeViewController> page;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ContainerTableViewController> table;
    std::shared_ptr<ui::CollectionView> grid;
};

TEST_F(SeriesPageTest, TheAnswerFillsTheDetailsTheTrailerAndTheGrid) {
    // No fault is set here, so the service answers from its fixture file, which the test reads to
    // compare.
    showAndWait(listed());
    std::ifstream in(service::defaultFixturesDir() / "episodes.json");
    const json fixture = json::parse(in)["301"];
    const json& details = fixture["details"];

    // The request: the series id as a form, the key, once per page.
    ASSERT_EQ(requestsTo("/ios/episodes"), 1u);
    auto request = lastRequestTo("/ios/episodes");
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->body, "ser=301");
    EXPECT_EQ(request->header("api-key"), Config::builtin().api_key);

    EXPECT_EQ(table->nameLabel()->text(), "ظلال المدينة القديمة");
    EXPECT_EQ(table->typeLabel()->text(), details["kind"].get<std::string>());
    EXPECT_EQ(table->overviewLabel()->text(), details["overview"].get<std::string>());
    EXPECT_EQ(table->castLabel()->text(), details["stars"].get<std::string>());
    // The table keeps every episode of the answer, in the answer's order.
    EXPECT_EQ(table->epiks.size(), fixture["epiks"].size());
    EXPECT_EQ(table->epiks[0].id, fixture["epiks"][0]["id"].get<std::int64_t>());

    auto trailer = table->wview();
    ASSERT_TRUE(trailer->lastRequest());
    EXPECT_EQ(trailer->lastRequest()->url, "https://trailers.example/embed/" + details["clip"].get<std::string>());
    EXPECT_EQ(trailer->lastRequest()->cachePolicy, web::URLRequestCachePolicy::useProtocolCachePolicy);
    // The trailer is requested with the protocol's cache policy and a 60 s timeout, over a clear
    // background.
    EXPECT_DOUBLE_EQ(trailer->lastRequest()->timeoutInterval, 60);
    EXPECT_EQ(trailer->backgroundColor(), ui::Color::clear());

    // The reload is one 0.3 s cross-dissolve of the table's view.
    ASSERT_EQ(tableTransitions.size(), 1u);
    EXPECT_DOUBLE_EQ(tableTransitions[0].duration, 0.3);
    EXPECT_EQ(tableTransitions[0].options, ui::AnimationOption::transitionCrossDissolve);

    // The table's fixed rows, and any row beyond the fifth takes no room.
    auto tv = table->tableView();
    // Row 0 is 414 high and row 3, which holds the trailer, 260; rows 1, 2 and 4 size themselves
    // and row 7 gets zero height.
    EXPECT_EQ(table->heightForRowAt(*tv, {0, 0}), 414.0);
    EXPECT_EQ(table->heightForRowAt(*tv, {0, 3}), 260.0);
    EXPECT_EQ(table->heightForRowAt(*tv, {0, 7}), 0.0);
    for (int row : {1, 2, 4}) EXPECT_EQ(table->heightForRowAt(*tv, {0, row}), ui::TableView::automaticDimension);
    // rectForRow shows the table actually lays the rows out at those heights.
    EXPECT_DOUBLE_EQ(tv->rectForRow({0, 0}).height(), 414);
    EXPECT_DOUBLE_EQ(tv->rectForRow({0, 3}).height(), 260);
}

// Two episodes share each 170-point grid row, so the height is ceil(n / 2) x 170: 3 episodes give
// 2 rows, 340; 5 give 3 rows, 510; none gives 0 and the other heading.
TEST_F(SeriesPageTest, TheHeadingAndTheGridHeightFollowTheEpisodeCount) {
    struct Case {
        int episodes;
        const char* heading;
        double height;
    };
    const Case cases[] = {
        {0, "سيتم نشر الحلقات فور عرضها", 0},
        {1, "الحلقات", 170},
        {2, "الحلقات", 170},
        {3, "الحلقات", 340},
        {5, "الحلقات", 510},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.episodes) + " episodes");
        std::vector<Ep> eps;
        // Ids 9000 upward, sort numbers from 1, every episode 40 long.
        for (int i = 0; i < c.episodes; ++i) eps.push_back({9000 + i, i + 1, 40});
        // A fault with a body replaces the fixture answer, letting each case serve its own episode
        // list.
        server->setFault("/ios/episodes", service::Fault{.body = answerWith(eps), .content_type = "application/json"});
        showAndWait(listed());
        EXPECT_EQ(table->epis_title()->text(), c.heading);
        EXPECT_DOUBLE_EQ(table->cvHeight()->constant(), c.height);
        EXPECT_DOUBLE_EQ(grid->frame().height(), c.height);
        EXPECT_EQ(grid->numberOfItemsInSection(0), c.episodes);
        // Every cell being visible shows the grid is tall enough for all its items.
        EXPECT_EQ(grid->visibleCells().size(), static_cast<std::size_t>(c.episodes)) << "every cell fits the grid";
        // The self-sizing row holds the whole grid.
        auto tv = table->tableView();
        // Row 4 is the self-sizing row holding the grid; its height is the grid's bottom edge plus
        // 40.
        EXPECT_DOUBLE_EQ(tv->rectForRow({0, 4}).height(), grid->frame().maxY() + 40);
    }
}

TEST_F(SeriesPageTest, CellsShowArabicDigitsAndTheWatchedMarks) {
    server->setFault("/ios/episodes",
                     service::Fault{.body = answerWith({{71, 7, 30}, {72, 12, 45}, {73, 1090, std::nullopt}}),
                                    .content_type = "application/json"});
    // Set before the page loads; 5 is in no answer, so only the episode with id 72 should show its
    // mark.
    done_ids() = {72, 5};
    showAndWait(listed());
    struct Row {
        const char* num;
        const char* length;
        const char* num2;
        bool watched;
    };
    // num shows the sort number in Arabic-Indic digits after a label and three spaces, num2 the
    // same number in Western digits; a null length leaves the length text empty.
    const Row rows[] = {
        {"الحلقة   ٧", "٣٠ دقيقة", "7", false},
        {"الحلقة   ١٢", "٤٥ دقيقة", "12", true},
        {"الحلقة   ١٠٩٠", "", "1090", false},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        auto c = cell(i);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->num()->text(), rows[i].num);
        EXPECT_EQ(c->long_()->text(), rows[i].length);
        EXPECT_EQ(c->num2()->text(), rows[i].num2);
        EXPECT_EQ(c->done()->isHidden(), !rows[i].watched);
    }

    // Two columns of (width - 10) / 2 x 160, whatever the grid's width.
    for (double width : {375.0, 370.0, 320.0}) {
        SCOPED_TRACE("grid width " + std::to_string(width));
        ui::Rect f = grid->frame();
        // Only the width changes; the layout pass recomputes the items, e.g. 375 gives (375 - 10)
        // / 2 = 182.5 and 320 gives 155.
        grid->setFrame({f.x(), f.y(), width, f.height()});
        window->layoutIfNeeded();
        auto first = cell(0), second = cell(1), third = cell(2);
        ASSERT_TRUE(first && second && third);
        EXPECT_DOUBLE_EQ(first->frame().width(), (width - 10) / 2);
        EXPECT_DOUBLE_EQ(first->frame().height(), 160);
        EXPECT_EQ(second->frame().minY(), first->frame().minY());
        // The third item starts a second row 170 below the first: a 160-high item plus 10 points
        // of spacing.
        EXPECT_NEAR(third->frame().minY() - first->frame().minY(), 170, 1e-9);
    }
}

TEST_F(SeriesPageTest, TappingAnEpisodeMarksItWatchedOnceAndOpensThePlayer) {
    // The first id is past 32 bits: it reaches the player whole.
    constexpr std::int64_t kWide = (std::int64_t{1} << 32) + 71;
    server->setFault("/ios/episodes",
                     service::Fault{.body = answerWith({{kWide, 1, 30}, {72, 2, 45}}), .content_type = "application/json"});
    // The stored list already holds an id from elsewhere; a new mark is appended after it.
    done_ids() = {5};
    showAndWait(listed());
    usePlayerStandin();

    // Tapping the second item (id 72) appends its id in memory and in storage before the player
    // opens.
    tapEpisode(1);
    EXPECT_EQ(done_ids(), (std::vector<std::int64_t>{5, 72}));
    EXPECT_EQ(stored(kDoneKey), (std::vector<std::int64_t>{5, 72}));
    EXPECT_FALSE(cell(1)->done()->isHidden()) << "the tapped item shows its mark at once";
    EXPECT_TRUE(cell(0)->done()->isHidden());
    EXPECT_EQ(table->selected_pik, 1);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]->vod_id, 72);
    EXPECT_EQ(window->topViewController(), players[0]);
    EXPECT_EQ(players[0]->modalPresentationStyle(), ui::ModalPresentationStyle::fullScreen);
    players[0]->dismiss(false);
    settle();

    // Already watched: nothing is stored (a value put there meanwhile stays),
    // yet the player opens for it.
    UserDefaults::standard().set(kDoneKey, std::vector<std::int64_t>{424242});
    tapEpisode(1);
    EXPECT_EQ(done_ids(), (std::vector<std::int64_t>{5, 72}));
    // A second tap on an already-marked episode leaves storage untouched, yet still opens a
    // player.
    EXPECT_EQ(stored(kDoneKey), (std::vector<std::int64_t>{424242}));
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[1]->vod_id, 72);
    players[1]->dismiss(false);
    settle();

    // A new mark rewrites storage from the in-memory list, so the value put there directly is
    // replaced.
    tapEpisode(0);
    EXPECT_EQ(stored(kDoneKey), (std::vector<std::int64_t>{5, 72, kWide}));
    ASSERT_EQ(players.size(), 3u);
    EXPECT_EQ(players[2]->vod_id, kWide);
    // With no cast session, no tap asks the service for a cast link.
    EXPECT_EQ(requestsTo("/ios/getLinkgc"), 0u);
}

TEST_F(SeriesPageTest, WithACastSessionTheTapOffersAChoice) {
    server->setFault("/ios/episodes",
                     service::Fault{.body = answerWith({{71, 1, 30}, {72, 2, 45}}), .content_type = "application/json"});
    showAndWait(listed());
    usePlayerStandin();
    // The session is connected while the context's cast state claims otherwise.
    connectSession();
    // The tap asks only whether a session is connected, not the cast state.
    cast::CastContext::sharedInstance()->setCastStateForTesting(cast::CastStateNotConnected);

    tapEpisode(0);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    // With a session, the tap shows a choice first instead of opening the player.
    EXPECT_TRUE(players.empty());
    EXPECT_EQ(alert->preferredStyle(), ui::AlertController::Style::alert);
    EXPECT_EQ(alert->titleLabel()->text(), "تشغيل الحلقة");
    EXPECT_EQ(alert->message(), "اين تريد مشاهدة الحلقة ؟");
    // Three actions in order: phone, cast, and a destructive back.
    ASSERT_EQ(alert->actions().size(), 3u);
    const std::pair<const char*, ui::AlertAction::Style> expected[] = {
        {"علي الهاتف", ui::AlertAction::Style::standard},
        {"علي كروم كاست", ui::AlertAction::Style::standard},
        {"رجوع", ui::AlertAction::Style::destructive},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(alert->actions()[i]->title(), expected[i].first);
        EXPECT_EQ(alert->actions()[i]->style(), expected[i].second);
    }

    // Back: the alert closes, nothing plays, the episode stays marked.
    choose("رجوع");
    EXPECT_FALSE(shownAlert());
    EXPECT_EQ(window->topViewController(), nav);
    EXPECT_TRUE(players.empty());
    // The episode was marked at the tap, before any choice, so going back keeps the mark in memory
    // and storage.
    EXPECT_EQ(done_ids(), std::vector<std::int64_t>{71});
    EXPECT_EQ(stored(kDoneKey), std::vector<std::int64_t>{71});
    EXPECT_EQ(requestsTo("/ios/getLinkgc"), 0u);

    // On the phone: the player for the tapped episode.
    tapEpisode(1);
    choose("علي الهاتف");
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]->vod_id, 72);
    EXPECT_EQ(window->topViewController(), players[0]);
}

TEST_F(SeriesPageTest, CastingLoadsTheEpisodeOnTheReceiver) {
    // The service's default answer and link are used; the third episode is the one cast.
    showAndWait(listed());
    auto session = connectSession();
    auto* context = cast::CastContext::sharedInstance();
    auto episode = table->epiks[2];

    CoutCapture out;
    tapEpisode(2);
    choose("علي كروم كاست");
    // The page prints a line naming getLinkgc once the link answer is handled; the pump waits for
    // it.
    ASSERT_TRUE(pump([&] { return out.has("getLinkgc"); })) << out.text();
    settle();

    auto request = lastRequestTo("/ios/getLinkgc");
    ASSERT_TRUE(request);
    // The episode id is optional in the table's list, so it is unwrapped for the body.
    EXPECT_EQ(request->body, "epik=" + std::to_string(*episode.id));
    EXPECT_EQ(request->header("api-key"), Config::builtin().api_key);

    const auto& loads = session->remoteMediaClient()->loadRequests();
    ASSERT_EQ(loads.size(), 1u);
    const cast::MediaInformation& media = loads[0];
    // The default link answer points at the service's own playlist under the base address.
    EXPECT_EQ(media.contentURL, base + "/media/series.m3u8");
    EXPECT_EQ(media.streamType, cast::MediaStreamType::None);
    EXPECT_STREQ(cast::streamTypeName(media.streamType), "NONE");
    EXPECT_EQ(media.contentType, "application/vnd.apple.mpegurl");
    ASSERT_TRUE(media.metadata);
    EXPECT_EQ(media.metadata->metadataType(), cast::MediaMetadataTypeGeneric);
    EXPECT_EQ(media.metadata->stringForKey(cast::kMetadataKeyTitle), "ظلال المدينة القديمة");
    // Western digits and one space, unlike the grid cell.
    EXPECT_EQ(media.metadata->stringForKey(cast::kMetadataKeySubtitle), "الحلقة " + std::to_string(episode.sort));
    // One image, the series poster at 200 x 285.
    EXPECT_EQ(media.metadata->images(), (std::vector<cast::Image>{{base + "/images/poster-301.jpg", 200, 285}}));
    // Once the load is sent, the expanded controls are presented once.
    EXPECT_EQ(context->expandedControlsPresentations(), 1);
    EXPECT_EQ(done_ids(), std::vector<std::int64_t>{*episode.id});
}

TEST_F(SeriesPageTest, CastingFailuresLoadNothing) {
    showAndWait(listed());
    auto* context = cast::CastContext::sharedInstance();
    struct Case {
        const char* name;
        std::optional<service::Fault> fault;
        enum { connected, noMediaClient, ended } session;
        bool loads;
        bool controls;
        const char* printed;
    };
    // In all six cases nothing is loaded; only the two with a good link but no usable session
    // still show the expanded controls, and each case waits for its own printed text.
    const Case cases[] = {
        {"no answer", service::Fault{.drop = true}, Case::connected, false, false, "getLinkgc failed"},
        {"trailing line break", service::Fault{.body = "http://media.example/a.m3u8\n", .content_type = "text/plain"},
         Case::connected, false, false, "invalid mediaURL"},
        {"not an address", service::Fault{.status = 404, .body = "unknown episode", .content_type = "text/plain"},
         Case::connected, false, false, "invalid mediaURL"},
        {"empty body", service::Fault{.body = "", .content_type = "text/plain"}, Case::connected, false, false,
         "getLinkgc"},
        {"session without media client", std::nullopt, Case::noMediaClient, false, true, "getLinkgc: http"},
        {"session ended meanwhile", std::nullopt, Case::ended, false, true, "getLinkgc: http"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With no fault the service gives its default link, used by the session cases.
        if (c.fault)
            server->setFault("/ios/getLinkgc", *c.fault);
        else
            server->clearFault("/ios/getLinkgc");
        auto session = connectSession();
        auto client = std::make_shared<cast::RemoteMediaClient>();
        // The no-client case gives the session no media client; the others keep one so its load
        // requests can be checked.
        session->setRemoteMediaClient(c.session == Case::noMediaClient ? nullptr : client);
        // The presentation count keeps growing across cases in the same context, so each case
        // compares against its own starting value.
        const int before = context->expandedControlsPresentations();
        // Cleared so each case proves the tapped episode gets marked again.
        done_ids().clear();

        CoutCapture out;
        tapEpisode(0);
        // Here the session is dropped after the tap but before the cast choice.
        if (c.session == Case::ended)
            cast::CastContext::sharedInstance()->sessionManager().setCurrentCastSessionForTesting(nullptr);
        choose("علي كروم كاست");
        ASSERT_TRUE(pump([&] { return out.has(c.printed); })) << out.text();
        settle();
        EXPECT_EQ(client->loadRequests().empty(), !c.loads);
        EXPECT_EQ(context->expandedControlsPresentations() - before, c.controls ? 1 : 0);
        EXPECT_EQ(done_ids(), std::vector<std::int64_t>{*table->epiks[0].id}) << "marked whatever the outcome";
        EXPECT_EQ(window->topViewController(), nav) << "nothing presented or dismissed";
        EXPECT_EQ(nav->topViewController(), page);
    }
}

TEST_F(SeriesPageTest, TheHeartTogglesTheFavouriteAndItsTopic) {
    // 301 appears twice, so the first tap must remove every occurrence, not just one.
    fav_ids() = {5, 301, 7, 301};
    // Subscribed beforehand, matching a favourite series, so the first tap is expected to
    // unsubscribe.
    Messaging::messaging().subscribe("/topics/301");
    showAndWait(listed());
    auto heart = page->fakButton();
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->image(ui::ControlStates::normal).systemName(), "suit.heart.fill");

    struct Step {
        std::vector<std::int64_t> favourites;
        const char* symbol;
        bool subscribed;
    };
    // Each tap flips the state: removal drops all copies of 301, adding it appends it at the end,
    // and the topic is subscribed exactly when 301 is a favourite.
    const Step steps[] = {
        {{5, 7}, "suit.heart", false},            // every occurrence goes
        {{5, 7, 301}, "suit.heart.fill", true},   // back at the end
        {{5, 7}, "suit.heart", false},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(window->tap(heart));
        settle();
        EXPECT_EQ(fav_ids(), s.favourites);
        EXPECT_EQ(stored(kFavouritesKey), s.favourites);
        EXPECT_EQ(heart->image(ui::ControlStates::normal).systemName(), s.symbol);
        const auto& topics = Messaging::messaging().topics();
        EXPECT_EQ(std::count(topics.begin(), topics.end(), "/topics/301"), s.subscribed ? 1 : 0);
    }
    // Favourites and topics change locally; no request is sent for them.
    EXPECT_EQ(requestsTo("/ios/episodes"), 1u) << "the heart sends no request";
}

TEST_F(SeriesPageTest, BeforeSymbolImagesTheHeartIsLeftAlone) {
    // Below the symbol-image system version, tapping the heart changes neither the favourites, nor
    // the image, nor the topics.
    ui::Device::current().setSystemVersion("12.4");
    fav_ids() = {301};
    showAndWait(listed());
    auto heart = page->fakButton();
    const ui::Image storyboardImage = heart->image(ui::ControlStates::normal);
    ASSERT_TRUE(window->tap(heart));
    settle();
    EXPECT_EQ(fav_ids(), std::vector<std::int64_t>{301});
    EXPECT_EQ(heart->image(ui::ControlStates::normal), storyboardImage);
    EXPECT_TRUE(Messaging::messaging().topics().empty());
}

TEST_F(SeriesPageTest, EachAppearanceWithAConnectedSessionShowsTheExpandedControls) {
    struct Case {
        cast::CastState state;
        bool session;
        int presentations;  // after the first and a second appearance
    };
    const Case cases[] = {
        {cast::CastStateConnected, true, 2},      {cast::CastStateConnecting, true, 0},
        {cast::CastStateNotConnected, true, 0},   {cast::CastStateNoDevicesAvailable, true, 0},
        {cast::CastStateConnected, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + (c.session ? " with" : " without") + " a session");
        // TearDown then SetUp gives each case a fresh cast context, window and service, since
        // state and presentation counts would otherwise carry over.
        TearDown();
        SetUp();
        auto* context = cast::CastContext::sharedInstance();
        context->setCastStateForTesting(c.state);
        if (c.session) connectSession();
        show(listed());
        // Pushing and popping another controller makes the page appear a second time.
        nav->pushViewController(std::make_shared<PlayerStandin>(), false);
        settle();
        nav->popViewController(false);
        settle();
        // Only a connected state with a session present shows the controls, once per appearance;
        // every other case shows none.
        EXPECT_EQ(context->expandedControlsPresentations(), c.presentations);
    }
}

TEST_F(SeriesPageTest, AFailedRequestLeavesTheStoryboardTexts) {
    // The storyboard's texts, as a page with no answer yet shows them.
    auto fresh = storyboard().instantiateAs<ContainerTableViewController>("seriesDetails");
    fresh->this_ser = std::nullopt;
    fresh->loadViewIfNeeded();
    const std::string type = fresh->typeLabel()->text(), overview = fresh->overviewLabel()->text(),
                      castText = fresh->castLabel()->text(), heading = fresh->epis_title()->text();

    // A dropped connection, an HTML body with status 200, and JSON without details: each must be
    // printed as a failure and change nothing.
    const service::Fault faults[] = {
        {.drop = true},
        {.status = 200, .body = "<html>busy</html>", .content_type = "text/html"},
        {.body = "{\"epiks\": []}", .content_type = "application/json"},  // no details
    };
    for (const auto& f : faults) {
        // The dropped case has no body, so its trace reads "dropped".
        SCOPED_TRACE(f.body.value_or("dropped"));
        server->setFault("/ios/episodes", f);
        showAndWait(listed());
        EXPECT_NE(printed.find("episodes: "), std::string::npos) << "the failure is printed";
        EXPECT_EQ(table->typeLabel()->text(), type);
        EXPECT_EQ(table->overviewLabel()->text(), overview);
        EXPECT_EQ(table->castLabel()->text(), castText);
        EXPECT_EQ(table->epis_title()->text(), heading);
        EXPECT_DOUBLE_EQ(table->cvHeight()->constant(), 0);
        EXPECT_EQ(grid->numberOfItemsInSection(0), 0);
        EXPECT_FALSE(table->wview()->lastRequest());
        EXPECT_FALSE(shownAlert());
        // The heart works all the same.
        ASSERT_TRUE(window->tap(page->fakButton()));
        EXPECT_EQ(page->fakButton()->image(ui::ControlStates::normal).systemName(), "suit.heart.fill");
        fav_ids().clear();
    }
}

TEST_F(SeriesPageTest, TheTableGetsACopyOfTheSeries) {
    showAndWait(listed());
    // The table has its own series value; changing the page's afterwards leaves the table's
    // unchanged.
    ASSERT_TRUE(table->this_ser);
    EXPECT_EQ(*table->this_ser, listed());
    page->this_ser.title = "changed";
    EXPECT_EQ(table->this_ser->title, "ظلال المدينة القديمة");
    // Page and table both point at the shared context's session manager.
    EXPECT_EQ(table->sessionManager, &cast::CastContext::sharedInstance()->sessionManager());
    EXPECT_EQ(page->sessionManager, &cast::CastContext::sharedInstance()->sessionManager());
    EXPECT_EQ(requestsTo("/ios/episodes"), 1u);
}

TEST_F(SeriesPageTest, EveryAppearanceLocksPortraitAndTheEdgeSwipeLeaves) {
    auto delegate = std::make_shared<LockingDelegate>();
    ui::Application::shared().setDelegate(delegate);
    // The device starts in landscape; the page's appearance forces it, and the delegate's lock, to
    // portrait.
    ui::Device::current().setOrientation(ui::DeviceOrientation::landscapeLeft);
    showAndWait(listed());
    EXPECT_EQ(delegate->orientationLock, ui::InterfaceOrientationMask::portrait);
    EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::portrait);

    // The lock is loosened, then a push and pop makes the page appear again, which must lock
    // portrait once more.
    delegate->orientationLock = ui::InterfaceOrientationMask::all;
    nav->pushViewController(std::make_shared<PlayerStandin>(), false);
    settle();
    nav->popViewController(false);
    settle();
    EXPECT_EQ(delegate->orientationLock, ui::InterfaceOrientationMask::portrait);

    // A pan from the left edge pops one level.
    auto middle = std::make_shared<ui::ViewController>();
    // A middle level is put between root and page so a single pop can be told from a pop to root.
    nav->setViewControllers({root, middle, page});
    settle();
    // A drag from x 2 to x 200 at height 400, over 12 steps, starts at the left edge.
    window->drag({2, 400}, {200, 400}, 12);
    settle();
    EXPECT_EQ(nav->topViewController(), middle);
}

TEST_F(SeriesPageTest, BackReturnsToTheRootOfTheStack) {
    showAndWait(listed());
    auto middle = std::make_shared<ui::ViewController>();
    nav->setViewControllers({root, middle, page});
    settle();
    // The back button pops straight to root, dropping the middle level as well.
    ASSERT_TRUE(window->tap(page->bck()));
    settle();
    EXPECT_EQ(nav->viewControllers(), std::vector<std::shared_ptr<ui::ViewController>>{root});
}

TEST_F(SeriesPageTest, TheTrailerTileOpensTheTrailerInTheBrowser) {
    showAndWait(listed());
    auto trailer = table->wview();
    // Waits until the trailer no longer reports usesEngine before tapping it.
    ASSERT_TRUE(MainQueue::main().runUntil([&] { return !trailer->usesEngine(); }));
    auto tv = table->tableView();
    // Scrolls so the trailer row (row 3) starts 200 points below the top, capped at the largest
    // offset.
    tv->setContentOffset({0, std::min(tv->maxContentOffset().y, tv->rectForRow({0, 3}).minY() - 200)});
    window->layoutIfNeeded();
    ASSERT_TRUE(window->tap(trailer));
    ASSERT_EQ(opened.size(), 1u);
    // The browser gets the same address the trailer loaded.
    EXPECT_EQ(opened[0], trailer->lastRequest()->url);

    // A configured address of another scheme is never handed on.
    Config c = config();
    c.trailer_host = "file:///etc/";
    setConfig(c);
    opened.clear();
    showAndWait(listed());
    trailer = table->wview();
    tv = table->tableView();
    tv->setContentOffset({0, std::min(tv->maxContentOffset().y, tv->rectForRow({0, 3}).minY() - 200)});
    window->layoutIfNeeded();
    ASSERT_TRUE(window->tap(trailer));
    // With a file address as trailer host, tapping the trailer hands nothing to the opener.
    EXPECT_TRUE(opened.empty());
}

TEST_F(SeriesPageTest, ThePlayerSegueOfTheStoryboardPresentsThePlayerAsASheet) {
    auto details = storyboard().instantiateAs<ContainerTableViewController>("seriesDetails");
    ASSERT_TRUE(details);
    const ui::SegueDescriptor* tok = details->segues().find("tok");
    ASSERT_TRUE(tok);
    EXPECT_EQ(tok->kind, ui::SegueKind::presentModally);
    // A sheet, so the user can swipe the player away.
    EXPECT_EQ(tok->style, ui::ModalPresentationStyle::automatic);
    auto destination = tok->destination();
    ASSERT_TRUE(destination);
    EXPECT_STREQ(destination->className(), "AdvancedPlayerViewController");
    EXPECT_TRUE(std::dynamic_pointer_cast<EpisodePlayerInput>(destination));
    // Instantiating the destination does not load its view.
    EXPECT_FALSE(destination->isViewLoaded());
}

TEST_F(SeriesPageTest, ATileOfTheSeriesHomeOpensThePageWithThatSeries) {
    const lt_ser a{301, "ظلال المدينة القديمة", poster(301), 11};
    const lt_ser b{302, "الثاني", poster(302), 11};
    // A single category holds both series, so the home grid shows a at item 0 and b at item 1.
    all_categories() = {ctgry{0, "الكل", std::vector<lt_ser>{a, b}}};
    auto home = storyboard().instantiateAs<OneViewController>("seriesHome");
    nav = std::make_shared<ui::NavigationController>(home);
    nav->setNavigationBarHidden(true);
    window = std::make_shared<ui::Window>();
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    settle();
    // Item 1 of the second grid is series b's tile.
    auto tile = home->secondCV()->cellForItem({0, 1});
    ASSERT_TRUE(tile);
    ASSERT_TRUE(window->tap(tile));
    settle();
    page = std::dynamic_pointer_cast<OneeViewController>(nav->topViewController());
    ASSERT_TRUE(page) << "the page is pushed";
    // The pushed page carries b, and its request asks for b's id.
    EXPECT_EQ(page->this_ser, b);
    ASSERT_TRUE(pump([&] { return requestsTo("/ios/episodes") == 1; }));
    EXPECT_EQ(lastRequestTo("/ios/episodes")->body, "ser=302");
}

// Renders the page for a look by eye (paths printed).
TEST_F(SeriesPageTest, ScreenshotsOfThePage) {
    render::Renderer renderer;
    // The stored ids and favourite 301 give a watched mark and a filled heart in the picture.
    done_ids() = {30102};
    fav_ids() = {301};
    showAndWait(listed());
    // Let the images arrive.
    pump([&] { return static_cast<bool>(page->bg()->image()) && static_cast<bool>(cell(0)->photo()->image()); }, 10);
    settle();
    // The output directory comes from the ZV_SERIESPAGE_SCREENSHOTS macro and is created when
    // absent.
    fs::create_directories(ZV_SERIESPAGE_SCREENSHOTS);
    const std::string top = std::string(ZV_SERIESPAGE_SCREENSHOTS) + "/series-page-top.png";
    ASSERT_TRUE(renderer.writePng(*window, top, MainQueue::main().now() + 5));
    auto tv = table->tableView();
    // Scrolled to the end so the episode grid fills the second picture; the wait for the sixth
    // cell's image is likewise ignored.
    tv->setContentOffset({0, tv->maxContentOffset().y});
    pump([&] { return cell(5) && static_cast<bool>(cell(5)->photo()->image()); }, 10);
    settle();
    const std::string bottom = std::string(ZV_SERIESPAGE_SCREENSHOTS) + "/series-page-episodes.png";
    ASSERT_TRUE(renderer.writePng(*window, bottom, MainQueue::main().now() + 5));
    std::cerr << "screenshots: " << top << " " << bottom << std::endl;
}

}  // namespace
}  // namespace zv::app
