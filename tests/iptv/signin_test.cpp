// The sign-in through the window: modes, the playlist request over TLS, the
// checks, the alert, and what is remembered or cleared.
#include "tests/iptv/fixture.h"

namespace zv::iptv_test {
namespace {

using app::LoginViewController;

// Tests for the sign-in screen, driven through the window. SignInTest keeps the open screen in
// `login`. chooseSegment taps the centre of a segment in window coordinates, and load() presses
// the load button, then waits for the busy indicator to hide. The cases check how the segment
// switches the visible rows. They check that acceptance depends on the mode and the typed values,
// while the request always goes to the configured playlist address. Other cases check what
// remember stores or clears, how failed or error answers behave, what reaches the console, and how
// the keyboard closes.
class SignInTest : public IptvTest {
protected:
    std::shared_ptr<LoginViewController> open() {
        auto screen = show<LoginViewController>("signin");
        login = screen;
        return screen;
    }

    std::vector<double> rowHeights() {
        auto table = login->tableView();
        std::vector<double> heights;
        // The screen's first four rows; a hidden row has height 0.
        for (int row = 0; row < 4; ++row) heights.push_back(table->rectForRow({0, row}).height());
        return heights;
    }

    void chooseSegment(int segment) {
        auto control = login->typeSegment();
        auto rect = control->segmentFrame(segment);
        // convertPointTo with nullptr gives window coordinates, which window->tap expects.
        window->tap(control->convertPointTo({rect.midX(), rect.midY()}, nullptr));
        settle();
    }

    // Presses the load button; waits for the answer (the indicator hides).
    void load() {
        ASSERT_TRUE(window->tap(login->loginButton()));
        // The indicator shows as soon as the button is pressed, before any answer.
        EXPECT_FALSE(login->indicator()->isHidden());
        // The indicator hides after an answer or a failure alike, so load() returns in both cases.
        ASSERT_TRUE(pump([&] { return login->indicator()->isHidden(); }));
        settle();
    }

    std::string presented() const {
        auto shown = login->presentedViewController();
        return shown ? shown->className() : "nothing";
    }

