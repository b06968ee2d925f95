// The settings screen: values, choices, the language, the lock, the way out.
#include "tests/iptv/fixture.h"

namespace zv::iptv_test {
namespace {

using app::SettingViewController;

// Tests for the settings screen. SettingsTest keeps the latest screen in `settings`; open() shows
// a fresh one, and tapRow scrolls a row into view before tapping it. alert() and presented() read
// what the screen has put over itself. Checks read either stored(), the saved settings, or
// app::app_settings(), the in-memory copy. The cases cover the default values and the Arabic
// captions, each choice alert, the user agent, the switches, a language change that returns to
// sign-in, logout, and the parental lock's two entries.
class SettingsTest : public IptvTest {
protected:
    std::shared_ptr<SettingViewController> open() {
        settings = show<SettingViewController>("iptvSettings");
        return settings;
    }
    // Scrolls the row of `view` into sight and taps it.
    void tapRow(const std::shared_ptr<ui::View>& view) {
        // Converts the view's bounds into table coordinates and scrolls so the row sits 300 points
        // below the top. Example: a row at y=900 gives offset 600; a row at y=100 gives -200,
        // which max clamps to 0.
        auto table = settings->tableView();
        auto frame = view->convertRectTo(view->bounds(), table.get());
        table->setContentOffset({0, std::max(0.0, frame.minY() - 300)});
        // The tap waits for the scroll to settle, so it lands on the row's new position.
        settle();
        tap(view);
    }
    std::shared_ptr<ui::AlertController> alert() const { return alertOver(*settings); }
    std::string presented() const {
        auto shown = settings->presentedViewController();
        // "nothing" lets EXPECT_EQ compare plain strings when no screen is presented.
        return shown ? shown->className() : "nothing";
    }
    std::shared_ptr<SettingViewController> settings;
};

// A first launch shows the default record. After switching to Arabic and reopening, every caption
// is translated except the Language row, which stays in English. The expiry value reads
// "Unlimited".
TEST_F(SettingsTest, ShowsTheRecordAndTheCaptionsOfTheLanguage) {
    open();
    EXPECT_EQ(settings->bufferLabelOutlet()->text(), "3 Seconds");
    EXPECT_EQ(settings->formatLabelOutlet()->text(), "MPEGTS (.ts)");
    EXPECT_EQ(settings->epgLabelOutlet()->text(), "0");
    EXPECT_EQ(settings->refreshLabelOutlet()->text(), "10 Days");
    EXPECT_EQ(settings->subtitleLabelOutlet()->text(), "Normal");
    EXPECT_EQ(settings->agentLabelOutlet()->text(), "iOS AVPlayer");
    EXPECT_TRUE(settings->filtSwitchOutlet()->isOn());
    EXPECT_TRUE(settings->notiSwitchOutlet()->isOn());
    EXPECT_FALSE(settings->hardSwitchOutlet()->isOn());
    EXPECT_FALSE(settings->lockSwitchOutlet()->isOn());
    EXPECT_EQ(settings->languageLabelOutlet()->text(), "English");
    EXPECT_EQ(settings->subtlOutlet()->currentTitle(), "Notifications");
    EXPECT_EQ(settings->topLabelOutlet()->text(), "Settings");
    EXPECT_TRUE(settings->tableView()->backgroundView());

    app::isEnglish() = false;
    open();
    EXPECT_EQ(settings->languageLabelOutlet()->text(), "العربية");
    EXPECT_EQ(settings->topLabelOutlet()->text(), "الاعدادات");
    EXPECT_EQ(settings->playlistOutlet()->text(), "القائمة");
    EXPECT_EQ(settings->appOutlet()->text(), "التطبيق");
    EXPECT_EQ(settings->playerOutlet()->text(), "مشغل الفيديو");
    EXPECT_EQ(settings->parentalOutlet()->currentTitle(), "قفل الاطفال");
    EXPECT_EQ(settings->formatOutlet()->currentTitle(), "الفورمات");
    EXPECT_EQ(settings->bufferOutlet()->currentTitle(), "حجم التنزيل");
    EXPECT_EQ(settings->epgOutlet()->currentTitle(), "دليل القنوات");
    EXPECT_EQ(settings->expiryOutlet()->currentTitle(), "الانتهاء");
    EXPECT_EQ(settings->logoutOutlet()->currentTitle(), "الخروج");
    EXPECT_EQ(settings->refreshOutlet()->currentTitle(), "تحديث القائمة");
    // Crossed: the notifications row's caption is `subtl`.
    EXPECT_EQ(settings->subtlOutlet()->currentTitle(), "الاشعارات");
    EXPECT_EQ(settings->notifOutlet()->currentTitle(), "حجم الترجمة");
    EXPECT_EQ(settings->languaOutlet()->currentTitle(), "Language");
    EXPECT_EQ(settings->expiryLabelOutlet()->text(), "Unlimited");
}

// Each case names its row button and value label as member-function pointers, and the
// settings_model field as a member pointer. The stored value can differ from the action title: "-1
// Hour" is stored and shown as "-1 Hours", and "2 Hour" as "2 Hours". Picking the current buffer
// size still writes it.
TEST_F(SettingsTest, EachChoiceStoresItsValueAndShowsIt) {
    struct Case {
        std::shared_ptr<ui::Button> (SettingViewController::*row)() const;
        std::string title;
        std::vector<std::string> actions;
        std::string choice;
        std::string shown;
        std::string settings_model::*field;
        std::shared_ptr<ui::Label> (SettingViewController::*label)() const;
    };
    const Case cases[] = {
        {&SettingViewController::epgOutlet, "EPG Delay", {"-2 Hours", "-1 Hour", "0", "1 Hours", "2 Hour", "Back"},
         "-1 Hour", "-1 Hours", &settings_model::epg, &SettingViewController::epgLabelOutlet},
        {&SettingViewController::epgOutlet, "EPG Delay", {"-2 Hours", "-1 Hour", "0", "1 Hours", "2 Hour", "Back"},
         "2 Hour", "2 Hours", &settings_model::epg, &SettingViewController::epgLabelOutlet},
        {&SettingViewController::bufferOutlet, "Buffer Size", {"3 Seconds", "10 Seconds", "20 Seconds", "Back"},
         "3 Seconds", "3 Seconds", &settings_model::buffer_size, &SettingViewController::bufferLabelOutlet},
        {&SettingViewController::formatOutlet, "Video Format", {"MPEGTS (.ts)", "M3U (.m3u8)", "Back"}, "M3U (.m3u8)",
         "M3U (.m3u8)", &settings_model::format, &SettingViewController::formatLabelOutlet},
        {&SettingViewController::refreshOutlet, "Refresh Playlist", {"1 Day", "3 Days", "5 Days", "10 Days", "Back"},
         "3 Days", "3 Days", &settings_model::refresh, &SettingViewController::refreshLabelOutlet},
        {&SettingViewController::notifOutlet, "Subtitle Size", {"Small", "Normal", "Large", "Back"}, "Large", "Large",
         &settings_model::subtitle, &SettingViewController::subtitleLabelOutlet},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + " / " + c.choice);
        // Removing the saved record first means stored() can only match if this choice wrote it.
        UserDefaults::standard().remove(app::kSettingsKey);
        // Calls the case's row accessor on the screen and taps what it returns.
        tapRow(((*settings).*c.row)());
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title(), c.title);
        EXPECT_EQ(titlesOf(*shown), c.actions);
        EXPECT_EQ(shown->actions().back()->style(), ui::AlertAction::Style::destructive);
        choose(shown, c.choice);
        EXPECT_EQ(stored().*c.field, c.shown) << "stored again even when unchanged";
        EXPECT_EQ(((*settings).*c.label)()->text(), c.shown);
    }
    // "Back" only closes.
    const auto before = app::app_settings();
    tapRow(settings->bufferOutlet());
    choose(alert(), "Back");
    EXPECT_EQ(app::app_settings(), before);
}

