/*
 * Shows the settings table, fills it from the shared settings record, and writes each change back
 * through changeSetting. Fixed-value rows go through presentChoices, which lists values in an
 * alert and, on a pick, stores the value and shows it in the row's label; the user-agent row takes
 * free text instead. The three switches store their state directly. The language row, the logout
 * row and a completed parental lock all leave through the logout segue. The lock flow is split
 * across three methods: lockPressed builds the passcode alert, textFieldDidChange enables its Lock
 * button, and lockAction saves the code.
 */
#include "iptv/setting_view_controller.h"

#include "appstate/state.h"
#include "iptv/change_setting.h"
#include "iptv/text.h"
#include "platform/foundation/user_defaults.h"

namespace zv::app {

namespace {

using Style = ui::AlertAction::Style;

// Each dialog of this screen is built here, in the centered alert style rather than as an action
// sheet.
std::shared_ptr<ui::AlertController> makeAlert(const std::string& title, const std::string& message) {
    return ui::AlertController::make(title, message, ui::AlertController::Style::alert);
}


// A null sender, or one that is not a switch, reads as off, so the switch actions then store
// false.
bool isOn(ui::Object* sender) {
    auto* control = dynamic_cast<ui::Switch*>(sender);
    return control && control->isOn();
}

}  // namespace

// Binds each storyboard outlet name to its weak field and each action selector to its handler;
// these strings must match the storyboard's outlet and action names.
SettingViewController::SettingViewController() {
    outlet("subtl", subtl_);
    outlet("notif", notif_);
    outlet("playlist", playlist_);
    outlet("app", app_);
    outlet("player", player_);
    outlet("parental", parental_);
    outlet("format", format_);
    outlet("buffer", buffer_);
    outlet("epg", epg_);
    outlet("expiry", expiry_);
    outlet("logout", logout_);
    outlet("refresh", refresh_);
    outlet("langua", langua_);
    outlet("topLabel", topLabel_);
    outlet("bufferLabel", bufferLabel_);
    outlet("hardSwitch", hardSwitch_);
    outlet("formatLabel", formatLabel_);
    outlet("epgLabel", epgLabel_);
    outlet("filtSwitch", filtSwitch_);
    outlet("languageLabel", languageLabel_);
    outlet("lockSwitch", lockSwitch_);
    outlet("refreshLabel", refreshLabel_);
    outlet("notiSwitch", notiSwitch_);
    outlet("expiryLabel", expiryLabel_);
    outlet("subtitleLabel", subtitleLabel_);
    outlet("agentLabel", agentLabel_);
    action("buffer:", &SettingViewController::buffer);
    action("format:", &SettingViewController::format);
    action("epg:", &SettingViewController::epg);
    action("refreshList:", &SettingViewController::refreshList);
    action("subtitle:", &SettingViewController::subtitle);
    action("useragent:", &SettingViewController::useragent);
    action("hardwareSwitch:", &SettingViewController::hardwareSwitch);
    action("filter:", &SettingViewController::filter);
    action("notificationSwitch:", &SettingViewController::notificationSwitch);
    action("lang:", &SettingViewController::lang);
    action("logout:", &SettingViewController::logout);
    action("lockPressed:", &SettingViewController::lockPressed);
}

// Runs the base setup first, then copies the stored settings into the rows. The switches are set
// without animation because this is their initial state. The Arabic captions replace the row texts
// only when the language is not English; in English the texts are left as loaded.
void SettingViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    const settings_model& s = app_settings();
    lockSwitchOutlet()->setOn(s.lock, false);
    languageLabelOutlet()->setText(isEnglish() ? "English" : "العربية");
    if (!isEnglish()) {
        const auto normal = ui::ControlStates::normal;
        topLabelOutlet()->setText("الاعدادات");
        playlistOutlet()->setText("القائمة");
        appOutlet()->setText("التطبيق");
        playerOutlet()->setText("مشغل الفيديو");
        parentalOutlet()->setTitle("قفل الاطفال", normal);
        formatOutlet()->setTitle("الفورمات", normal);
        bufferOutlet()->setTitle("حجم التنزيل", normal);
        epgOutlet()->setTitle("دليل القنوات", normal);
        expiryOutlet()->setTitle("الانتهاء", normal);
        logoutOutlet()->setTitle("الخروج", normal);
        refreshOutlet()->setTitle("تحديث القائمة", normal);
        // Crossed on purpose: `subtl` is the notifications row's caption.
        subtlOutlet()->setTitle("الاشعارات", normal);
        notifOutlet()->setTitle("حجم الترجمة", normal);
    }
    tableView()->setBackgroundView(std::make_shared<ui::ImageView>(ui::Image::named("bg.png")));
    // Each label shows the stored string itself, which is the same value presentChoices writes, so
    // a row reads the same after a relaunch.
    bufferLabelOutlet()->setText(s.buffer_size);
    formatLabelOutlet()->setText(s.format);
    epgLabelOutlet()->setText(s.epg);
    refreshLabelOutlet()->setText(s.refresh);
    subtitleLabelOutlet()->setText(s.subtitle);
    agentLabelOutlet()->setText(s.useragent);
    filtSwitchOutlet()->setOn(s.filter, false);
    notiSwitchOutlet()->setOn(s.notifications, false);
    hardSwitchOutlet()->setOn(s.hardware, false);
}

