/*
 * Builds a full-screen cast control screen and keeps it in step with the current session's
 * RemoteMediaClient. loadView lays out fixed-position views sized from the screen width.
 * viewDidLoad wires the buttons and the slider, and subscribes to the media-status and cast-state
 * notifications. refresh rebuilds every label, the poster and the slider from the last
 * MediaStatus. While the screen is visible, a self-rescheduling timer asks for status every
 * kStatusInterval. close and stopCasting dismiss the screen, and closing_ makes that happen once.
 * formatMediaTime formats the times, and presentExpandedMediaControls shows the screen or
 * refreshes the one already on top.
 */
#include "platform/cast/expanded_controls.h"

#include <cmath>

#include "platform/cast/cast.h"
#include "platform/foundation/notification_center.h"
#include "platform/images/image_loader.h"
#include "platform/runloop/runloop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"

namespace zv::cast {

namespace {
// Title of the stop button.
constexpr const char* kStopCasting = "إيقاف البث";
// Prefix put before the session device's friendly name in the device label by refresh.
constexpr const char* kCastingTo = "يتم البث على ";

// A null decode gives an empty image. Otherwise the decoded size, stride and pixels are placed in
// a ui::PixelBuffer for the image view.
ui::Image imageFrom(const images::ImagePtr& decoded) {
    if (!decoded) return {};
    auto buffer = std::make_shared<ui::PixelBuffer>();
    buffer->width = decoded->width;
    buffer->height = decoded->height;
    buffer->stride = decoded->stride;
    buffer->pixels = decoded->pixels;
    return ui::Image(std::shared_ptr<const ui::PixelBuffer>(buffer));
}
}  // namespace

// Truncates to whole seconds. For example, 65.7 becomes 65, giving "1:05", and 3723 gives
// "1:02:03". NaN, infinity and negative values, such as the -1 that refresh uses for "unknown",
// give "--:--".
std::string formatMediaTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "--:--";
    auto total = static_cast<long long>(seconds);
    char text[32];
    // Hours appear only from 3600 seconds on; below that, minutes are not zero-padded.
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

// --- the controls ---

ExpandedMediaControlsViewController::ExpandedMediaControlsViewController() {
    setModalPresentationStyle(ui::ModalPresentationStyle::overFullScreen);
}

ExpandedMediaControlsViewController::~ExpandedMediaControlsViewController() {
    // Observers were registered with this as their key in viewDidLoad, so they are removed here,
    // and any pending status timer is cancelled.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (timer_) MainQueue::main().cancel(timer_);
}

void ExpandedMediaControlsViewController::loadView() {
    // Every x position and width below comes from the screen width w, while y positions are fixed.
    // For example, with w = 390 the poster sits at x = 95 and the play button at x = 159.
    const ui::Rect screen = ui::Screen::bounds();
    const double w = screen.width();
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::hex(0x101014));
    root->setAutoresizingMask(ui::Autoresizing::flexibleSize);
    root->setAccessibilityIdentifier("cast.expanded");

    close_ = std::make_shared<ui::Button>(ui::ButtonType::custom, ui::Rect{{12, 52}, {44, 44}});
    close_->setImage(ui::Image::systemNamed("chevron.down"), ui::ControlStates::normal);
    close_->setTintColor(ui::Color::white());
    close_->setAccessibilityIdentifier("cast.expanded.close");
    root->addSubview(close_);

    device_ = std::make_shared<ui::Label>(ui::Rect{{60, 60}, {w - 120, 28}});
    device_->setTextAlignment(ui::TextAlignment::center);
    device_->setTextColor(ui::Color::hex(0xA9A9B4));
    device_->setFont(ui::Font::system(14));
    root->addSubview(device_);

    const double posterW = 200, posterH = 285;
    poster_ = std::make_shared<ui::ImageView>(ui::Rect{{(w - posterW) / 2, 130}, {posterW, posterH}});
    poster_->setContentMode(ui::ContentMode::scaleAspectFill);
    poster_->setClipsToBounds(true);
    poster_->setCornerRadius(12);
    poster_->setBackgroundColor(ui::Color::hex(0x24242C));
    poster_->setAccessibilityIdentifier("cast.expanded.poster");
    root->addSubview(poster_);

    title_ = std::make_shared<ui::Label>(ui::Rect{{20, 440}, {w - 40, 32}});
    title_->setFont(ui::Font::system(22, ui::FontWeight::bold));
    title_->setTextColor(ui::Color::white());
    title_->setTextAlignment(ui::TextAlignment::center);
    title_->setAccessibilityIdentifier("cast.expanded.title");
    root->addSubview(title_);

    subtitle_ = std::make_shared<ui::Label>(ui::Rect{{20, 476}, {w - 40, 24}});
    subtitle_->setFont(ui::Font::system(16));
    subtitle_->setTextColor(ui::Color::hex(0xC8C8D0));
    subtitle_->setTextAlignment(ui::TextAlignment::center);
    subtitle_->setAccessibilityIdentifier("cast.expanded.subtitle");
    root->addSubview(subtitle_);

