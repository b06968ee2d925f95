#include "iptv/screens.h"

#include "platform/sdks/mobile_ads.h"

namespace zv::app {

void registerIptvClasses() {
    auto& registry = ui::ClassRegistry::shared();
    registry.add<LoginViewController>();
    registry.add<LiveViewController>();
    registry.add<VODMoviesViewController>();
    registry.add<VODShowsViewController>();
    registry.add<VODMovieCollectionCell>();
    registry.add<VODMovieCategoryCell>();
    registry.add<VODInsideViewController>();
    registry.add<InfoTableViewController>();
    registry.add<SettingViewController>();
    registry.add<sdks::BannerView>();
}

}  // namespace zv::app
