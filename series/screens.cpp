#include "series/screens.h"

#include <string>
#include <utility>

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
    // The layout picks an animation by class: one name per animation file.
    lottie::registerAnimationClasses();
    for (const auto& [name, file] : {std::pair{"ChatAnimationView", "chat.json"}, std::pair{"MailAnimationView", "mail.json"}})
        registry.add(name, [file = std::string(file)] {
            auto view = std::make_shared<lottie::AnimationView>();
            view->setAnimationNamed(file);
            return std::static_pointer_cast<ui::Object>(view);
        });
}

}  // namespace zv::app
