/*
 * Connects one shared Player to a black PlayerView and an overlay of PlaybackControlsView, and
 * keeps a picture-in-picture flag beside them. Player changes reach playerChanged through an
 * observer that setPlayer registers; playerChanged refreshes the controls and decides whether they
 * stay up or start their hide countdown. Button and scrubber handlers act on the player and then
 * refresh at once, so the controls don't wait for the player's next report. Two main-queue timers
 * are kept by id, with 0 meaning none: one hides the controls and one refreshes the shown time
 * every quarter second while the view is in a window. Picture-in-picture changes go to the
 * delegate and to a registry of observers that all controllers share.
 */
#include "platform/avkit/player_view_controller.h"

#include <map>

#include "platform/runloop/runloop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/window.h"

namespace zv::av {

namespace {
// One registry for the whole process. Ids start at 1 and only grow, so a removed id is never
// handed out again.
struct PictureInPictureObservers {
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, AVPlayerViewController::PictureInPictureObserver> observers;
};
// A function-local static, built on first use.
PictureInPictureObservers& pictureInPictureObservers() {
    static PictureInPictureObservers observers;
    return observers;
}
}  // namespace

PlayerView::PlayerView() { setBackgroundColor(ui::Color::black()); }

PlayerView::PlayerView(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(ui::Color::black()); }

// False with no player; otherwise whatever Player::renderFrame answers.
bool PlayerView::renderVideo(int width, int height, std::uint8_t* pixels, int stride) {
    return player_ && player_->renderFrame(width, height, pixels, stride);
}

AVPlayerViewController::AVPlayerViewController() = default;

// The player is shared and can outlive this controller, so its observer is removed here along with
// both pending timers.
AVPlayerViewController::~AVPlayerViewController() {
    if (player_ && playerObserver_) player_->removeObserver(playerObserver_);
    MainQueue::main().cancel(hideTimer_);
    MainQueue::main().cancel(tickTimer_);
}

void AVPlayerViewController::setPlayer(std::shared_ptr<Player> player) {
    // The old observer goes before player_ is replaced, so the id is removed from the player it
    // was added to.
    if (player_ && playerObserver_) player_->removeObserver(playerObserver_);
    playerObserver_ = 0;
    player_ = std::move(player);
    // viewIfLoaded does not force the view to load; loadView hands player_ to the view later.
    if (auto view = std::dynamic_pointer_cast<PlayerView>(viewIfLoaded())) view->setPlayer(player_);
    if (!player_ && pictureInPictureActive_) stopPictureInPicture();
    if (player_) {
        // A weak capture, so the player's observer list does not keep the controller alive.
        std::weak_ptr<AVPlayerViewController> weak = self<AVPlayerViewController>();
        playerObserver_ = player_->addObserver([weak](Player&, PlayerChange change) {
            if (auto me = weak.lock()) me->playerChanged(change);
        });
    }
    // Runs even for a null player: it refreshes the controls and applies the paused-or-playing
    // show/hide rule to the new player.
    playerChanged(PlayerChange::rate);
    scheduleTick();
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
    // A tap on the video shows the controls, or hides them when shown.
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self<AVPlayerViewController>(), &AVPlayerViewController::videoTapped);
    view->addGestureRecognizer(tap);
    controls_ = std::make_shared<PlaybackControlsView>();
    controls_->setFrame(view->bounds());
    // The overlay is always built, but stays hidden when controls are turned off.
    controls_->setHidden(!showsControls_);
    view->addSubview(controls_);
    wireControls();
    refreshControls();
}

void AVPlayerViewController::wireControls() {
    auto me = self<AVPlayerViewController>();
    using C = AVPlayerViewController;
    controls_->playPauseButton()->addTarget(me, &C::playPauseTapped, ui::ControlEvent::touchUpInside);
    controls_->skipBackButton()->addTarget(me, &C::skipBackTapped, ui::ControlEvent::touchUpInside);
    controls_->skipForwardButton()->addTarget(me, &C::skipForwardTapped, ui::ControlEvent::touchUpInside);
    controls_->closeButton()->addTarget(me, &C::closeTapped, ui::ControlEvent::touchUpInside);
    controls_->pictureInPictureButton()->addTarget(me, &C::pictureInPictureTapped, ui::ControlEvent::touchUpInside);
    controls_->scrubber()->addTarget(me, &C::scrubbed, ui::ControlEvent::valueChanged);
    // Holding the thumb keeps the controls up.
    controls_->scrubber()->addTarget(me, &C::cancelHide, ui::ControlEvent::touchDown);
}

