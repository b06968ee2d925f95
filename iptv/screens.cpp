#include "iptv/screens.h"

namespace zv::app {

void registerIptvClasses() {
    auto& registry = ui::ClassRegistry::shared();
    registry.add<LoginViewController>();
    registry.add<LiveViewController>();
    registry.add<VODMoviesViewController>();
    registry.add<VODShowsViewController>();
    registry.add<InfoTableViewController>();
    registry.add<SettingViewController>();
}

}  // namespace zv::app
