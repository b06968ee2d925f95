/*
 * Plays a video in an embedded player view. At load it sets the audio session up for playback and
 * then takes one of two paths: with a nonzero `vod_id` it asks the web API for the stream address
 * and plays the answer, otherwise it plays `video_url` directly. `playVideo` builds the player and
 * a child player view controller that fills the view behind the other subviews, then marks
 * playback as started. The appearance callbacks resume or pause that player. They also keep
 * `left_` up to date, and the web API completion reads it before playing.
 */
#include "player/advanced_player_view_controller.h"

#include <iostream>
#include <variant>

#include "appstate/state.h"
#include "model/records.h"
#include "platform/avkit/audio_session.h"
#include "platform/foundation/console.h"
#include "platform/foundation/notification_center.h"
#include "ui/helpers.h"

namespace zv::app {

void AdvancedPlayerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();

    // A failing audio session is no reason not to play.
    auto& session = av::AVAudioSession::sharedInstance();
    std::string error;
    // Activation is tried only after the category is set; the one error string is reused, and
    // whichever step fails is printed and loading goes on.
    if (session.setCategory(av::AVAudioSessionCategoryPlayback, &error)) {
        if (!session.setActive(true, av::AVAudioSessionSetActiveOptions::none, &error)) std::cout << error << std::endl;
    } else {
        std::cout << error << std::endl;
    }

    // Zero means no episode, so `video_url` is played as is; an empty or unparseable `video_url`
    // ends in `playVideo` returning without showing anything.
    if (vod_id != 0)
        requestStreamAddress();
    else
        playVideo(video_url);

    std::cout << vod_id << std::endl;
}

void AdvancedPlayerViewController::requestStreamAddress() {
    // The completion keeps the screen alive until the answer is in.
    auto me = self<AdvancedPlayerViewController>();
    // The completion holds a strong reference. On failure it logs and dismisses the screen
    // animated; on success it plays only if the screen has not been left in the meantime.
    webApi().getLink(lnk_rq{vod_id}, [me](ServiceResult<std::string> result) {
        if (auto* failure = std::get_if<ServiceFailure>(&result)) {
            std::cout << "getLink failed: " << consoleText(failure->description) << std::endl;
            std::cout << consoleText(failure->description) << std::endl;
            me->dismiss(true);
            return;
        }
        const std::string& address = std::get<std::string>(result);
        std::cout << "getLink: " << consoleAddress(address) << std::endl;
        if (me->left_) {
            // The user has gone: starting playback now would play unseen.
            std::cout << "stream address arrived after the player was left: ignored" << std::endl;
            return;
        }
        // Used as sent: an address with blanks around it does not parse.
        me->playVideo(address);
    });
}

// Each call makes a new `AVPlayer`, replacing `player`, and embeds a new player view controller as
// a child.
void AdvancedPlayerViewController::playVideo(const std::string& address) {
    if (!parsesAsUrl(address)) return;

    player = std::make_shared<av::AVPlayer>(address);
    player->setRate(1.0);

    const ui::Rect bounds = view()->bounds();
    auto controller = std::make_shared<av::AVPlayerViewController>();
    // Automatic picture in picture from the inline player is switched on only on system 14.2 or
    // later; picture in picture playback itself is allowed on every version.
    if (ui::Device::current().isSystemVersionAtLeast("14.2"))
        controller->setCanStartPictureInPictureAutomaticallyFromInline(true);
    controller->setAllowsPictureInPicturePlayback(true);
    controller->setPlayer(player);

    // The frame is the root view's bounds at this moment. The child containment order is addChild,
    // then addSubview, then didMove.
    controller->view()->setFrame(bounds);
    addChild(controller);
    view()->addSubview(controller->view());
    controller->didMove(this);
    // Whatever the storyboard lays out on the screen stays above the video.
    view()->sendSubviewToBack(controller->view().get());

    player->play();
    // The delegate is this screen, so
    // `playerViewControllerShouldAutomaticallyDismissAtPictureInPictureStart` keeps the player
    // view on screen.
    controller->setDelegate(self<AdvancedPlayerViewController>());
    started = true;
}

// Returns the first child that is a player view controller, or null before `playVideo` has
// embedded one.
std::shared_ptr<av::AVPlayerViewController> AdvancedPlayerViewController::playerViewController() const {
    for (const auto& child : children())
        if (auto controller = std::dynamic_pointer_cast<av::AVPlayerViewController>(child)) return controller;
    return nullptr;
}

void AdvancedPlayerViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    left_ = false;
    // Resumes only a player that `playVideo` started, for example on coming back to this screen
    // after it was covered.
    if (started && player) player->play();
    // While this screen shows, all orientations are allowed, if an orientation lock owner is
    // found.
    if (auto* owner = orientationLockOwner()) owner->orientationLock = ui::InterfaceOrientationMask::all;
}

void AdvancedPlayerViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (player) {
        std::cout << "player paused" << std::endl;
        player->pause();
    }
}

void AdvancedPlayerViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    left_ = true;
    std::cout << "disappeared" << std::endl;
    // Drops every notification registration of this screen at once.
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool AdvancedPlayerViewController::playerViewControllerShouldAutomaticallyDismissAtPictureInPictureStart(
    av::AVPlayerViewController&) {
    return false;
}

void registerPlayerClasses() { ui::ClassRegistry::shared().add<AdvancedPlayerViewController>(); }

}  // namespace zv::app
