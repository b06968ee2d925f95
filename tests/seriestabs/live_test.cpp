// The live channels tab against zorivel-service's live list: the strip with
// "All" in front, the grid of the selected category, the failure alert with
// its retry, and the play address handed to the player.
#include "tests/seriestabs/tabs_support.h"

#include <nlohmann/json.hpp>

#include "player/advanced_player_view_controller.h"

namespace zv::app::tabs_test {
namespace {

class LiveTest : public TabTest {
protected:
    // Opens the live tab through the fixture's show helper and checks that every outlet the tests
    // touch is connected; later steps dereference these views without further checks.
    std::shared_ptr<LivViewController> open() {
        auto screen = show<LivViewController>("liveChannels");
        EXPECT_TRUE(screen && screen->categoriesCollectionView() && screen->itemsCollectionView() &&
                    screen->my_indi() && screen->topLabel() && screen->novodLabel());
        return screen;
    }
    // Stops waiting as soon as categories arrive or a failure alert is on top, so a failed load
    // does not wait out the pump. settle then lets pending work finish. Returns true only when
    // categories were filled.
    bool loaded(LivViewController& screen) {
        bool done = pump([&] { return !screen.all_cats.empty() || topAs<ui::AlertController>(); });
        settle();
        return done && !screen.all_cats.empty();
    }
    // Yields null when the collection view returns no cell for the row or the cell is of another
    // class.
    std::shared_ptr<liveCategoryCollectionCell> stripCell(LivViewController& screen, int row) {
        return std::dynamic_pointer_cast<liveCategoryCollectionCell>(
            screen.categoriesCollectionView()->cellForItem({0, row}));
    }
    std::shared_ptr<liveItemCollectionCell> channelCell(LivViewController& screen, int row) {
        return std::dynamic_pointer_cast<liveItemCollectionCell>(screen.itemsCollectionView()->cellForItem({0, row}));
    }
    // Rows without a visible cell are recorded as "<not shown>", so a mismatch names the row
    // instead of dereferencing null.
    std::vector<std::string> channelNames(LivViewController& screen) {
        std::vector<std::string> names;
        for (int i = 0; i < screen.itemsCollectionView()->numberOfItemsInSection(0); ++i) {
            auto cell = channelCell(screen, i);
            names.push_back(cell && cell->nameLabel() ? cell->nameLabel()->text() : "<not shown>");
        }
        return names;
    }
    // Scrolls the strip so that `row` is on screen, then taps it.
    bool tapCategory(LivViewController& screen, int row) {
        auto strip = screen.categoriesCollectionView();
        // Without the scroll, a category past the strip's visible width may have no cell and
        // stripCell would return null. The scroll is not animated, and layoutIfNeeded applies it
        // before the lookup.
        strip->scrollToItem({0, row}, ui::ScrollPosition::centeredHorizontally, false);
        window_->layoutIfNeeded();
        return tap(stripCell(screen, row));
    }
    // times = 1 replaces the service's answer for a single request only. A second fetch would get
    // the ordinary list, so the request counts below show whether the screen fetched again.
    void answerOnce(const nlohmann::json& body) {
        service::Fault fault;
        fault.body = body.dump();
        fault.content_type = "application/json";
        fault.times = 1;
        // Late enough to see the screen loading.
        fault.delay_ms = 300;
        server->setFault("/ios/live", fault);
    }
};

TEST_F(LiveTest, AllComesFirstAndEachCategoryShowsItsChannels) {
    // Channel a2 belongs to both A and B, and C has no channels, to exercise duplicates and an
    // empty category.
    answerOnce(nlohmann::json::parse(R"([
        {"name": "A", "items": [{"name": "a1", "photo": "", "lnk": "a1"}, {"name": "a2", "photo": "", "lnk": "a2"}]},
        {"name": "B", "items": [{"name": "b1", "photo": "", "lnk": "b1"}, {"name": "a2", "photo": "", "lnk": "a2"}]},
        {"name": "C", "items": []}
    ])"));
    auto screen = open();
    EXPECT_TRUE(screen->my_indi()->isAnimating());
    ASSERT_TRUE(loaded(*screen));
    EXPECT_FALSE(screen->my_indi()->isAnimating());
    EXPECT_EQ(requestsTo("/ios/live"), 1u);

    struct Step {
        int tap;  // -1: as loaded
        std::vector<std::string> names;
    };
    // The steps run in order on one screen, so each starts from the selection the previous one
    // left. Row 0 is the "All" the screen puts in front, so the service's categories sit one row
    // further on.
    const Step steps[] = {
        {-1, {"a1", "a2", "b1", "a2"}},  // a channel of two categories stands twice under All
        {1, {"a1", "a2"}},
        {1, {"a1", "a2"}},  // the selected one again: the same steps
        {2, {"b1", "a2"}},
        {3, {}},  // an empty category
        {0, {"a1", "a2", "b1", "a2"}},
    };
    const std::vector<std::string> strip = {"All", "A", "B", "C"};
    for (const auto& s : steps) {
        SCOPED_TRACE("tap on " + std::to_string(s.tap));
        // Cleared so the dissolve count below sees only this step's tap.
        window_->clearEffects();
        if (s.tap >= 0) ASSERT_TRUE(tapCategory(*screen, s.tap));
        // tap -1 maps to row 0: as loaded, All is selected.
        const int selected = std::max(s.tap, 0);
        EXPECT_EQ(screen->selected_cat, selected);
        EXPECT_EQ(channelNames(*screen), s.names);
        ASSERT_EQ(screen->categoriesCollectionView()->numberOfItemsInSection(0), 4);
        for (int row = 0; row < 4; ++row) {
            auto cell = stripCell(*screen, row);
            if (!cell) continue;  // scrolled off
            auto label = cell->nameLabel();
            EXPECT_EQ(label->text(), strip[static_cast<std::size_t>(row)]);
            // The selected row is black with white text and every other row is the inverse.
            EXPECT_EQ(label->backgroundColor(), row == selected ? ui::Color::black() : ui::Color::white());
            EXPECT_EQ(label->textColor(), row == selected ? ui::Color::white() : ui::Color::black());
        }
        if (s.tap < 0) continue;
        // A 0.3 s cross-dissolve of the whole screen on every tap.
        int dissolves = 0;
        // Only transitions on the screen's root view count. Exactly one is expected per tap, even
        // when the selected category is tapped again.
        for (const auto& e : window_->effects())
            if (e.kind == ui::EffectKind::transition && e.view.lock() == screen->view()) {
                ++dissolves;
                EXPECT_DOUBLE_EQ(e.duration, 0.3);
                EXPECT_EQ(e.options & ui::AnimationOption::transitionMask, ui::AnimationOption::transitionCrossDissolve);
            }
        EXPECT_EQ(dissolves, 1);
    }
    // Still one request after all the taps: switching categories filters the loaded list without
    // fetching.
    EXPECT_EQ(requestsTo("/ios/live"), 1u);
}

TEST_F(LiveTest, SizesFollowEachViewsOwnFrame) {
    auto screen = open();
    ASSERT_TRUE(loaded(*screen));
    auto strip = stripCell(*screen, 0);
    auto channel = channelCell(*screen, 0);
    ASSERT_TRUE(strip && channel);
    const auto s = screen->categoriesCollectionView()->frame();
    const auto g = screen->itemsCollectionView()->frame();
    // For example, a grid 370 wide gives channel tiles (370 - 10) * 0.5 = 180 wide, while strip
    // cells take 1/2.7 of the strip's width and its full height.
    EXPECT_NEAR(strip->frame().width(), s.width() / 2.7, 1e-9);
    EXPECT_NEAR(strip->frame().height(), s.height(), 1e-9);
    EXPECT_NEAR(channel->frame().width(), (g.width() - 10) * 0.5, 1e-9);
    EXPECT_NEAR(channel->frame().height(), 70, 1e-9);
    // The service's pictures arrive in the tiles.
    EXPECT_TRUE(pump([&] { return !channel->photoView()->image().isNull(); }));
}

TEST_F(LiveTest, AFailureOffersARetryThatFillsTheListsAsAFirstSuccess) {
    // A body that is not a JSON list fails the load. times = 2 fails the first two requests, so
    // the second retry reaches the service's real list.
    service::Fault broken;
    broken.body = "<html>not a list</html>";
    broken.times = 2;
    server->setFault("/ios/live", broken);
    appcore_test::CoutCapture console;
    auto screen = open();
    // On each failure, the spinner keeps running, nothing is loaded, and the request count equals
    // the attempt number. This shows that the alert comes from exactly that request.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("failure " + std::to_string(attempt));
        ASSERT_TRUE(pump([&] { return topAs<ui::AlertController>() != nullptr; }));
        settle();
        auto alert = topAs<ui::AlertController>();
        EXPECT_EQ(alert->title(), "لا توجد شبكة");
        EXPECT_EQ(alert->message(), "تأكد من وجود شبكة انترنت لديك \xE2\x9A\xA0\xEF\xB8\x8F");
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->style(), ui::AlertAction::Style::standard);
        EXPECT_TRUE(screen->my_indi()->isAnimating());
        EXPECT_TRUE(screen->all_cats.empty());
        EXPECT_EQ(screen->categoriesCollectionView()->numberOfItemsInSection(0), 0);
        EXPECT_EQ(requestsTo("/ios/live"), static_cast<std::size_t>(attempt));
        // The retry action starts a new request, which the next iteration or the final load check
        // then observes.
        ASSERT_TRUE(tap(alertButton("حاول مرة اخرى")));
    }
    // The failures leave a message on standard output.
    EXPECT_FALSE(console.text().empty());
    ASSERT_TRUE(loaded(*screen));
    EXPECT_FALSE(screen->my_indi()->isAnimating());
    EXPECT_EQ(requestsTo("/ios/live"), 3u);
    ASSERT_GE(screen->all_cats.size(), 2u);
    EXPECT_EQ(screen->all_cats[0].name, "All");
    // After the late success, the lists look like a first load: All is prepended, its channels are
    // shown and its strip cell is selected.
    EXPECT_EQ(screen->showing_lives, screen->all_cats[0].items);
    EXPECT_EQ(stripCell(*screen, 0)->nameLabel()->backgroundColor(), ui::Color::black());
}