    std::shared_ptr<LoginViewController> login;
};

// A first launch selects segment 1 (playlist): rows are 180, 0, 60, 100, so row 2 holds the
// playlist field. Segment 0 shows the 150-point account row 1 and hides row 2. No request is sent
// before the load button.
TEST_F(SignInTest, FirstLaunchOpensInPlaylistModeAndTheSegmentSwitchesTheRows) {
    auto screen = open();
    EXPECT_FALSE(screen->remember);
    EXPECT_FALSE(screen->xtream);
    EXPECT_EQ(screen->typeSegment()->selectedSegmentIndex(), 1);
    EXPECT_EQ(screen->rememberButton()->image(ui::ControlStates::normal).systemName(), "circle");
    for (auto field : {screen->hostField(), screen->usernameField(), screen->passwordField(), screen->playlistField()})
        EXPECT_EQ(field->text(), "");
    EXPECT_EQ(rowHeights(), (std::vector<double>{180, 0, 60, 100}));
    chooseSegment(0);
    EXPECT_TRUE(screen->xtream);
    EXPECT_EQ(rowHeights(), (std::vector<double>{180, 150, 0, 100}));
    chooseSegment(1);
    EXPECT_FALSE(screen->xtream);
    EXPECT_EQ(rowHeights(), (std::vector<double>{180, 0, 60, 100}));
    EXPECT_TRUE(server->requests().empty()) << "nothing is asked before the load button";
}

// Every load sends one GET to the configured playlist address, whatever was typed. Acceptance
// needs the typed values of the chosen mode to match exactly. Capitals in the host, a trailing
// blank or the right values in the wrong mode are all refused.
TEST_F(SignInTest, TheAnswerDecidesNothingTheTypedValuesDecide) {
    const std::string playlist = app::configuredPlaylistAddress();
    // rfind at position 0 checks that the address starts with the local TLS prefix.
    ASSERT_EQ(playlist.rfind("https://localhost:", 0), 0u);
    struct Case {
        const char* name;
        bool account;
        std::string host, user, pass, url;
        bool accepted;
    };
    const Case cases[] = {
        {"account", true, kHost, kUser, kPass, "", true},
        {"playlist", false, "", "", "", playlist, true},
        {"account, wrong password", true, kHost, kUser, "pw", "", false},
        {"account, host in capitals", true, "HTTPS://LOCALHOST", kUser, kPass, "", false},
        {"account mode, the right playlist", true, "", "", "", playlist, false},
        {"playlist mode, the right account", false, kHost, kUser, kPass, "", false},
        {"playlist with a trailing blank", false, "", "", "", playlist + " ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        if (c.account) chooseSegment(0);
        // Typed where the user can reach them; the hidden row's field is set.
        auto put = [&](const std::shared_ptr<ui::TextField>& f, const std::string& text, bool visible) {
            if (visible && !text.empty()) typeInto(f, text);
            else f->setText(text);
        };
        put(login->hostField(), c.host, c.account);
        put(login->usernameField(), c.user, c.account);
        put(login->passwordField(), c.pass, c.account);
        put(login->playlistField(), c.url, !c.account);
        server->clearRequests();
        load();
        auto asked = server->requests();
        // Keeps only playlist requests; image or other fetches are dropped.
        std::erase_if(asked, [](const auto& r) { return r.path != "/get.php"; });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].method, "GET");
        // Rebuilding the URL from the request's target must give back the configured address.
        EXPECT_EQ("https://localhost:" + std::to_string(server->playlistPort()) + asked[0].target, playlist);
        EXPECT_FALSE(asked[0].header("api-key"));
        if (c.accepted) {
            EXPECT_EQ(presented(), "MyTabViewController");
        } else {
            auto alert = alertOver(*login);
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "Failed");
            EXPECT_EQ(alert->message(),
                      "Failed to load playlist.\n Check your network connection or playlist details and try again.");
            EXPECT_EQ(titlesOf(*alert), std::vector<std::string>{"OK"});
            // The only action is OK with cancel style; after it, nothing stays presented.
            EXPECT_EQ(alert->actions()[0]->style(), ui::AlertAction::Style::cancel);
            choose(alert, "OK");
            EXPECT_EQ(presented(), "nothing");
        }
    }
}

// Turning remember on saves at once. A refused account sign-in still saves its mode, host, user
// and empty URL. The password goes to the keychain and never into the saved settings bytes. The
// next visit opens in account mode with those three fields filled.
TEST_F(SignInTest, RememberOnStoresWhatWasTypedEvenWhenRefused) {
    open();
    tap(login->rememberButton());
    EXPECT_TRUE(login->remember);
    EXPECT_TRUE(app::app_settings().remember_me);
    EXPECT_TRUE(stored().remember_me) << "stored at once, without signing in";
    EXPECT_EQ(login->rememberButton()->image(ui::ControlStates::normal).systemName(), "checkmark.circle.fill");

    chooseSegment(0);
    typeInto(login->hostField(), kHost);
    typeInto(login->usernameField(), kUser);
    typeInto(login->passwordField(), "wrong-pass");
    load();
    EXPECT_TRUE(alertOver(*login));
    auto s = stored();
    EXPECT_EQ(s.login_type, 0);
    EXPECT_EQ(s.login_host, kHost);
    EXPECT_EQ(s.login_user, kUser);
    EXPECT_EQ(s.login_url, "");
    EXPECT_EQ(Keychain::shared().get(app::kLoginPassItem), std::optional<std::string>("wrong-pass"));
    // Never inside the stored object.
    auto data = UserDefaults::standard().dataForKey(app::kSettingsKey);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bytes.find("wrong-pass"), std::string::npos);

    // The next visit fills the three account fields.
    open();
    EXPECT_TRUE(login->xtream);
    EXPECT_EQ(login->hostField()->text(), kHost);
    EXPECT_EQ(login->usernameField()->text(), kUser);
    EXPECT_EQ(login->passwordField()->text(), "wrong-pass");
    EXPECT_EQ(login->playlistField()->text(), "");
}

