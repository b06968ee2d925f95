#pragma once
#include <cstdint>

namespace zv::app {

// Whatever plays an episode takes its id through this, so the series page
// can hand it over without knowing the player screen's class.
class EpisodePlayerInput {
public:
    virtual ~EpisodePlayerInput() = default;
    std::int64_t vod_id = 0;
};

}  // namespace zv::app