    seekBar_ = std::make_shared<ui::Slider>(ui::Rect{{20, 540}, {w - 40, ui::Slider::kHeight}});
    // One seek when the finger lifts, not one per move.
    seekBar_->setContinuous(false);
    // Time runs left to right, whatever the language.
    seekBar_->setSemanticContentAttribute(ui::SemanticContentAttribute::forceLeftToRight);
    seekBar_->setMinimumTrackTintColor(ui::Color::white());
    seekBar_->setMaximumTrackTintColor(ui::Color::hex(0x5A5A66));
    seekBar_->setAccessibilityIdentifier("cast.expanded.seek");
    root->addSubview(seekBar_);

    // Times read left to right, like the bar.
    elapsed_ = std::make_shared<ui::Label>(ui::Rect{{20, 574}, {100, 20}});
    elapsed_->setFont(ui::Font::system(13));
    elapsed_->setTextColor(ui::Color::hex(0xC8C8D0));
    elapsed_->setTextAlignment(ui::TextAlignment::left);
    elapsed_->setAccessibilityIdentifier("cast.expanded.elapsed");
    root->addSubview(elapsed_);
    duration_ = std::make_shared<ui::Label>(ui::Rect{{w - 120, 574}, {100, 20}});
    duration_->setFont(ui::Font::system(13));
    duration_->setTextColor(ui::Color::hex(0xC8C8D0));
    duration_->setTextAlignment(ui::TextAlignment::right);
    duration_->setAccessibilityIdentifier("cast.expanded.duration");
    root->addSubview(duration_);

    playPause_ = std::make_shared<ui::Button>(ui::ButtonType::custom, ui::Rect{{(w - 72) / 2, 612}, {72, 72}});
    playPause_->setTintColor(ui::Color::white());
    playPause_->setBackgroundColor(ui::Color::hex(0x2C2C36));
    playPause_->setCornerRadius(36);
    playPause_->setAccessibilityIdentifier("cast.expanded.playPause");
    root->addSubview(playPause_);

    stop_ = std::make_shared<ui::Button>(ui::ButtonType::custom, ui::Rect{{(w - 200) / 2, 720}, {200, 44}});
    stop_->setTitle(kStopCasting, ui::ControlStates::normal);
    stop_->setTitleColor(ui::Color::white(), ui::ControlStates::normal);
    stop_->setBackgroundColor(ui::Color::hex(0xB3261E));
    stop_->setCornerRadius(22);
    stop_->setAccessibilityIdentifier("cast.expanded.stop");
    root->addSubview(stop_);

    setView(root);
}

void ExpandedMediaControlsViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Targets get the shared self, while the observer closures capture only a weak pointer, so a
    // notification after the controller is gone does nothing.
    auto me = self<ExpandedMediaControlsViewController>();
    close_->addTarget(me, &ExpandedMediaControlsViewController::close, ui::ControlEvent::touchUpInside);
    playPause_->addTarget(me, &ExpandedMediaControlsViewController::togglePlayback, ui::ControlEvent::touchUpInside);
    stop_->addTarget(me, &ExpandedMediaControlsViewController::stopCasting, ui::ControlEvent::touchUpInside);
    seekBar_->addTarget(me, &ExpandedMediaControlsViewController::seekEnded, ui::ControlEvent::valueChanged);

    std::weak_ptr<ExpandedMediaControlsViewController> weak = me;
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kMediaStatusDidUpdateNotification, [weak](const Notification&) {
        if (auto c = weak.lock()) c->refresh();
    });
    // The screen closes itself as soon as the cast state is anything other than connected.
    center.addObserver(this, kCastStateDidChangeNotification, [weak](const Notification&) {
        auto c = weak.lock();
        auto* context = CastContext::sharedInstance();
        if (c && context && context->castState() != CastStateConnected) c->close();
    });
    // Fills the screen at once from whatever status is already known, without waiting for a
    // notification.
    refresh();
}

void ExpandedMediaControlsViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Asks for status immediately on appearing, then starts the periodic requests.
    if (auto* c = client()) c->requestStatus();
    scheduleStatusRequest();
}

void ExpandedMediaControlsViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Polling stops while the screen is not visible, and viewDidAppear starts it again.
    if (timer_) MainQueue::main().cancel(timer_);
    timer_ = 0;
}

// The receiver reports on changes only; while the screen shows, ask, so the
// elapsed time follows playback.
void ExpandedMediaControlsViewController::scheduleStatusRequest() {
    std::weak_ptr<ExpandedMediaControlsViewController> weak = self<ExpandedMediaControlsViewController>();
    // A one-shot timer that schedules the next one when it fires, so there is at most one pending
    // request. It stops once the controller is gone or closing_ is set.
    timer_ = dispatchAfter(kStatusInterval, [weak] {
        auto me = weak.lock();
        if (!me || me->closing_) return;
        me->timer_ = 0;
        if (auto* c = me->client()) {
            // No request is sent when there is no status yet or the player is IDLE, but the timer
            // still reschedules.
            if (c->mediaStatus() && c->mediaStatus()->playerState != "IDLE") c->requestStatus();
        }
        me->scheduleStatusRequest();
    });
}

