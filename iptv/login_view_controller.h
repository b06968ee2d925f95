/*
 * Declares the sign-in controller as table view controller and text-field delegate, with
 * storyboard views held in weak fields and reached through getters that lock them and return null
 * once a view is gone. Two public flags carry the screen's state: xtream chooses the account rows
 * over the playlist row and decides which values Login compares, and remember decides whether
 * rememberFields stores or clears the sign-in settings. Answer handling and storing are private
 * and run from loginClicked's request completion.
 */
#pragma once
// The IPTV front end's sign-in: an account (server, user, password) or a
// playlist address, checked against the sign-in configuration once the
// configured playlist has answered at all.
#include <memory>
#include <optional>
#include <string>

#include "platform/http/http_client.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

// The configured playlist address: `playlist_template` with "xxx", "qqq" and
// "vvv" replaced, in that order.
std::string configuredPlaylistAddress();

class LoginViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    ZV_CLASS(LoginViewController)
    static constexpr const char* kLoginSegue = "login";
    static constexpr const char* kFailedTitle = "Failed";
    static constexpr const char* kFailedMessage =
        "Failed to load playlist.\n Check your network connection or playlist details and try again.";

    LoginViewController();

    void viewDidLoad() override;
    std::optional<double> heightForRowAt(ui::TableView&, const ui::IndexPath& ip) override;
    bool textFieldShouldReturn(ui::TextField&) override;

    void segmentedControlValueChanged(ui::Object* sender);
    void rememberClicked(ui::Object* sender);
    void loginClicked(ui::Object* sender);

    // True in account mode; set from login_type in viewDidLoad and flipped on each segment change.
    bool xtream = false;
    // Mirrors the stored remember_me setting; rememberClicked flips both.
    bool remember = false;

    std::shared_ptr<ui::TextField> hostField() const { return hostField_.lock(); }
    std::shared_ptr<ui::TextField> usernameField() const { return usernameField_.lock(); }
    std::shared_ptr<ui::TextField> passwordField() const { return passwordField_.lock(); }
    std::shared_ptr<ui::SegmentedControl> typeSegment() const { return typeSegment_.lock(); }
    std::shared_ptr<ui::TextField> playlistField() const { return playlistField_.lock(); }
    std::shared_ptr<ui::Button> rememberButton() const { return rememberButton_.lock(); }
    std::shared_ptr<ui::Button> loginButton() const { return loginButton_.lock(); }
    std::shared_ptr<ui::ActivityIndicatorView> indicator() const { return indicator_.lock(); }

private:
    // Called from the completion of the request sent by loginClicked, with the address that was
    // requested.
    void handleAnswer(const http::Result& result, const std::string& address);
    void rememberFields();
    void tapped();

    std::weak_ptr<ui::TextField> hostField_;
    std::weak_ptr<ui::TextField> usernameField_;
    std::weak_ptr<ui::TextField> passwordField_;
    std::weak_ptr<ui::SegmentedControl> typeSegment_;
    std::weak_ptr<ui::TextField> playlistField_;
    std::weak_ptr<ui::Button> rememberButton_;
    std::weak_ptr<ui::Button> loginButton_;
    std::weak_ptr<ui::ActivityIndicatorView> indicator_;
};

}  // namespace zv::app
