// The favourites tab: tiles in the order of `fav_ids`, the empty label, and
// the series page it opens.
#include "tests/seriestabs/tabs_support.h"

#include "platform/foundation/user_defaults.h"

namespace zv::app::tabs_test {
namespace {

class FavouritesTest : public TabTest {
protected:
    void SetUp() override {
        TabTest::SetUp();
        auto poster = [&](int id) { return base + "/images/poster-" + std::to_string(id) + ".jpg"; };
        all_series() = {
            lt_ser{301, "الأول", poster(301), 1},
            lt_ser{302, "الثاني", poster(302), 1},
            lt_ser{std::nullopt, "بلا رقم", poster(303), 1},
            lt_ser{303, "الثالث", poster(303), 2},
            lt_ser{303, "الثالث مكرر", poster(304), 2},
        };
    }

    std::shared_ptr<fakViewController> open() {
        auto screen = show<fakViewController>("favouritesNav");
        EXPECT_TRUE(screen && screen->fCV() && screen->none());
        return screen;
    }

    std::shared_ptr<OneItemCell> tile(fakViewController& screen, int row) {
        return std::dynamic_pointer_cast<OneItemCell>(screen.fCV()->cellForItem({0, row}));
    }

    // Waits for the poster of every visible tile that has an address to arrive.
    bool postersArrive(fakViewController& screen) {
        return pump([&] {
            for (int i = 0; i < screen.fCV()->numberOfItemsInSection(0); ++i) {
                auto t = tile(screen, i);
                if (t && !t->name()->text().empty() && t->portrait()->image().isNull()) return false;
            }
            return true;
        });
    }
};

TEST_F(FavouritesTest, TilesFollowTheOrderOfTheFavouritesNotTheCatalogue) {
    struct Case {
        std::vector<std::int64_t> favourites;
        std::vector<std::string> titles;
        bool labelHidden;
    };
    const Case cases[] = {
        {{}, {}, false},
        {{303, 301}, {"الثالث", "الأول"}, true},  // two with id 303: the first in the catalogue
        {{302, 302, 301}, {"الثاني", "الثاني", "الأول"}, true},
        {{999, 301}, {"", "الأول"}, true},  // an id no series carries still has its tile
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.favourites));
        fav_ids() = c.favourites;
        auto screen = open();
        ASSERT_TRUE(screen);
        EXPECT_EQ(tileTitles(*screen->fCV()), c.titles);
        EXPECT_EQ(screen->none()->isHidden(), c.labelHidden);
        EXPECT_FALSE(screen->none()->text().empty());
        const auto size = tile(*screen, 0) ? tile(*screen, 0)->frame().size : ui::Size{};
        if (!c.titles.empty()) {
            const auto grid = screen->fCV()->frame();
            EXPECT_NEAR(size.width, (grid.width() - 7) * 0.5, 1e-9);
            EXPECT_NEAR(size.height, grid.height() / 2.5, 1e-9);
        }
    }
}

TEST_F(FavouritesTest, AReusedTileForAnUnknownIdKeepsNoOtherPoster) {
    fav_ids() = {301};
    auto screen = open();
    ASSERT_TRUE(postersArrive(*screen));
    auto shown = tile(*screen, 0);
    ASSERT_TRUE(shown && !shown->portrait()->image().isNull());

    // The same tile, dequeued again for an id that no series carries.
    fav_ids() = {999};
    screen->viewWillAppear(false);
    window_->layoutIfNeeded();
    auto reused = tile(*screen, 0);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused, shown);
    EXPECT_TRUE(reused->portrait()->image().isNull());
    EXPECT_EQ(reused->name()->text(), "");
    // Nor does the poster come late, once every load has ended.
    ASSERT_TRUE(test_support::settle());
    EXPECT_TRUE(reused->portrait()->image().isNull());

    // Tapping it opens nothing: the series page needs a series.
    ASSERT_TRUE(tap(reused));
    EXPECT_EQ(topAs<fakViewController>(), screen);
    EXPECT_EQ(screen->ser, 999);
}

TEST_F(FavouritesTest, ATileOpensItsSeriesAndARemovalOnThePageShowsOnReturn) {
    fav_ids() = {302, 303};
    UserDefaults::standard().set(kFavouritesKey, fav_ids());
    auto screen = open();
    ASSERT_TRUE(tap(tile(*screen, 1)));
    EXPECT_EQ(screen->ser, 303);
    auto page = topAs<OneeViewController>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->this_ser, all_series()[3]);  // the first series with id 303

    // The heart removes it; back on the tab, one tile is left.
    ASSERT_TRUE(tap(page->fakButton()));
    EXPECT_EQ(fav_ids(), (std::vector<std::int64_t>{302}));
    ASSERT_TRUE(tap(page->bck()));
    ASSERT_EQ(topAs<fakViewController>(), screen);
    EXPECT_EQ(tileTitles(*screen->fCV()), (std::vector<std::string>{"الثاني"}));
    EXPECT_TRUE(screen->none()->isHidden());

    // The last one removed: no tiles and the label again.
    ASSERT_TRUE(tap(tile(*screen, 0)));
    page = topAs<OneeViewController>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(tap(page->fakButton()));
    ASSERT_TRUE(tap(page->bck()));
    ASSERT_EQ(topAs<fakViewController>(), screen);
    EXPECT_EQ(screen->fCV()->numberOfItemsInSection(0), 0);
    EXPECT_FALSE(screen->none()->isHidden());
}

}  // namespace
}  // namespace zv::app::tabs_test
