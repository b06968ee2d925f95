// Every screen of both front ends goes away, views and all, once it has been
// shown and dismissed: no answer, timer, observer or image load it set off
// keeps it. This fixture points every address of the configuration at the
// test's service, so each screen fetches what it would for a user.
#include <functional>
#include <string>
#include <vector>

#include "iptv/screens.h"
#include "platform/foundation/notification_center.h"
#include "player/advanced_player_view_controller.h"
#include "series/screens.h"
#include "tests/iptv/fixture.h"
#include "tests/support/freed_check.h"

namespace zv::iptv_test {
namespace {

TEST_F(IptvTest, EveryScreenIsFreedOnceDismissed) {
    using Prepare = std::function<void(ui::ViewController&)>;
    struct Case {
        const char* scene;
        Prepare prepare;  // what the screen that opens it sets first
    };
    const Prepare seriesPage = [&](ui::ViewController& vc) {
        // The list copies the text in; the page keeps its store.
        const std::string poster = base + "/images/poster-301.jpg";
        dynamic_cast<app::OneeViewController&>(vc).showSeries(
            series_list{lt_ser{301, "ظلال المدينة القديمة", poster, 11}}, 0);
    };
    const Prepare film = [](ui::ViewController& vc) {
        dynamic_cast<app::AdvancedPlayerViewController&>(vc).video_url = config().sample_film_video;
    };
    const Prepare details = [](ui::ViewController& vc) {
        auto& d = dynamic_cast<app::VODInsideViewController&>(vc);
        d.vod_name = "Buck Bunny";
        d.movie = false;
    };
    const Case cases[] = {
        // The series front end.
        {"seriesHomeNav", {}},
        {"seriesPage", seriesPage},
        {"favouritesNav", {}},
        {"searchNav", {}},
        {"liveChannels", {}},
        {"contact", {}},
        {"player", film},
        // The IPTV front end.
        {"signin", {}},
        {"iptvLive", {}},
        {"iptvFilmsNav", {}},
        {"iptvSeriesNav", {}},
        {"iptvDetails", details},
        {"iptvAccount", {}},
        {"iptvSettings", {}},
    };

    auto root = std::make_shared<ui::ViewController>();
    showScreen(root);
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        const std::size_t observers = center.observationCount();
        test_support::WeakScreen weak;
        {
            auto screen = board().instantiateViewController(c.scene);
            ASSERT_TRUE(screen);
            if (c.prepare) c.prepare(*screen);
            root->present(screen, true);
            settle();
            ASSERT_EQ(root->presentedViewController(), screen);
            weak.add(screen);
        }
        ASSERT_GT(weak.size(), 2u) << "the screen showed no views";
        root->dismiss(true);
        ASSERT_TRUE(pump([&] { return !root->presentedViewController() && !window->isTransitioning(); }));
        settle();
        EXPECT_EQ(weak.alive(), std::vector<std::string>{});
        EXPECT_EQ(center.observationCount(), observers) << "observers left behind";
    }
}

}  // namespace
}  // namespace zv::iptv_test
