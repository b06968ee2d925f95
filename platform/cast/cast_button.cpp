/*
 * Shows the cast state as a button that observes the cast state notification to update its
 * selected look and its accessibility label. On a tap it builds an action sheet from the shared
 * context: controls and stop for a connected session, stop for an attempt in progress, otherwise
 * one entry per known receiver. Every action looks up the shared context when it is tapped, so an
 * action on a sheet that is still open does nothing once the context is gone.
 */
#include "platform/cast/cast_button.h"

#include "platform/cast/cast.h"
#include "platform/foundation/notification_center.h"

namespace zv::cast {

namespace {
// Text shown on the sheets and read out as the label.
constexpr const char* kChooseTitle = "البث إلى";
constexpr const char* kCancel = "إلغاء";
constexpr const char* kStopCasting = "إيقاف البث";
constexpr const char* kConnecting = "جارٍ الاتصال…";
constexpr const char* kShowControls = "أدوات التحكم";
constexpr const char* kLabel = "البث";
constexpr const char* kLabelConnected = "البث متصل";
}  // namespace

CastButton::CastButton() : ui::Button(ui::ButtonType::custom) {
    setAccessibilityLabel(kLabel);
    // The observer is keyed by this button so the destructor can remove it.
    NotificationCenter::defaultCenter().addObserver(this, kCastStateDidChangeNotification,
                                                    [this](const Notification&) { castStateChanged(); });
}

// Removed here so a later notification cannot call into a destroyed button.
CastButton::~CastButton() { NotificationCenter::defaultCenter().removeObserver(this); }

void CastButton::castStateChanged() {
    auto* context = CastContext::sharedInstance();
    // Without a shared context the button shows as not connected.
    const bool connected = context && context->castState() == CastStateConnected;
    setSelected(connected);
    setAccessibilityLabel(connected ? kLabelConnected : kLabel);
    // Equal images mean no separate selected image was set, so a filled symbol is supplied; a
    // selected image set from outside is kept.
    if (image(ui::ControlStates::selected) == image(ui::ControlStates::normal))
        setImage(ui::Image::systemNamed("tv.fill"), ui::ControlStates::selected);
}

void CastButton::didMoveToWindow() {
    ui::Button::didMoveToWindow();
    auto* context = CastContext::sharedInstance();
    if (!window() || !context) return;
    // Visibility is set only on entering a window; castStateChanged updates the look and label but
    // not visibility.
    setHidden(context->castState() == CastStateNoDevicesAvailable);
    castStateChanged();
}

void CastButton::endTracking(ui::Point p, bool inside) {
    ui::Button::endTracking(p, inside);
    // A touch that ended outside the button, or a disabled button, presents nothing.
    if (!inside || !isEnabled()) return;
    auto sheet = makeSheet();
    auto presenter = nearestViewController();
    // No sheet (no context or nothing to offer) or no view controller to present from means the
    // tap has no effect.
    if (sheet && presenter) presenter->present(sheet, true);
}

std::shared_ptr<ui::AlertController> CastButton::makeSheet() {
    auto* context = CastContext::sharedInstance();
    if (!context) return nullptr;
    SessionManager& sessions = context->sessionManager();
    const auto style = ui::AlertController::Style::actionSheet;

    if (auto session = sessions.currentCastSession()) {
        std::string message;
        // The title comes from the last media status; with no status, media or metadata the
        // message stays empty.
        if (auto* client = session->remoteMediaClient())
            if (const auto& status = client->mediaStatus(); status && status->media && status->media->metadata)
                message = status->media->metadata->stringForKey(kMetadataKeyTitle).value_or("");
        auto sheet = ui::AlertController::make(session->device().friendlyName, message, style);
        // Controls are offered only once the receiver has reported a media status.
        if (session->remoteMediaClient() && session->remoteMediaClient()->mediaStatus())
            sheet->addAction(ui::AlertAction::make(kShowControls, ui::AlertAction::Style::standard, [](ui::AlertAction&) {
                if (auto* c = CastContext::sharedInstance()) c->presentDefaultExpandedMediaControls();
            }));
        // Stopping a connected session also stops the receiver application; stopping an attempt in
        // progress below only closes the connection.
        sheet->addAction(ui::AlertAction::make(kStopCasting, ui::AlertAction::Style::destructive, [](ui::AlertAction&) {
            if (auto* c = CastContext::sharedInstance()) c->sessionManager().endSession(true);
        }));
        sheet->addAction(ui::AlertAction::make(kCancel, ui::AlertAction::Style::cancel));
        return sheet;
    }
    if (const auto& device = sessions.connectingDevice()) {
        auto sheet = ui::AlertController::make(device->friendlyName, kConnecting, style);
        sheet->addAction(ui::AlertAction::make(kStopCasting, ui::AlertAction::Style::destructive, [](ui::AlertAction&) {
            if (auto* c = CastContext::sharedInstance()) c->sessionManager().endSession(false);
        }));
        sheet->addAction(ui::AlertAction::make(kCancel, ui::AlertAction::Style::cancel));
        return sheet;
    }
    // With no session, no attempt and no receivers there is nothing to choose, so no sheet.
    if (context->devices().empty()) return nullptr;
    auto sheet = ui::AlertController::make(kChooseTitle, "", style);
    for (const Device& device : context->devices()) {
        sheet->addAction(ui::AlertAction::make(device.friendlyName, ui::AlertAction::Style::standard,
                                               [device](ui::AlertAction&) {
                                                   if (auto* c = CastContext::sharedInstance())
                                                       c->sessionManager().startSession(device);
                                               }));
    }
    sheet->addAction(ui::AlertAction::make(kCancel, ui::AlertAction::Style::cancel));
    return sheet;
}

}  // namespace zv::cast