// The agent is saved untrimmed: blanks and surrounding spaces are kept. An empty entry leaves the
// value that was already there, the "iOS AVPlayer" shown at open. The field never starts with the
// current value.
TEST_F(SettingsTest, TheUserAgentIsStoredAsTyped) {
    open();
    // The agent row is the label's superview; its first subview is what gets tapped.
    auto agentRow = settings->agentLabelOutlet()->superview();
    for (auto [typed, expected] : {std::pair<std::string, std::string>{"", "iOS AVPlayer"}, {"  ", "  "},
                                   {" Zorivel/1.0 ", " Zorivel/1.0 "}}) {
        SCOPED_TRACE("'" + typed + "'");
        tapRow(agentRow->subviews()[0]);
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title(), "User-Agent");
        ASSERT_EQ(shown->textFields().size(), 1u);
        EXPECT_EQ(shown->textFields()[0]->text(), "") << "the current value is not filled in";
        // For the empty case nothing is typed, so Save submits an empty field.
        if (!typed.empty()) typeInto(shown->textFields()[0], typed);
        choose(shown, "Save");
        EXPECT_EQ(app::app_settings().useragent, expected);
        EXPECT_EQ(settings->agentLabelOutlet()->text(), expected);
    }
}

// Each switch is flipped from its opening state (hardware off, filter and notifications on), so
// the saved record shows all three reversed.
TEST_F(SettingsTest, TheSwitchesStoreTheirState) {
    open();
    tapRow(settings->hardSwitchOutlet());
    tapRow(settings->filtSwitchOutlet());
    tapRow(settings->notiSwitchOutlet());
    auto s = stored();
    EXPECT_TRUE(s.hardware);
    EXPECT_FALSE(s.filter);
    EXPECT_FALSE(s.notifications);
}

