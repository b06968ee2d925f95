// The sample films and series lists, the details screen, the account page.
#include "tests/iptv/fixture.h"

#include "player/advanced_player_view_controller.h"
#include "ui/live_cells.h"

namespace zv::iptv_test {
namespace {

using app::VODInsideViewController;
using app::VODListController;

// Tests for the sample films and series lists, the details screen they open, and the account page,
// all driven through the fixture's show, tap, pump, alertOver and choose helpers. A list is shown
// inside the fixture's navigation controller, where a tile pushes the details screen and its back
// button pops it. On the details screen, Watch plays a film at once but offers an episode chooser
// for a series. Further cases check the Arabic captions of the lists and details, and all eleven
// account captions in both languages.
class SamplesTest : public IptvTest {};

// Each list has one category and one tile. A tap on the category changes nothing, and a tap on the
// tile pushes details named for the item and marked film or series. Those details show the item's
// Watch caption and load its poster.
TEST_F(SamplesTest, EachListOpensItsItemWithItsNameAndKind) {
    struct Case {
        const char* scene;
        const char* category;
        const char* tile;
        const char* name;
        bool movie;
        const char* watch;
        const char* poster;
    };
    const Case cases[] = {
        {"iptvFilms", "Cartoon", "Big Buck Bunny", "Big Buck Bunny 1", true, "Watch", "film-poster.jpg"},
        {"iptvSeries", "3D & Family", "Bunny Series 1", "Buck Bunny", false, "Episodes", "series-poster.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        // Here the test relies on `nav`, whose stack then holds only the list.
        auto list = show<VODListController>(c.scene, true);
        auto strip = list->categoriesCollectionView();
        auto grid = list->myCollectionView();
        ASSERT_EQ(strip->numberOfItemsInSection(0), 1);
        ASSERT_EQ(grid->numberOfItemsInSection(0), 1);
        auto category = std::dynamic_pointer_cast<app::liveCategoryCollectionCell>(strip->cellForItem({0, 0}));
        ASSERT_TRUE(category);
        EXPECT_EQ(category->nameLabel()->text(), c.category);
        EXPECT_EQ(category->nameLabel()->textColor(), ui::Color::white());
        EXPECT_EQ(category->nameLabel()->backgroundColor(), ui::Color::black());
        auto tile = std::dynamic_pointer_cast<app::VODMovieCollectionCell>(grid->cellForItem({0, 0}));
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->titleLabel()->text(), c.tile);
        ASSERT_TRUE(pump([&] { return tile->bannerImage()->image().pixels() != nullptr; }));

        tap(category);
        // Tapping the category leaves the stack at just the list.
        EXPECT_EQ(nav->viewControllers().size(), 1u) << "the category does nothing";
        tap(tile);
        // selected_vod is expected to be 1 after the tap on the only tile.
        EXPECT_EQ(list->selected_vod, 1);
        auto details = std::dynamic_pointer_cast<VODInsideViewController>(nav->topViewController());
        ASSERT_TRUE(details);
        EXPECT_EQ(details->vod_name, c.name);
        EXPECT_EQ(details->movie, c.movie);
        // Both name labels carry the same name.
        EXPECT_EQ(details->nameLabel()->text(), c.name);
        EXPECT_EQ(details->name2Label()->text(), c.name);
        EXPECT_EQ(details->watchButtonView()->currentTitle(), c.watch);
        // The poster must decode and must have been fetched as the case's file under /media/.
        ASSERT_TRUE(pump([&] { return details->posterView()->image().pixels() != nullptr; }));
        auto asked = server->requests();
        EXPECT_TRUE(std::any_of(asked.begin(), asked.end(),
                                [&](const auto& r) { return r.path == std::string("/media/") + c.poster; }));

        // The details' own back button pops back to the list.
        tap(details->bk());
        EXPECT_EQ(nav->topViewController(), list) << "back pops the details";
    }
}

// A film's Watch presents the player with the sample film video and no chooser. A series' Watch
// raises a chooser of five episodes and Back. Back only closes the chooser; an episode plays the
// sample series video.
TEST_F(SamplesTest, AFilmPlaysAtOnceASeriesAsksForAnEpisode) {
    show<VODListController>("iptvFilms", true);
    auto film = std::dynamic_pointer_cast<VODInsideViewController>(board().instantiateViewController("iptvDetails"));
    // movie is left at its default, which the test expects to mean a film.
    film->vod_name = "Big Buck Bunny 1";
    nav->pushViewController(film, false);
    settle();
    tap(film->watchButtonView());
    auto player = std::dynamic_pointer_cast<app::AdvancedPlayerViewController>(film->presentedViewController());
    ASSERT_TRUE(player) << "no chooser for a film";
    EXPECT_EQ(player->video_url, config().sample_film_video);

    // The list sets these before the screen loads.
    auto fresh = std::dynamic_pointer_cast<VODInsideViewController>(board().instantiateViewController("iptvDetails"));
    fresh->vod_name = "Buck Bunny";
    fresh->movie = false;
    showScreen(fresh);
    // Back comes first so the loop proves it plays nothing; then Episode 3 plays.
    for (const std::string choice : {"Back", "Episode 3"}) {
        SCOPED_TRACE(choice);
        tap(fresh->watchButtonView());
        auto chooser = alertOver(*fresh);
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->title(), "Buck Bunny");
        EXPECT_EQ(chooser->message(), "Choose Episode !");
        EXPECT_EQ(titlesOf(*chooser), (std::vector<std::string>{"Episode 1", "Episode 2", "Episode 3", "Episode 4",
                                                                "Episode 5", "Back"}));
        EXPECT_EQ(chooser->actions().back()->style(), ui::AlertAction::Style::destructive);
        choose(chooser, choice);
    }
    auto played = std::dynamic_pointer_cast<app::AdvancedPlayerViewController>(fresh->presentedViewController());
    ASSERT_TRUE(played);
    // Episode 3 plays the one sample series video, with vod_id 0.
    EXPECT_EQ(played->video_url, config().sample_series_video);
    EXPECT_EQ(played->vod_id, 0);