// Builds one alert action per choice, plus a Back action with no handler. The setting to write is
// passed as a pointer to data member and the label as a pointer to getter, so one routine serves
// every fixed-value row. For example, picking "10 Seconds" in buffer() stores "10 Seconds" in
// s.buffer_size and sets bufferLabel's text to it. The handlers hold the controller weakly, so a
// pick made after the screen is gone does nothing.
void SettingViewController::presentChoices(const std::string& title, const std::string& message,
                                           std::vector<Choice> choices, std::string settings_model::*field,
                                           std::shared_ptr<ui::Label> (SettingViewController::*label)() const) {
    auto alert = makeAlert(title, message);
    std::weak_ptr<SettingViewController> weak = self<SettingViewController>();
    for (const Choice& choice : choices) {
        // Copied into a std::string so each handler owns its value once the choices vector is
        // gone.
        std::string stored = choice.stored;
        alert->addAction(ui::AlertAction::make(choice.title, Style::standard, [weak, stored, field, label](ui::AlertAction&) {
            auto me = weak.lock();
            if (!me) return;
            changeSetting([&](settings_model& s) { s.*field = stored; });
            ((*me).*label)()->setText(stored);
        }));
    }
    alert->addAction(ui::AlertAction::make("Back", Style::destructive));
    present(alert, true);
}

void SettingViewController::buffer(ui::Object*) {
    presentChoices("Buffer Size", "The default cache size for streaming media.",
                   {{"3 Seconds", "3 Seconds"}, {"10 Seconds", "10 Seconds"}, {"20 Seconds", "20 Seconds"}},
                   &settings_model::buffer_size, &SettingViewController::bufferLabelOutlet);
}

void SettingViewController::format(ui::Object*) {
    presentChoices("Video Format", "Supported format for streaming media.",
                   {{"MPEGTS (.ts)", "MPEGTS (.ts)"}, {"M3U (.m3u8)", "M3U (.m3u8)"}}, &settings_model::format,
                   &SettingViewController::formatLabelOutlet);
}

// The label then shows the stored value, not the title: picking "-1 Hour" displays "-1 Hours".
void SettingViewController::epg(ui::Object*) {
    // Two titles differ from the values they store.
    presentChoices("EPG Delay", "Delay in hours for EPG Guide.",
                   {{"-2 Hours", "-2 Hours"}, {"-1 Hour", "-1 Hours"}, {"0", "0"}, {"1 Hours", "1 Hours"},
                    {"2 Hour", "2 Hours"}},
                   &settings_model::epg, &SettingViewController::epgLabelOutlet);
}

void SettingViewController::refreshList(ui::Object*) {
    presentChoices("Refresh Playlist", "Redownload and Parse the playlist in days.",
                   {{"1 Day", "1 Day"}, {"3 Days", "3 Days"}, {"5 Days", "5 Days"}, {"10 Days", "10 Days"}},
                   &settings_model::refresh, &SettingViewController::refreshLabelOutlet);
}