TEST_F(LiveTest, AnEmptyAnswerShowsAllAlone) {
    // An empty array is a successful answer, not a failure: no alert, and All stands alone with no
    // channels.
    answerOnce(nlohmann::json::array());
    auto screen = open();
    ASSERT_TRUE(loaded(*screen));
    ASSERT_EQ(screen->all_cats.size(), 1u);
    EXPECT_EQ(screen->all_cats[0].name, "All");
    EXPECT_EQ(screen->itemsCollectionView()->numberOfItemsInSection(0), 0);
    EXPECT_FALSE(topAs<ui::AlertController>());
}

TEST_F(LiveTest, AChannelOpensThePlayerOnItsAddressByteForByte) {
    // The link holds &, #, a percent escape and a trailing blank. The expected address appends it
    // unchanged, so any escaping, decoding or trimming fails the comparison.
    const std::string lnk = "b1&x=1#frag %41 end ";
    answerOnce(nlohmann::json::parse(R"([
        {"name": "A", "items": [{"name": "a1", "photo": "", "lnk": "a1"}]},
        {"name": "B", "items": [{"name": "b1", "photo": "", "lnk": "b1&x=1#frag %41 end "}]}
    ])"));
    auto screen = open();
    ASSERT_TRUE(loaded(*screen));
    // Under All and under B alike.
    for (int category : {0, 2}) {
        SCOPED_TRACE("category " + std::to_string(category));
        if (category) ASSERT_TRUE(tapCategory(*screen, category));
        // Under All, b1 follows a1 and sits at row 1. Under B (strip row 2), it is row 0.
        const int row = category ? 0 : 1;
        ASSERT_TRUE(tap(channelCell(*screen, row)));
        EXPECT_EQ(screen->selected_item, row);
        auto player = topAs<AdvancedPlayerViewController>();
        ASSERT_TRUE(player);
        EXPECT_EQ(player->video_url, base + "/ios/live/mo.m3u8?link=" + lnk);
        EXPECT_EQ(player->vod_id, 0);
        // Dismissed without animation and settled, so the next iteration taps on the tab rather
        // than on the player.
        player->dismiss(false);
        settle();
    }
}

}  // namespace
}  // namespace zv::app::tabs_test
