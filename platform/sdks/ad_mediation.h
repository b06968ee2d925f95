#pragma once
// Ad-mediation SDK layer: records its initialisation and does nothing else.
//
// Threads: main thread only.
#include <string>

namespace zv::sdks {

// Ad types of the initialisation mask.
inline constexpr unsigned kAdTypeInterstitial = 1;
inline constexpr unsigned kAdTypeRewarded = 2;
inline constexpr unsigned kAdTypeBanner = 4;

class AdMediation {
public:
    // The key is recorded by its length only.
    static void initWithAppKey(const std::string& appKey, unsigned adTypes);
    static bool isInitialized();
    static unsigned adTypes();

    static void resetForTesting();
};

}  // namespace zv::sdks