// Choosing the language already in use writes no key and presents nothing. Choosing the other one
// stores its code and presents the sign-in screen. Reopening and choosing English does the same
// with "en".
TEST_F(SettingsTest, TheSameLanguageDoesNothingTheOtherOneLeavesByLogout) {
    open();
    UserDefaults::standard().remove(app::kLanguageKey);
    tapRow(settings->languaOutlet());
    EXPECT_EQ(titlesOf(*alert()), (std::vector<std::string>{"English", "العربية", "Back"}));
    choose(alert(), "English");
    EXPECT_FALSE(UserDefaults::standard().stringForKey(app::kLanguageKey));
    EXPECT_EQ(presented(), "nothing");

    tapRow(settings->languaOutlet());
    choose(alert(), "العربية");
    EXPECT_FALSE(app::isEnglish());
    EXPECT_EQ(UserDefaults::standard().stringForKey(app::kLanguageKey), std::optional<std::string>("ar"));
    EXPECT_EQ(presented(), "LoginViewController");

    // A new screen, now in Arabic, since the previous one sits under the sign-in screen.
    open();
    tapRow(settings->languaOutlet());
    choose(alert(), "English");
    EXPECT_TRUE(app::isEnglish());
    EXPECT_EQ(UserDefaults::standard().stringForKey(app::kLanguageKey), std::optional<std::string>("en"));
    EXPECT_EQ(presented(), "LoginViewController");
}

// Logout presents the sign-in screen but keeps the remembered user and the remember flag.
TEST_F(SettingsTest, LogoutKeepsTheSignInFields) {
    app::app_settings().login_user = "kept";
    app::app_settings().remember_me = true;
    open();
    tapRow(settings->logoutOutlet());
    EXPECT_EQ(alert()->message(), "Are you sure you want logout ?");
    choose(alert(), "Logout");
    EXPECT_EQ(presented(), "LoginViewController");
    EXPECT_EQ(app::app_settings().login_user, "kept");
    EXPECT_TRUE(app::app_settings().remember_me);
}

