/*
 * Runs the sign-in screen: a segment switches between account fields and a playlist-address field,
 * the table hides the unused row by giving it zero height, and Login sends a GET for the
 * configured playlist address. Any answer, whatever its status, leads to comparing the entered
 * values with the configured demo account or with that address; a match performs the login segue,
 * otherwise a failure alert is shown. Every path then calls rememberFields, which stores the
 * entered values when remember is on and clears the stored sign-in values otherwise, each change
 * saved through changeSetting.
 */
#include "iptv/login_view_controller.h"

#include <iostream>

#include "appstate/state.h"
#include "iptv/change_setting.h"
#include "config/config.h"
#include "iptv/text.h"
#include "ui/helpers.h"

namespace zv::app {

namespace {

// The search resumes after the inserted text, so text the replacement brings in is not replaced
// again: "a" to "aa" in "aa" gives "aaaa" and stops. An empty `what` returns at once because it
// would match at every position.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

ui::Image rememberImage(bool on) { return ui::Image::systemNamed(on ? "checkmark.circle.fill" : "circle"); }


// A missing field reads as empty text, so it compares as blank instead of failing.
std::string textOf(const std::shared_ptr<ui::TextField>& field) { return field ? field->text() : std::string(); }

}  // namespace

std::string configuredPlaylistAddress() {
    std::string address = config().playlist_template;
    replaceAll(address, "xxx", "https://");
    replaceAll(address, "qqq", config().demo_user);
    replaceAll(address, "vvv", config().demo_pass);
    return address;
}

LoginViewController::LoginViewController() {
    outlet("hostField", hostField_);
    outlet("usernameField", usernameField_);
    outlet("passwordField", passwordField_);
    outlet("typeSegment", typeSegment_);
    outlet("playlistField", playlistField_);
    outlet("rememberButton", rememberButton_);
    outlet("loginButton", loginButton_);
    outlet("indicator", indicator_);
    action("rememberClicked:", &LoginViewController::rememberClicked);
    action("loginClicked:", &LoginViewController::loginClicked);
}

void LoginViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (!isEnglish()) loginButton()->setTitle("تحميل القائمة", ui::ControlStates::normal);

    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self<LoginViewController>(), &LoginViewController::tapped);
    tableView()->addGestureRecognizer(tap);

    // A reference into the live settings record, read here without copying it.
    const settings_model& s = app_settings();
    remember = s.remember_me;
    rememberButton()->setImage(rememberImage(s.remember_me), ui::ControlStates::normal);
    // The account fields are filled only when all three stored values exist; otherwise a stored
    // playlist address is used, if there is one.
    if (remember) {
        if (!s.login_user.empty() && !s.login_pass.empty() && !s.login_host.empty()) {
            hostField()->setText(s.login_host);
            usernameField()->setText(s.login_user);
            passwordField()->setText(s.login_pass);
        } else if (!s.login_url.empty()) {
            playlistField()->setText(s.login_url);
        }
    }
    // login_type 0 means account mode; any other value means playlist mode.
    xtream = s.login_type == 0;
    typeSegment()->setSelectedSegmentIndex(xtream ? 0 : 1);

    tableView()->setBackgroundView(std::make_shared<ui::ImageView>(ui::Image::named("bg.png")));
    typeSegment()->addTarget(self<LoginViewController>(), &LoginViewController::segmentedControlValueChanged,
                             ui::ControlEvent::valueChanged);
}

void LoginViewController::tapped() { dismissKeyboard(*this); }

// Row 1 holds the account fields and row 2 the playlist field; a height of 0 hides the row of the
// other mode, while rows 0 and 3 always show.
std::optional<double> LoginViewController::heightForRowAt(ui::TableView&, const ui::IndexPath& ip) {
    switch (ip.row()) {
        case 0: return 180;
        case 1: return xtream ? 150 : 0;
        case 2: return xtream ? 0 : 60;
        case 3: return 100;
        default: return 0;
    }
}

bool LoginViewController::textFieldShouldReturn(ui::TextField&) {
    view()->endEditing(true);
    // Ends editing for the whole view and returns false after doing so.
    return false;
}