void SettingViewController::subtitle(ui::Object*) {
    presentChoices("Subtitle Size", "Customize subtitle font size.",
                   {{"Small", "Small"}, {"Normal", "Normal"}, {"Large", "Large"}}, &settings_model::subtitle,
                   &SettingViewController::subtitleLabelOutlet);
}

// Takes free text from one field instead of a fixed list. Save reads the first text field through
// a weak reference to the alert. If the controller or the alert is gone, or the field is empty,
// nothing is stored and the previous user agent stays.
void SettingViewController::useragent(ui::Object*) {
    auto alert = makeAlert("User-Agent", "Specify user-agent parameter value when requesting media.");
    alert->addTextField([](ui::TextField& field) { field.setPlaceholder("Enter user-agent: value"); });
    std::weak_ptr<SettingViewController> weak = self<SettingViewController>();
    std::weak_ptr<ui::AlertController> weakAlert = alert;
    alert->addAction(ui::AlertAction::make("Save", Style::standard, [weak, weakAlert](ui::AlertAction&) {
        auto me = weak.lock();
        auto shown = weakAlert.lock();
        if (!me || !shown || shown->textFields().empty()) return;
        const std::string text = shown->textFields().front()->text();
        if (text.empty()) return;
        changeSetting([&](settings_model& s) { s.useragent = text; });
        me->agentLabelOutlet()->setText(text);
    }));
    alert->addAction(ui::AlertAction::make("Back", Style::destructive));
    present(alert, true);
}

// Each switch action stores the switch's new state at once, with no confirmation.
void SettingViewController::hardwareSwitch(ui::Object* sender) {
    const bool on = isOn(sender);
    changeSetting([&](settings_model& s) { s.hardware = on; });
}

void SettingViewController::filter(ui::Object* sender) {
    const bool on = isOn(sender);
    changeSetting([&](settings_model& s) { s.filter = on; });
}

void SettingViewController::notificationSwitch(ui::Object* sender) {
    const bool on = isOn(sender);
    changeSetting([&](settings_model& s) { s.notifications = on; });
}

// Does nothing when the chosen language is already active. Otherwise it updates the in-memory
// flag, then persists "en" or "ar" under kLanguageKey, then leaves through the logout segue.
void SettingViewController::changeLanguage(bool english) {
    if (isEnglish() == english) return;
    isEnglish() = english;
    UserDefaults::standard().set(kLanguageKey, std::string(english ? "en" : "ar"));
    performSegue(kLogoutSegue, this);
}

// Offers both languages whatever the current one is; changeLanguage ignores a pick of the language
// already in use.
void SettingViewController::lang(ui::Object*) {
    auto alert = makeAlert("App Language", "");
    std::weak_ptr<SettingViewController> weak = self<SettingViewController>();
    alert->addAction(ui::AlertAction::make("English", Style::standard, [weak](ui::AlertAction&) {
        if (auto me = weak.lock()) me->changeLanguage(true);
    }));
    alert->addAction(ui::AlertAction::make("العربية", Style::standard, [weak](ui::AlertAction&) {
        if (auto me = weak.lock()) me->changeLanguage(false);
    }));
    alert->addAction(ui::AlertAction::make("Back", Style::destructive));
    present(alert, true);
}

// Asks for confirmation first; only the destructive Logout action performs the segue, with the
// controller as sender.
void SettingViewController::logout(ui::Object*) {
    auto alert = makeAlert("Logout", "Are you sure you want logout ?");
    std::weak_ptr<SettingViewController> weak = self<SettingViewController>();
    alert->addAction(ui::AlertAction::make("Logout", Style::destructive, [weak](ui::AlertAction&) {
        if (auto me = weak.lock()) me->performSegue(kLogoutSegue, me.get());
    }));
    alert->addAction(ui::AlertAction::make("Back", Style::standard));
    present(alert, true);
}

