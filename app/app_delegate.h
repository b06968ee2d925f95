#pragma once
// The application delegate: the start-up sequence (persisted state, then the
// SDK layers, push registration and the cast context), the activation steps,
// the push-token hand-over and the orientation lock the screens change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cast/cast.h"
#include "platform/messaging/messaging.h"
#include "platform/permissions/permissions.h"
#include "platform/uikit/uikit.h"
#include "ui/helpers.h"

namespace zv::app {

class AppDelegate : public ui::ApplicationDelegate,
                    public OrientationLocking,
                    public UserNotificationCenterDelegate,
                    public MessagingDelegate,
                    public cast::LoggerDelegate {
public:
    ZV_CLASS(AppDelegate)
    // Every orientation allowed; no window until the storyboard gives one.
    AppDelegate();

    bool didFinishLaunching(ui::Application& application, const ui::LaunchOptions* options) override;
    void didBecomeActive(ui::Application& application) override;
    void didRegisterForRemoteNotifications(ui::Application& application,
                                           const std::vector<std::uint8_t>& deviceToken) override;
    void didReceiveRemoteNotification(ui::Application& application, const std::string& userInfoJson) override;
    std::optional<unsigned> supportedInterfaceOrientations(ui::Application& application, ui::Window* window) override;

    // Delay between an activation and its permission requests.
    static constexpr double kPermissionDelay = 1.0;
};

}  // namespace zv::app