    // Without a navigation controller the back button does nothing.
    played->dismiss(false);
    settle();
    tap(fresh->bk());
    EXPECT_EQ(window->rootViewController(), fresh);
    EXPECT_FALSE(fresh->presentedViewController());
}

// The language is switched before the screens load, so the captions come out in Arabic. The Watch
// button's caption depends on movie.
TEST_F(SamplesTest, CaptionsInArabic) {
    app::isEnglish() = false;
    auto films = show<VODListController>("iptvFilms");
    EXPECT_EQ(films->topLabel()->text(), "افلام");
    auto shows = show<VODListController>("iptvSeries");
    EXPECT_EQ(shows->topLabel()->text(), "مسلسلات");

    for (bool movie : {true, false}) {
        auto details = std::dynamic_pointer_cast<VODInsideViewController>(board().instantiateViewController("iptvDetails"));
        details->movie = movie;
        // Loads the view without presenting it, which is enough to read the captions.
        details->loadViewIfNeeded();
        EXPECT_EQ(details->watchButtonView()->currentTitle(), movie ? "شاهد" : "الحلقات");
        EXPECT_EQ(details->titleLabel()->text(), "الاسم");
        EXPECT_EQ(details->genre()->text(), "النوع");
        EXPECT_EQ(details->year()->text(), "سنة الانتاج");
        EXPECT_EQ(details->duration()->text(), "المدة");
        EXPECT_EQ(details->stark()->text(), "بطولة");
        EXPECT_EQ(details->bk()->currentTitle(), "رجوع");
    }
}

// In English each of the eleven labels must differ from its Arabic text; in Arabic each must match
// it exactly. The table background is the bg.png image in both languages.
TEST_F(SamplesTest, TheAccountPageTranslatesItsElevenCaptions) {
    const std::pair<const char*, const char*> captions[] = {
        {"topLabel", "الحساب"},        {"credentials", "معلومات الحساب"}, {"pass", "كلمة المرور"},
        {"username", "اسم المستخدم"},  {"url", "الموقع"},                 {"creation", "تاريخ التسجيل"},
        {"expiry", "الانتهاء"},         {"conn", "عدد الاتصالات"},          {"trial", "نسخة تجريبية"},
        {"max", "اقصي اتصالات"},       {"info", "المعلومات"},
    };
    for (bool english : {true, false}) {
        SCOPED_TRACE(english ? "English" : "Arabic");
        app::isEnglish() = english;
        auto page = show<app::InfoTableViewController>("iptvAccount");
        // page->label looks each outlet up by the name in the table.
        for (auto [outlet, arabic] : captions) {
            auto label = page->label(outlet);
            ASSERT_TRUE(label) << outlet;
            if (english) EXPECT_NE(label->text(), arabic) << outlet;
            else EXPECT_EQ(label->text(), arabic) << outlet;
        }
        auto background = std::dynamic_pointer_cast<ui::ImageView>(page->tableView()->backgroundView());
        ASSERT_TRUE(background);
        EXPECT_EQ(background->image().name(), "bg.png");
    }
}

}  // namespace
}  // namespace zv::iptv_test