// Created once and cached, so every passcode alert shares the same action object, which
// textFieldDidChange enables and disables. On tap it checks again that both entries match and have
// four characters. It then saves lock and then lock_code, clears the entries, and leaves through
// the logout segue. For example, "1234" and "1234" pass, while "1234" and "1243" store nothing.
const std::shared_ptr<ui::AlertAction>& SettingViewController::lockAction() {
    if (!lockAction_) {
        std::weak_ptr<SettingViewController> weak = self<SettingViewController>();
        lockAction_ = ui::AlertAction::make("Lock", Style::destructive, [weak](ui::AlertAction&) {
            auto me = weak.lock();
            if (!me || me->lock1 != me->lock2 || characterCount(me->lock1) != 4) return;
            changeSetting([](settings_model& s) { s.lock = true; });
            // A copy is taken so the stored code does not depend on lock1, which is cleared just
            // after.
            const std::string code = me->lock1;
            changeSetting([&](settings_model& s) { s.lock_code = code; });
            me->lock1.clear();
            me->lock2.clear();
            me->performSegue(kLogoutSegue, me.get());
        });
    }
    return lockAction_;
}

// Turning the switch off removes the lock at once, clearing both the flag and the stored code
// without asking for the passcode. Turning it on only opens the passcode alert; nothing is stored
// until Lock succeeds.
void SettingViewController::lockPressed(ui::Object* sender) {
    if (!isOn(sender)) {
        changeSetting([](settings_model& s) { s.lock = false; });
        changeSetting([](settings_model& s) { s.lock_code.clear(); });
        return;
    }
    auto alert = makeAlert("Parental Lock", "Enter 4 Digits Passcode");
    std::weak_ptr<SettingViewController> weak = self<SettingViewController>();
    // Returns one configurator per field. The tag, 1 or 2, decides whether textFieldDidChange
    // writes the entry to lock1 or lock2, and it also ends the accessibility identifier, e.g.
    // "settings.passcode2".
    auto configure = [weak](const char* placeholder, int tag) {
        return [weak, placeholder, tag](ui::TextField& field) {
            field.setPlaceholder(placeholder);
            field.setTag(tag);
            field.setAccessibilityIdentifier("settings.passcode" + std::to_string(tag));
            field.setKeyboardType(ui::KeyboardType::numberPad);
            field.setTextAlignment(ui::TextAlignment::center);
            field.setTextContentType(ui::TextContentType::oneTimeCode);
            // A field is wired to textFieldDidChange only if the controller is still alive when
            // the field is configured.
            if (auto me = weak.lock())
                field.addTarget(me, &SettingViewController::textFieldDidChange, ui::ControlEvent::editingChanged);
        };
    };
    alert->addTextField(configure("Enter Passcode", 1));
    alert->addTextField(configure("Passcode again", 2));
    // The cached action is added and then disabled, so Lock starts unavailable until both fields
    // agree.
    alert->addAction(lockAction());
    lockAction()->setEnabled(false);
    // Cancel turns the switch back off with animation; no setting was changed, so nothing else
    // needs undoing.
    alert->addAction(ui::AlertAction::make("Cancel", Style::standard, [weak](ui::AlertAction&) {
        if (auto me = weak.lock()) me->lockSwitchOutlet()->setOn(false, true);
    }));
    present(alert, true);
}

// Disables Lock on every edit and re-enables it only when the edited field holds exactly four
// characters, counted as grapheme clusters, and both stored entries match. An entry is copied into
// lock1 or lock2 only at four characters, and that field then gives up focus. For example, typing
// "1234" in field 1 and then "1234" in field 2 enables Lock on the last keystroke.
void SettingViewController::textFieldDidChange(ui::Object* sender) {
    lockAction()->setEnabled(false);
    auto* field = dynamic_cast<ui::TextField*>(sender);
    if (!field || characterCount(field->text()) != 4) return;
    field->resignFirstResponder();
    (field->tag() == 1 ? lock1 : lock2) = field->text();
    lockAction()->setEnabled(lock1 == lock2 && characterCount(lock1) == 4);
}

}  // namespace zv::app