void AVPlayerViewController::setShowsPlaybackControls(bool shows) {
    showsControls_ = shows;
    // Before the view loads, only the flag is stored; loadView applies it.
    if (!controls_) return;
    cancelHide();
    // Starts over from fully shown, because setControlsShown leaves alpha at 0 after a hide.
    controlsShown_ = true;
    controls_->setHidden(!shows);
    controls_->setAlpha(1);
    if (shows && playing()) scheduleHide();
}

bool AVPlayerViewController::areControlsVisible() const {
    // Hiding only fades alpha to 0 and never sets hidden, so a nearly transparent overlay counts
    // as gone.
    return controls_ && showsControls_ && !controls_->isHidden() && controls_->alpha() > 0.01;
}

bool AVPlayerViewController::playing() const { return player_ && player_->rate() > 0; }

void AVPlayerViewController::playerChanged(PlayerChange change) {
    // Frame changes arrive once per video frame and leave the controls unchanged.
    if (change == PlayerChange::frame) return;
    refreshControls();
    // Status and duration changes only refresh; only rate and time-control changes can show the
    // controls or start the hide countdown.
    if (change != PlayerChange::rate && change != PlayerChange::timeControlStatus) return;
    if (!playing()) {
        // Paused (by the user, the screen or the end): the controls stay up.
        cancelHide();
        setControlsShown(true, true);
    } else if (controlsShown_) {
        scheduleHide();
    }
}

void AVPlayerViewController::refreshControls() {
    if (!controls_) return;
    controls_->showPlaying(playing());
    // 0 while there is no player or it is not ready; once ready, the player's duration, which is
    // empty for a live stream.
    std::optional<double> duration = 0.0;
    double time = 0;
    if (player_) {
        time = player_->currentTime();
        // Ready with no length: a live stream.
        if (player_->status() == PlayerStatus::readyToPlay)
            duration = player_->duration();
        else
            duration = 0.0;
    }
    controls_->showTime(time, duration);
    controls_->pictureInPictureButton()->setHidden(!allowsPictureInPicture_);
    // Kept enabled while active, so the button can still stop picture in picture after the player
    // stops being ready.
    controls_->pictureInPictureButton()->setEnabled(isPictureInPicturePossible() || pictureInPictureActive_);
    controls_->pictureInPictureButton()->setImage(
        ui::Image::systemNamed(pictureInPictureActive_ ? "pip.exit" : "pip.enter"), ui::ControlStates::normal);
    bool ready = player_ && player_->status() == PlayerStatus::readyToPlay;
    controls_->scrubber()->setEnabled(ready);
    controls_->playPauseButton()->setEnabled(player_ && player_->status() != PlayerStatus::failed);
}

void AVPlayerViewController::setControlsShown(bool shown, bool animated) {
    if (!controls_ || !showsControls_) return;
    // A repeated request does nothing, so it does not restart a running fade.
    if (shown == controlsShown_) return;
    controlsShown_ = shown;
    auto controls = controls_;
    if (shown) {
        refreshControls();
        // Unhidden before the fade so that fading in is visible; a fade out leaves the view
        // unhidden with alpha 0.
        controls->setHidden(false);
    }
    auto change = [controls, shown] { controls->setAlpha(shown ? 1 : 0); };
    // Animates only when the overlay is in a window; otherwise the alpha is set at once.
    if (animated && controls->window())
        ui::View::animate(0.25, change);
    else
        change();
}

void AVPlayerViewController::scheduleHide() {
    // At most one hide is pending; each call restarts the countdown.
    cancelHide();
    if (!controls_ || !showsControls_) return;
    std::weak_ptr<AVPlayerViewController> weak = self<AVPlayerViewController>();
    hideTimer_ = MainQueue::main().asyncAfter(kControlsHideDelay, [weak] {
        auto me = weak.lock();
        if (!me) return;
        me->hideTimer_ = 0;
        // When the timer fires it checks again: paused playback or a held scrubber thumb keeps the
        // controls up.
        if (me->playing() && !me->controls_->scrubber()->isTracking()) me->setControlsShown(false, true);
    });
}

void AVPlayerViewController::cancelHide() {
    if (hideTimer_) MainQueue::main().cancel(hideTimer_);
    hideTimer_ = 0;
}

