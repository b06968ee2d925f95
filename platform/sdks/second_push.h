#pragma once
// Second push-notification service layer: started with the launch options,
// then given its application identifier. Recorded, otherwise inert.
//
// Threads: main thread only.
#include <optional>
#include <string>

#include "platform/sdks/launch_options.h"

namespace zv::sdks {

class SecondPush {
public:
    static void initialize(const std::optional<LaunchOptions>& options);
    // Recorded by its length only.
    static void setAppId(const std::string& appId);
    static bool isInitialized();
    static const std::string& appId();

    static void resetForTesting();
};

}  // namespace zv::sdks
