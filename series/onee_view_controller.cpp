#include "series/onee_view_controller.h"

#include <algorithm>
#include <string>

#include "appstate/state.h"
#include "platform/foundation/user_defaults.h"
#include "platform/messaging/messaging.h"
#include "series/container_table_view_controller.h"
#include "ui/helpers.h"

namespace zv::app {

namespace {
// Symbol images and the heart exist from this system version on.
constexpr const char* kSymbolsVersion = "13.0";
}  // namespace

OneeViewController::OneeViewController() {
    outlet("bg", bg_);
    outlet("fakButton", fakButton_);
    outlet("bck", bck_);
    action("lik:", &OneeViewController::lik);
    action("back:", &OneeViewController::back);
}

void OneeViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto* context = cast::CastContext::sharedInstance();
    sessionManager = context ? &context->sessionManager() : nullptr;
    loadImage(bg(), std::string(this_ser.portrait));
    addSwipeBack(*this);
}

void OneeViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    if (auto table = segue.destinationAs<ContainerTableViewController>()) {
        table->this_ser = this_ser;
        table->this_ser_text = this_ser_text;
    }
}

void OneeViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    lockPortrait();
    if (!ui::Device::current().isSystemVersionAtLeast(kSymbolsVersion)) return;

    const auto& favourites = fav_ids();
    bool favourite = this_ser.id && std::find(favourites.begin(), favourites.end(), *this_ser.id) != favourites.end();
    showHeart(favourite);

    auto* context = cast::CastContext::sharedInstance();
    if (sessionManager && sessionManager->hasConnectedCastSession() && context &&
        context->castState() == cast::CastStateConnected)
        context->presentDefaultExpandedMediaControls();
}

void OneeViewController::showHeart(bool filled) {
    if (auto heart = fakButton())
        heart->setImage(ui::Image::systemNamed(filled ? kHeartFilledSymbol : kHeartSymbol), ui::ControlStates::normal);
}

void OneeViewController::lik(ui::Object*) {
    if (!ui::Device::current().isSystemVersionAtLeast(kSymbolsVersion)) return;
    // Every listed series has an id; one without cannot be a favourite.
    if (!this_ser.id) return;
    const std::int64_t id = *this_ser.id;

    auto& favourites = fav_ids();
    bool removing = std::find(favourites.begin(), favourites.end(), id) != favourites.end();
    if (removing)
        favourites.erase(std::remove(favourites.begin(), favourites.end(), id), favourites.end());
    else
        favourites.push_back(id);
    UserDefaults::standard().set(kFavouritesKey, favourites);

    showHeart(!removing);

    const std::string topic = "/topics/" + std::to_string(id);
    if (removing)
        Messaging::messaging().unsubscribe(topic);
    else
        Messaging::messaging().subscribe(topic);
}

void OneeViewController::back(ui::Object*) {
    if (auto nav = navigationController()) nav->popToRootViewController(true);
}

}  // namespace zv::app