// Returns null when there is no context or no current cast session, and every caller checks for
// that.
RemoteMediaClient* ExpandedMediaControlsViewController::client() const {
    auto* context = CastContext::sharedInstance();
    if (!context) return nullptr;
    auto session = context->sessionManager().currentCastSession();
    return session ? session->remoteMediaClient() : nullptr;
}

void ExpandedMediaControlsViewController::refresh() {
    // refresh can be called from a notification or from presentExpandedMediaControls before
    // loadView has created the views.
    if (!isViewLoaded()) return;
    auto* context = CastContext::sharedInstance();
    auto session = context ? context->sessionManager().currentCastSession() : nullptr;
    device_->setText(session ? kCastingTo + session->device().friendlyName : "");

    const MediaStatus* status = nullptr;
    if (auto* c = client(); c && c->mediaStatus()) status = &*c->mediaStatus();
    const MediaMetadata* meta = status && status->media && status->media->metadata ? &*status->media->metadata : nullptr;
    title_->setText(meta ? meta->stringForKey(kMetadataKeyTitle).value_or("") : "");
    subtitle_->setText(meta ? meta->stringForKey(kMetadataKeySubtitle).value_or("") : "");

    const std::string url = meta && !meta->images().empty() ? meta->images()[0].url : "";
    // The poster is reloaded only when the first image URL changes. It is cleared first, so an old
    // poster never stays under new metadata.
    if (url != posterURL_) {
        posterURL_ = url;
        poster_->setImage({});
        if (images::isHttpAddress(url)) {
            std::weak_ptr<ExpandedMediaControlsViewController> weak = self<ExpandedMediaControlsViewController>();
            images::ImageLoader::shared().load(url, [weak, url](const images::ImageResult& result) {
                auto me = weak.lock();
                // A load that finishes after the URL has changed again is dropped, so a slow old
                // image cannot replace a newer one.
                if (!me || me->posterURL_ != url) return;
                if (auto* image = std::get_if<images::ImagePtr>(&result)) me->poster_->setImage(imageFrom(*image));
            });
        }
    }

    // BUFFERING counts as playing, so the button offers pause. togglePlayback uses the same rule.
    const bool playing = status && (status->playerState == "PLAYING" || status->playerState == "BUFFERING");
    playPause_->setImage(ui::Image::systemNamed(playing ? "pause.fill" : "play.fill"), ui::ControlStates::normal);
    playPause_->setAccessibilityLabel(playing ? "pause" : "play");
    // Commands need a media session, so the button stays disabled until the status carries a
    // nonzero mediaSessionId.
    playPause_->setEnabled(status && status->mediaSessionId != 0);

    // An unknown duration becomes -1, which shows "--:--" and disables seeking.
    const double duration = status && status->duration ? *status->duration : -1;
    const double position = status ? status->currentTime : -1;
    elapsed_->setText(status ? formatMediaTime(position) : formatMediaTime(-1));
    duration_->setText(formatMediaTime(duration));
    seekBar_->setEnabled(duration > 0);
    // While the finger is on the slider, status updates leave it alone, so the thumb does not jump
    // under the user.
    if (!seekBar_->isTracking()) {
        // A maximum of 1 and a value of 0 keep the slider's range valid when the duration is
        // unknown.
        seekBar_->setMaximumValue(duration > 0 ? duration : 1);
        seekBar_->setValue(duration > 0 ? position : 0);
    }
}

void ExpandedMediaControlsViewController::togglePlayback() {
    auto* c = client();
    if (!c || !c->mediaStatus()) return;
    const std::string& state = c->mediaStatus()->playerState;
    if (state == "PLAYING" || state == "BUFFERING") c->pause();
    else c->play();
}

void ExpandedMediaControlsViewController::seekEnded() {
    // Because the slider is not continuous, this fires once when the finger lifts, and sends one
    // seek to the chosen second.
    if (auto* c = client()) c->seek(seekBar_->value());
}

void ExpandedMediaControlsViewController::stopCasting() {
    // Ends the session through the session manager, then dismisses; with no context it only
    // dismisses.
    if (auto* context = CastContext::sharedInstance()) context->sessionManager().endSession(true);
    close();
}

void ExpandedMediaControlsViewController::close() {
    // The stop button, the close button and the cast-state observer can all reach here, and only
    // the first call acts.
    if (closing_) return;
    closing_ = true;
    if (timer_) MainQueue::main().cancel(timer_);
    timer_ = 0;
    // Dismisses only when presented, so a controller shown some other way just stops polling.
    if (presentingViewController()) dismiss(true);
}

void presentExpandedMediaControls() {
    auto* window = ui::Application::shared().keyWindow();
    if (!window) return;
    auto top = window->topViewController();
    if (!top) return;
    // When the controls are already on top, they are refreshed instead of stacking a second copy.
    if (auto shown = std::dynamic_pointer_cast<ExpandedMediaControlsViewController>(top)) {
        shown->refresh();
        return;
    }
    top->present(std::make_shared<ExpandedMediaControlsViewController>(), true);
}

}  // namespace zv::cast