void AVPlayerViewController::scheduleTick() {
    // At most one tick is pending. The chain stops when the view leaves its window, because the
    // reschedule below then returns early.
    if (tickTimer_ || !controls_) return;
    auto view = viewIfLoaded();
    if (!view || !view->window()) return;
    std::weak_ptr<AVPlayerViewController> weak = self<AVPlayerViewController>();
    tickTimer_ = MainQueue::main().asyncAfter(kTimeRefreshInterval, [weak] {
        auto me = weak.lock();
        if (!me) return;
        me->tickTimer_ = 0;
        // The time moves while playing; nothing to follow off screen.
        if (me->controlsShown_) me->refreshControls();
        me->scheduleTick();
    });
}

void AVPlayerViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    refreshControls();
    scheduleTick();
    // viewDidDisappear cancelled the countdown, so it starts again here if the video is still
    // playing with the controls up.
    if (playing() && controlsShown_) scheduleHide();
}

void AVPlayerViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    cancelHide();
    if (tickTimer_) MainQueue::main().cancel(tickTimer_);
    tickTimer_ = 0;
}

void AVPlayerViewController::videoTapped() {
    if (!showsControls_) return;
    // While paused, a tap leaves the controls shown, because setControlsShown(true) returns early
    // when they are already up.
    if (controlsShown_ && playing()) {
        cancelHide();
        setControlsShown(false, true);
    } else {
        setControlsShown(true, true);
        if (playing()) scheduleHide();
    }
    scheduleTick();
}

void AVPlayerViewController::playPauseTapped() {
    if (!player_) return;
    if (playing()) {
        player_->pause();
    } else {
        // At the end, play starts over.
        auto d = player_->duration();
        // Within 0.25 s of the end counts as the end: with a duration of 120, a time of 119.8 is
        // at least 119.75, so playback starts from 0.
        if (d && player_->currentTime() >= *d - 0.25) player_->seek(0);
        player_->play();
    }
    refreshControls();
}

void AVPlayerViewController::skipBackTapped() { skip(-kSkipInterval); }
void AVPlayerViewController::skipForwardTapped() { skip(kSkipInterval); }

void AVPlayerViewController::skip(double seconds) {
    if (!player_) return;
    // Player::seek clamps to the stream: at 5 s, skipping back asks for -5 and lands at the start.
    // Before the stream is ready, the seek is ignored.
    player_->seek(player_->currentTime() + seconds);
    refreshControls();
    if (playing()) scheduleHide();
}

void AVPlayerViewController::scrubbed() {
    if (!player_ || !controls_) return;
    auto scrubber = controls_->scrubber();
    if (scrubber->isTracking()) {
        // The times follow the thumb; the player moves when it is let go.
        controls_->showTime(player_->currentTime(), player_->duration());
        return;
    }
    // The scrubber's value is passed to the player as seconds once the thumb is let go.
    player_->seek(scrubber->value());
    refreshControls();
    if (playing()) scheduleHide();
}

void AVPlayerViewController::closeTapped() {
    // Stopping first lets the delegate and observers hear about the stop before the dismissal.
    if (pictureInPictureActive_) stopPictureInPicture();
    dismiss(true);
}

void AVPlayerViewController::pictureInPictureTapped() {
    if (pictureInPictureActive_)
        stopPictureInPicture();
    else
        startPictureInPicture();
    refreshControls();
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
    // Set before the dismissal question, so the delegate and the dismissal already see picture in
    // picture as active.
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
    // Starts only when allowed to start automatically, with a player whose rate is above 0 and a
    // view that is loaded, in a window and not hidden.
    if (!startsPictureInPictureAutomatically_ || !player_ || player_->rate() <= 0) return false;
    auto view = viewIfLoaded();
    if (!view || !view->window() || view->isHidden()) return false;
    return startPictureInPicture();
}

std::uint64_t AVPlayerViewController::addPictureInPictureObserver(PictureInPictureObserver observer) {
    auto& all = pictureInPictureObservers();
    // Ids start at 1 and only grow, so an id is never 0.
    std::uint64_t id = all.nextId++;
    all.observers.emplace(id, std::move(observer));
    return id;
}

void AVPlayerViewController::removePictureInPictureObserver(std::uint64_t id) {
    pictureInPictureObservers().observers.erase(id);
}

void AVPlayerViewController::notifyPictureInPicture(bool active) {
    refreshControls();
    // A copy: an observer may add or remove observers.
    auto observers = pictureInPictureObservers().observers;
    auto keep = weak_from_this().lock();  // an observer may drop the last owner
    for (auto& [id, observer] : observers) observer(*this, active);
}

}  // namespace zv::av