TEST_F(SignInTest, RememberOffClearsEveryFieldAfterAnyAnswerOrFailure) {
    // Runs once with an answered request and once with the server stopped. In both, remember off
    // leaves login_type at 1, the user, host and URL empty, and no keychain password, replacing
    // the seeded old values.
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed request" : "answer");
        settings_model seeded = app::app_settings();
        seeded.remember_me = false;
        seeded.login_type = 0;
        seeded.login_user = "old-user";
        seeded.login_pass = "old-pass";
        seeded.login_host = "https://old.example";
        seeded.login_url = "https://old.example/list";
        app::app_settings() = seeded;
        app::saveSettings();
        // Confirms the seed put a password in the keychain, so its absence later proves the load
        // removed it.
        ASSERT_TRUE(Keychain::shared().get(app::kLoginPassItem));

        if (fails) server->stop();
        open();
        typeInto(login->hostField(), kHost);
        typeInto(login->usernameField(), kUser);
        typeInto(login->passwordField(), kPass);
        load();
        if (!fails) EXPECT_EQ(presented(), "MyTabViewController");
        auto s = stored();
        EXPECT_EQ(s.login_type, 1);
        EXPECT_EQ(s.login_user, "");
        EXPECT_EQ(s.login_host, "");
        EXPECT_EQ(s.login_url, "");
        EXPECT_FALSE(Keychain::shared().get(app::kLoginPassItem));
    }
}

// An untrusted certificate makes the request fail, and nothing is presented, not even the failure
// alert. Once trusted again, a 500 answer still leads to the tabs, because the typed playlist is
// checked against the configured one.
TEST_F(SignInTest, AFailedRequestShowsNothingAndAnErrorStatusStillChecks) {
    // An authority the application does not trust: a failed request.
    ASSERT_TRUE(http::Client::setExtraTrustedCertificates(""));
    open();
    typeInto(login->playlistField(), app::configuredPlaylistAddress());
    load();
    EXPECT_EQ(presented(), "nothing");

    // Trusted again, but the panel answers 500: the values are still checked.
    ASSERT_TRUE(http::Client::setExtraTrustedCertificates(config().trusted_ca_file));
    server->setFault("/get.php", service::Fault{.status = 500});
    open();
    typeInto(login->playlistField(), app::configuredPlaylistAddress());
    load();
    EXPECT_EQ(presented(), "MyTabViewController");
}

// One failed and one answered load are captured from the console. Their log lines appear with the
// query hidden, and neither the test password nor the test user is ever printed.
TEST_F(SignInTest, ThePasswordNeverReachesTheConsole) {
    appcore_test::CoutCapture console;
    ASSERT_TRUE(http::Client::setExtraTrustedCertificates(""));
    open();
    tap(login->rememberButton());
    typeInto(login->playlistField(), app::configuredPlaylistAddress());
    load();  // fails: unknown authority
    ASSERT_TRUE(http::Client::setExtraTrustedCertificates(config().trusted_ca_file));
    open();
    typeInto(login->playlistField(), app::configuredPlaylistAddress());
    load();  // answered
    EXPECT_TRUE(console.has("playlist request failed"));
    EXPECT_TRUE(console.has("playlist answer: status 200"));
    EXPECT_TRUE(console.has("(query hidden)"));
    EXPECT_FALSE(console.has(kPass)) << console.text();
    EXPECT_FALSE(console.has(kUser)) << console.text();
}

// Return ends editing and leaves no first responder; a tap on the empty area below the rows also
// ends editing.
TEST_F(SignInTest, ReturnKeyAndATapCloseTheKeyboard) {
    open();
    tap(login->playlistField());
    EXPECT_TRUE(login->playlistField()->isEditing());
    window->pressReturn();
    settle();
    EXPECT_FALSE(login->playlistField()->isEditing());
    EXPECT_FALSE(window->firstResponder());

    tap(login->playlistField());
    window->tap(ui::Point{195, 700});  // the empty table below the rows
    settle();
    EXPECT_FALSE(login->playlistField()->isEditing());
}

}  // namespace
}  // namespace zv::iptv_test
