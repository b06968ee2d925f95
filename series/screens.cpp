#include "series/screens.h"

#include "platform/cast/cast_button.h"

namespace zv::app {

void registerSeriesClasses() {
    auto& registry = ui::ClassRegistry::shared();
    registry.add<OneViewController>();
    registry.add<OneItemCell>();
    registry.add<OneeViewController>();
    registry.add<ContainerTableViewController>();
    registry.add<siriCell>();
    registry.add<web::WKWebView>();
    registry.add<cast::CastButton>();
    registry.add<liveCategoryCollectionCell>();
    registry.add<liveItemCollectionCell>();
    registry.add<fakViewController>();
    registry.add<TwoViewController>();
    registry.add<LivViewController>();
    registry.add<SettingsViewController>();
}

}  // namespace zv::app
