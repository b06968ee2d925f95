#include "app/splash_view_controller.h"

#include <iostream>
#include <utility>
#include <variant>

#include "appstate/state.h"
#include "model/group_categories.h"
#include "platform/foundation/console.h"
#include "platform/foundation/user_defaults.h"
#include "platform/http/http_client.h"

namespace zv::app {

namespace {
constexpr const char* kAppVersion = "4";
constexpr const char* kHostChild = "host";
constexpr const char* kSeriesSegue = "menu";
constexpr const char* kSignInSegue = "login";
}  // namespace

void SplashViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    requestSplash();
    ref = rtdb::Database::database().reference().child(kHostChild);
    // base_url was read by the request above: a new address counts from the next launch.
    ref->observeSingleEvent(rtdb::DataEventType::value, &SplashViewController::keepHostForNextLaunch);
}

// The stored value becomes the base of every later launch: only an address
// the client can use is kept, and never one that would move an https base to
// plain http (the api key would then travel in clear).
void SplashViewController::keepHostForNextLaunch(const rtdb::DataSnapshot& snapshot) {
    auto host = snapshot.stringValue();
    if (!host || host->empty()) return;
    const auto scheme = http::httpAddressScheme(*host);
    const char* refusal = nullptr;
    if (!scheme)
        refusal = "not an absolute http or https address";
    else if (*scheme == "http" && http::httpAddressScheme(base_url()) == "https")
        refusal = "it would move the https base to http";
    if (refusal) {
        std::cout << "host: ignored \"" << consoleAddress(*host) << "\": " << refusal << std::endl;
        return;
    }
    UserDefaults::standard().set(kPostKey, *host);
}

void SplashViewController::requestSplash() {
    auto self = this->self<SplashViewController>();
    webApi().splash(sp_rq{kAppVersion}, [self](ServiceResult<sp_rsp> result) {
        if (auto* answer = std::get_if<sp_rsp>(&result)) {
            server_ctrl() = answer->back_ctrl;
            all_series() = std::move(answer->serieses);
            all_categories() = group_categories(all_series(), answer->categories);
            self->performSegue(answer->back_ctrl.back ? kSeriesSegue : kSignInSegue, self.get());
            return;
        }
        auto alert = ui::AlertController::make(kNoNetworkTitle, kNoNetworkMessage, ui::AlertController::Style::alert);
        std::weak_ptr<SplashViewController> weak = self;
        alert->addAction(ui::AlertAction::make(kRetryTitle, ui::AlertAction::Style::standard, [weak](ui::AlertAction&) {
            if (auto s = weak.lock()) s->requestSplash();
        }));
        std::cout << consoleText(std::get<ServiceFailure>(result).description) << std::endl;
        self->present(alert, true);
    });
}

}  // namespace zv::app