void LoginViewController::segmentedControlValueChanged(ui::Object*) {
    // reloadData makes the table ask heightForRowAt again, so rows 1 and 2 swap visibility.
    xtream = !xtream;
    tableView()->reloadRows({ui::IndexPath{0, 2}}, ui::TableRowAnimation::fade);
    tableView()->reloadData();
}

void LoginViewController::rememberClicked(ui::Object*) {
    remember = !remember;
    // Stored at once, not only when Login is pressed.
    changeSetting([&](settings_model& s) { s.remember_me = remember; });
    std::weak_ptr<LoginViewController> weak = self<LoginViewController>();
    // Copied so that the animation shows the value as it was at the click.
    const bool on = remember;
    ui::View::transition(rememberButton(), 0.3, ui::AnimationOption::transitionCrossDissolve, [weak, on] {
        if (auto me = weak.lock()) me->rememberButton()->setImage(rememberImage(on), ui::ControlStates::normal);
    });
}

void LoginViewController::loginClicked(ui::Object*) {
    indicator()->setHidden(false);
    // Computed once and handed to the completion, so the check compares against exactly the
    // address that was requested.
    const std::string address = configuredPlaylistAddress();
    http::Request request;
    request.url = address;
    request.method = "GET";
    request.timeout = 60.0;
    // The completion keeps the screen alive until it has run.
    auto me = self<LoginViewController>();
    http::Client::shared().send(std::move(request), [me, address](http::Result result) {
        me->handleAnswer(result, address);
    });
}

void LoginViewController::handleAnswer(const http::Result& result, const std::string& address) {
    indicator()->setHidden(true);
    // A transport error shows no alert and performs no segue; only the fields are stored.
    if (const auto* error = std::get_if<http::Error>(&result)) {
        // The address carries the account: never print its query.
        std::cout << "playlist request failed: "
                  << withQueryHidden(error->message, address) << " (" << error->code << ")" << std::endl;
        rememberFields();
        return;
    }
    const auto& response = std::get<http::Response>(result);
    std::cout << "playlist answer: status " << response.status << " from " << withQueryHidden(address, address)
              << std::endl;

    const Config& c = config();
    // Account mode succeeds only when host, user and password all equal the configured demo
    // values.
    if (xtream && textOf(hostField()) == c.demo_host && textOf(usernameField()) == c.demo_user &&
        textOf(passwordField()) == c.demo_pass) {
        performSegue(kLoginSegue, this);
    } else if (!xtream && textOf(playlistField()) == address) {
        performSegue(kLoginSegue, this);
    } else {
        auto alert = ui::AlertController::make(kFailedTitle, kFailedMessage, ui::AlertController::Style::alert);
        alert->addAction(ui::AlertAction::make("OK", ui::AlertAction::Style::cancel));
        present(alert, true);
    }
    // Runs after the segue or the alert alike.
    rememberFields();
}

void LoginViewController::rememberFields() {
    if (remember) {
        // Each changeSetting copies the record, changes one field and saves the whole record, so
        // every call below is a separate save.
        changeSetting([&](settings_model& s) { s.login_type = xtream ? 0 : 1; });
        const std::string user = textOf(usernameField());
        const std::string host = textOf(hostField());
        const std::string pass = textOf(passwordField());
        // The account values are stored only together and only when none is empty; otherwise the
        // earlier stored ones stay.
        if (!user.empty() && !host.empty() && !pass.empty()) {
            changeSetting([&](settings_model& s) { s.login_user = user; });
            changeSetting([&](settings_model& s) { s.login_host = host; });
            changeSetting([&](settings_model& s) { s.login_pass = pass; });
        }
        const std::string url = textOf(playlistField());
        if (!url.empty()) changeSetting([&](settings_model& s) { s.login_url = url; });
        return;
    }
    // With remember off, every stored sign-in value is cleared and the type is reset to playlist
    // mode (1).
    changeSetting([](settings_model& s) { s.login_type = 1; });
    changeSetting([](settings_model& s) { s.login_user.clear(); });
    changeSetting([](settings_model& s) { s.login_pass.clear(); });
    changeSetting([](settings_model& s) { s.login_url.clear(); });
    changeSetting([](settings_model& s) { s.login_host.clear(); });
}

}  // namespace zv::app
