#pragma once
// The IPTV front end's screens, as the storyboard knows them by class name.
#include "iptv/live_view_controller.h"
#include "iptv/login_view_controller.h"
#include "iptv/setting_view_controller.h"
#include "iptv/vod.h"

namespace zv::app {

// Registers the classes above, and the strip and grid cells they show, for
// the storyboard (idempotent).
void registerIptvClasses();

}  // namespace zv::app
