#pragma once
// Social-network SDK layer: launch hand-over, app-events activation and the
// advertiser-tracking flags, recorded and otherwise inert.
//
// Threads: main thread only.
#include <optional>

#include "platform/sdks/launch_options.h"

namespace zv::sdks {

class SocialApplicationDelegate {
public:
    static SocialApplicationDelegate& sharedInstance();
    // `application` is only passed through; `options` is none when the
    // platform gave none.
    bool didFinishLaunching(const void* application, const std::optional<LaunchOptions>& options);
};

class AppEvents {
public:
    static AppEvents& shared();
    void activateApp();
    int activations() const { return activations_; }
    void resetForTesting() { activations_ = 0; }

private:
    int activations_ = 0;
};

class SocialSettings {
public:
    static SocialSettings& shared();
    void setAdvertiserTrackingEnabled(bool enabled);
    bool isAdvertiserTrackingEnabled() const { return tracking_; }
    void resetForTesting() { tracking_ = false; }

private:
    bool tracking_ = false;
};

// The settings of the SDK's audience-network part.
class AudienceNetworkSettings {
public:
    static void setAdvertiserTrackingEnabled(bool enabled);
    static bool isAdvertiserTrackingEnabled();
    static void resetForTesting();
};

}  // namespace zv::sdks
