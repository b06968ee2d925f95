// The sample live screen: channels, the banner, and the passcode prompt.
#include "tests/iptv/fixture.h"

#include "platform/images/image_loader.h"
#include "platform/sdks/call_log.h"
#include "player/advanced_player_view_controller.h"
#include "ui/live_cells.h"

namespace zv::iptv_test {
namespace {

using app::LiveViewController;

// Tests for the live screen, driven through the test window. LiveTest adds two helpers: one turns
// the parental lock on with a given code, and one presents the live screen full screen over a
// "player" screen kept in `root`, so a test can check that presentation afterwards. The cases
// cover the category strip and channel grid and how selection moves between them. They cover when
// the passcode prompt's Unlock action is enabled for typed, pasted and erased text, and what
// Unlock and Back leave behind. They also cover the banner's load state when the ad endpoint, its
// answer or its picture is missing or bad.
class LiveTest : public IptvTest {
protected:
    void lockWith(const std::string& code) {
        // Changes only the in-memory settings object; nothing here calls saveSettings(), and the
        // prompt tests rely on the screen reading these values as it loads.
        app::app_settings().lock = true;
        app::app_settings().lock_code = code;
    }

    // The live screen presented over a plain root, as the sign-in presents the tabs.
    std::shared_ptr<LiveViewController> present() {
        // Each call replaces the window's root, so a second present() starts from a fresh
        // presenter with nothing over it.
        root = show<ui::ViewController>("player");
        auto screen = std::dynamic_pointer_cast<LiveViewController>(board().instantiateViewController("iptvLive"));
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        // Presented without animation; settle() then lets the screen load and raise its prompt
        // before the caller looks for it.
        root->present(screen, false);
        settle();
        return screen;
    }

    // Kept so a test can ask what the root still presents after Unlock or Back.
    std::shared_ptr<ui::ViewController> root;
};

// With the lock off, the strip starts on category 0. A tap on row 1 moves the highlight and swaps
// the grid's single channel and its image. A tap on that channel presents the player with the
// configured sample live stream.
TEST_F(LiveTest, ChannelsFollowTheStripAndPlayTheSampleStream) {
    auto live = show<LiveViewController>("iptvLive");
    EXPECT_FALSE(live->presentedViewController()) << "no prompt while the lock is off";
    auto strip = live->categoriesCollectionView();
    auto grid = live->itemsCollectionView();
    EXPECT_EQ(strip->tag(), 1);
    // Checks both category cells: the selected row is black with white text and the other is the
    // reverse. The grid holds exactly one channel with the given name, and the server was asked
    // for that channel's image under /media/.
    auto expectSelected = [&](int selected, const std::string& channel, const std::string& image) {
        for (int row = 0; row < 2; ++row) {
            auto cell = std::dynamic_pointer_cast<app::liveCategoryCollectionCell>(strip->cellForItem({0, row}));
            ASSERT_TRUE(cell);
            auto label = cell->nameLabel();
            EXPECT_EQ(label->text(), row == 0 ? "Drama" : "Sports");
            EXPECT_EQ(label->backgroundColor(), row == selected ? ui::Color::black() : ui::Color::white());
            EXPECT_EQ(label->textColor(), row == selected ? ui::Color::white() : ui::Color::black());
        }
        ASSERT_EQ(grid->numberOfItemsInSection(0), 1);
        auto item = std::dynamic_pointer_cast<app::liveItemCollectionCell>(grid->cellForItem({0, 0}));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->nameLabel()->text(), channel);
        // pump polls until the cell's image has decoded pixels, so the request check below sees
        // the image fetch.
        ASSERT_TRUE(pump([&] { return item->photoView()->image().pixels() != nullptr; }));
        EXPECT_NE(std::find_if(server->requests().begin(), server->requests().end(),
                               [&](const auto& r) { return r.path == "/media/" + image; }),
                  server->requests().end());
    };
    // Example: category 0 shows "ON Drama" with live-a.png; after the tap below, category 1 shows
    // "ON Sport" with live-b.png.
    expectSelected(0, "ON Drama", "live-a.png");
    tap(strip->cellForItem({0, 1}));
    EXPECT_EQ(live->selected_cat, 1);
    expectSelected(1, "ON Sport", "live-b.png");