// Lock is enabled only while both fields hold four characters and match. Trace: "1234" then "1239"
// stays disabled; deleting and typing 4 enables it; a fifth character in the first field disables
// it but keeps lock1 at "1234"; deleting that character enables it again. Lock saves the flag,
// puts the code in the keychain, clears both entries and presents sign-in.
TEST_F(SettingsTest, TheParentalLockTakesTwoEqualFourCharacterEntries) {
    open();
    tapRow(settings->lockSwitchOutlet());
    auto lockAlert = alert();
    ASSERT_TRUE(lockAlert);
    EXPECT_EQ(lockAlert->title(), "Parental Lock");
    EXPECT_EQ(titlesOf(*lockAlert), (std::vector<std::string>{"Lock", "Cancel"}));
    auto first = lockAlert->textFields()[0];
    auto second = lockAlert->textFields()[1];
    // The tags tell the screen's handler which entry changed.
    EXPECT_EQ(first->tag(), 1);
    EXPECT_EQ(second->tag(), 2);
    auto lock = settings->lockAction();
    EXPECT_FALSE(lock->isEnabled());

    typeInto(first, "123");
    EXPECT_FALSE(lock->isEnabled());
    window->typeText("4");
    EXPECT_FALSE(first->isEditing()) << "the keyboard goes at 4 characters";
    typeInto(second, "1239");
    EXPECT_FALSE(lock->isEnabled());
    tap(second);
    window->deleteBackward();
    window->typeText("4");
    EXPECT_TRUE(lock->isEnabled());
    tap(first);
    window->typeText("5");  // 5 characters
    EXPECT_FALSE(lock->isEnabled());
    EXPECT_EQ(settings->lock1, "1234") << "an entry of the wrong length keeps the last one";
    window->deleteBackward();
    EXPECT_TRUE(lock->isEnabled());

    choose(lockAlert, "Lock");
    EXPECT_TRUE(stored().lock);
    EXPECT_EQ(Keychain::shared().get(app::kLockCodeItem), std::optional<std::string>("1234"));
    EXPECT_EQ(settings->lock1, "");
    EXPECT_EQ(settings->lock2, "");
    EXPECT_EQ(presented(), "LoginViewController");
}

// Cancel leaves the switch off and the keychain empty, even after an entry. With a saved lock,
// tapping the switch turns it off at once, with no alert, and removes the code.
TEST_F(SettingsTest, CancelLeavesTheLockOffAndTurningItOffClearsTheCode) {
    open();
    tapRow(settings->lockSwitchOutlet());
    auto lockAlert = alert();
    lockAlert->textFields()[0]->setText("abcd");  // a pasted code need not be digits
    // setText alone sends no event; editingChanged makes the screen copy the text into lock1.
    lockAlert->textFields()[0]->sendActions(ui::ControlEvent::editingChanged);
    EXPECT_EQ(settings->lock1, "abcd");
    choose(lockAlert, "Cancel");
    EXPECT_FALSE(settings->lockSwitchOutlet()->isOn());
    EXPECT_FALSE(app::app_settings().lock);
    EXPECT_FALSE(Keychain::shared().get(app::kLockCodeItem));

    app::app_settings().lock = true;
    app::app_settings().lock_code = "9876";
    // Saved so the reopened screen shows the switch on.
    app::saveSettings();
    open();
    EXPECT_TRUE(settings->lockSwitchOutlet()->isOn());
    tapRow(settings->lockSwitchOutlet());
    EXPECT_EQ(presented(), "nothing");
    EXPECT_FALSE(stored().lock);
    EXPECT_FALSE(Keychain::shared().get(app::kLockCodeItem));
}

}  // namespace
}  // namespace zv::iptv_test
