#include "platform/avkit/player_view_controller.h"

#include <map>

#include "platform/uikit/application.h"

namespace zv::av {

namespace {
struct PictureInPictureObservers {
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, AVPlayerViewController::PictureInPictureObserver> observers;
};
PictureInPictureObservers& pictureInPictureObservers() {
    static PictureInPictureObservers observers;
    return observers;
}
}  // namespace

PlayerView::PlayerView() { setBackgroundColor(ui::Color::black()); }

PlayerView::PlayerView(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(ui::Color::black()); }

bool PlayerView::renderVideo(int width, int height, std::uint8_t* pixels, int stride) {
    return player_ && player_->renderFrame(width, height, pixels, stride);
}

AVPlayerViewController::AVPlayerViewController() = default;

void AVPlayerViewController::setPlayer(std::shared_ptr<Player> player) {
    player_ = std::move(player);
    if (auto view = std::dynamic_pointer_cast<PlayerView>(viewIfLoaded())) view->setPlayer(player_);
    if (!player_ && pictureInPictureActive_) stopPictureInPicture();
}

void AVPlayerViewController::setAllowsPictureInPicturePlayback(bool allows) {
    allowsPictureInPicture_ = allows;
    if (!allows && pictureInPictureActive_) stopPictureInPicture();
}

void AVPlayerViewController::loadView() {
    auto view = std::make_shared<PlayerView>(ui::Screen::bounds());
    view->setAutoresizingMask(ui::Autoresizing::flexibleSize);
    view->setPlayer(player_);
    setView(view);
}

std::shared_ptr<PlayerView> AVPlayerViewController::playerView() {
    return std::dynamic_pointer_cast<PlayerView>(view());
}

bool AVPlayerViewController::isPictureInPicturePossible() const {
    return allowsPictureInPicture_ && player_ && player_->status() == PlayerStatus::readyToPlay;
}

bool AVPlayerViewController::startPictureInPicture() {
    if (pictureInPictureActive_ || !isPictureInPicturePossible()) return false;
    // Keep this controller alive through a dismissal the delegate asks for.
    auto keep = self<AVPlayerViewController>();
    auto d = delegate();
    if (d) d->playerViewControllerWillStartPictureInPicture(*this);
    pictureInPictureActive_ = true;
    const bool dismissAtStart =
        d ? d->playerViewControllerShouldAutomaticallyDismissAtPictureInPictureStart(*this) : true;
    if (dismissAtStart) dismiss(true);
    if (d) d->playerViewControllerDidStartPictureInPicture(*this);
    notifyPictureInPicture(true);
    return true;
}

void AVPlayerViewController::stopPictureInPicture() {
    if (!pictureInPictureActive_) return;
    pictureInPictureActive_ = false;
    if (auto d = delegate()) d->playerViewControllerDidStopPictureInPicture(*this);
    notifyPictureInPicture(false);
}

bool AVPlayerViewController::applicationDidEnterBackground() {
    if (!startsPictureInPictureAutomatically_ || !player_ || player_->rate() <= 0) return false;
    auto view = viewIfLoaded();
    if (!view || !view->window() || view->isHidden()) return false;
    return startPictureInPicture();
}

std::uint64_t AVPlayerViewController::addPictureInPictureObserver(PictureInPictureObserver observer) {
    auto& all = pictureInPictureObservers();
    std::uint64_t id = all.nextId++;
    all.observers.emplace(id, std::move(observer));
    return id;
}

void AVPlayerViewController::removePictureInPictureObserver(std::uint64_t id) {
    pictureInPictureObservers().observers.erase(id);
}

void AVPlayerViewController::notifyPictureInPicture(bool active) {
    // A copy: an observer may add or remove observers.
    auto observers = pictureInPictureObservers().observers;
    auto keep = weak_from_this().lock();  // an observer may drop the last owner
    for (auto& [id, observer] : observers) observer(*this, active);
}

}  // namespace zv::av
