/*
 * Adds the IPTV screens, the VOD cells, the banner view and the shared live strip and grid cells
 * to the shared UI class registry, one add per class, so the storyboard can create each one by
 * class name.
 */
#include "iptv/screens.h"

#include "platform/sdks/mobile_ads.h"
#include "ui/live_cells.h"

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
    // The strip and grid cells the series front end shares.
    registry.add<liveCategoryCollectionCell>();
    registry.add<liveItemCollectionCell>();
}

}  // namespace zv::app