    tap(grid->cellForItem({0, 0}));
    auto player = std::dynamic_pointer_cast<app::AdvancedPlayerViewController>(live->presentedViewController());
    ASSERT_TRUE(player);
    EXPECT_EQ(player->video_url, config().sample_live_stream);
    // Presenting the player does not reset the chosen category.
    EXPECT_EQ(live->selected_cat, 1);
}

// Table-driven: each Step does one edit (type, paste or delete one character), then checks the
// field's text and whether Unlock is enabled. Typing "4a0-7 1" on the number pad leaves "4071",
// while a paste keeps "40x1". Arabic-Indic digits match a code stored in those digits. A stored
// code of five characters never enables Unlock, even when typed exactly.
TEST_F(LiveTest, UnlockIsEnabledExactlyWhileTheFieldHoldsTheCode) {
    struct Step {
        enum { type, paste, erase } how;
        std::string text;
        std::string field;  // the field's text afterwards
        bool enabled;
    };
    struct Case {
        const char* name;
        std::string code;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"digits one by one",
         "4071",
         {{Step::type, "407", "407", false},
          {Step::type, "1", "4071", true},
          {Step::type, "9", "40719", false},
          {Step::erase, "", "4071", true}}},
        {"a wrong code", "4071", {{Step::type, "4072", "4072", false}}},
        {"Arabic-Indic digits", "٤٠٧١", {{Step::type, "٤٠٧", "٤٠٧", false}, {Step::type, "١", "٤٠٧١", true}}},
        {"the pad types digits only", "4071", {{Step::type, "4a0-7 1", "4071", true}}},
        {"a paste is not filtered", "4071", {{Step::paste, "40x1", "40x1", false}}},
        {"a stored code of 5 never unlocks", "40719", {{Step::type, "40719", "40719", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lockWith(c.code);
        // A fresh presentation per case, so the field starts empty and the prompt belongs to this
        // case's code.
        auto live = present();
        auto prompt = alertOver(*live);
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->title(), "Enter Passcode");
        EXPECT_EQ(titlesOf(*prompt), (std::vector<std::string>{"Unlock", "Back"}));
        EXPECT_EQ(prompt->actions()[0]->style(), ui::AlertAction::Style::destructive);
        ASSERT_EQ(prompt->textFields().size(), 1u);
        auto field = prompt->textFields()[0];
        EXPECT_EQ(field->placeholder(), "Enter Passcode");
        EXPECT_EQ(field->keyboardType(), ui::KeyboardType::numberPad);
        // Unlock starts disabled before anything is typed.
        EXPECT_FALSE(live->lockAction()->isEnabled());
        // The tap makes the field first responder, so window->typeText and deleteBackward go into
        // it.
        tap(field);
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.text);
            if (step.how == Step::type) window->typeText(step.text);
            if (step.how == Step::paste) window->paste(step.text);
            // In the first case this turns "40719" back into "4071", and Unlock is enabled again.
            if (step.how == Step::erase) window->deleteBackward();
            EXPECT_EQ(field->text(), step.field);
            EXPECT_EQ(live->lockAction()->isEnabled(), step.enabled);
        }
    }
}

// A correct code and Unlock dismiss only the prompt: the live screen stays presented over the root
// and still takes taps. On a second presentation, Back closes the live screen itself.
TEST_F(LiveTest, UnlockLeavesTheScreenUsableAndBackDismissesIt) {
    lockWith("1234");
    auto live = present();
    typeInto(alertOver(*live)->textFields()[0], "1234");
    choose(alertOver(*live), "Unlock");
    EXPECT_FALSE(live->presentedViewController());
    EXPECT_EQ(root->presentedViewController(), live);
    tap(live->categoriesCollectionView()->cellForItem({0, 1}));
    EXPECT_EQ(live->selected_cat, 1);

    // present() builds a new root and a new live screen, so the Back check below is about this
    // presentation only.
    live = present();
    choose(alertOver(*live), "Back");
    EXPECT_FALSE(root->presentedViewController()) << "the live screen's presentation is closed";
}

// One case per banner source: the service's creative is shown, and each broken source leaves the
// banner hidden with no creative.
TEST_F(LiveTest, TheBannerShowsTheCreativeOrNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool shown;
        // Only the "no endpoint" case sets this false; it expects State::none instead of
        // State::failed.
        bool endpoint = true;
    };
    const Case cases[] = {
        {"the service's creative", [] {}, true},
        {"no endpoint", [] { sdks::MobileAds::sharedInstance().setCreativeEndpoint(""); }, false, false},
        {"a failing endpoint", [this] { server->setFault("/ads/banner", {.status = 500}); }, false},
        {"an answer that is not a creative",
         [this] { server->setFault("/ads/banner", {.body = R"({"image": "file:///etc/passwd", "click": 3})"}); }, false},
        {"a picture that does not decode",
         [this] { server->setFault("/media/ad-banner.png", {.body = "not a picture", .content_type = "image/png"}); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets faults, requests, the call log, the endpoint and both image caches, so no case
        // sees the previous case's picture or calls.
        server->clearFaults();
        server->clearRequests();
        sdks::CallLog::shared().clear();
        sdks::MobileAds::sharedInstance().setCreativeEndpoint(config().ad_endpoint);
        images::ImageLoader::shared().clearMemoryCache();
        images::ImageLoader::shared().clearDiskCache();
        // Runs after the reset so its fault or empty endpoint is the only change from the working
        // setup.
        c.arrange();
        auto live = show<LiveViewController>("iptvLive");
        auto banner = live->bn();
        // The frame is 320x50 in every case, hidden or not.
        EXPECT_EQ(banner->frame().size, (ui::Size{320, 50}));
        const auto lines = sdks::CallLog::shared().lines();
        // The first four logged calls must be the banner's setup, in this order. min keeps the
        // slice in range when fewer lines were logged, and the comparison then fails on length.
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + std::min<std::size_t>(4, lines.size())),
                  (std::vector<std::string>{"ads.banner.adUnitID " + config().banner_unit_id,
                                            "ads.banner.adSize 320x50 flags=0", "ads.banner.rootViewController set",
                                            "ads.banner.load unit=" + config().banner_unit_id}));
        using State = sdks::BannerView::LoadState;
        // Waits until the load settles one way or the other.
        ASSERT_TRUE(pump([&] { return banner->loadState() != State::loading; }));
        // Maps the case to its end state: shown, failed when an endpoint was set, or none when
        // there was no endpoint.
        EXPECT_EQ(banner->loadState(), c.shown ? State::shown : c.endpoint ? State::failed : State::none);
        if (c.shown) {
            EXPECT_FALSE(banner->isHidden());
            EXPECT_TRUE(banner->imageView()->image().pixels());
            // The click target is the service's landing page under the test's base address.
            EXPECT_EQ(banner->creative()->click, base + "/media/ad-landing.html");
        } else {
            EXPECT_TRUE(banner->isHidden());
            EXPECT_FALSE(banner->creative());
        }
        // A failed banner leaves the category strip unchanged, still with its two categories.
        EXPECT_EQ(live->categoriesCollectionView()->numberOfItemsInSection(0), 2) << "the rest is unchanged";
    }
}

}  // namespace
}  // namespace zv::iptv_test
