#include "app/my_tab_view_controller.h"

#include "appstate/state.h"

namespace zv::app {

void MyTabViewController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    setDelegate(self<MyTabViewController>());
}

void MyTabViewController::viewWillAppear(bool animated) {
    ui::TabBarController::viewWillAppear(animated);
    if (removed) return;
    removed = true;
    if (server_ctrl().back) {
        // Series front end: the last five tabs, right to left.
        for (int i = 0; i < kTabsPerFrontEnd; ++i) {
            auto tabs = viewControllers();
            if (!tabs.empty()) tabs.erase(tabs.begin());
            setViewControllers(std::move(tabs));
        }
        tabBar()->setSemanticContentAttribute(ui::SemanticContentAttribute::forceRightToLeft);
        ui::TabBarItem::appearance().setTitleTextAttributes(
            ui::TextAttributes{ui::Font::named(kTitleFont, kTitleFontSize), ui::Color::lightGray()},
            ui::ControlStates::normal);
        return;
    }
    // IPTV front end: the first five tabs.
    for (int i = 0; i < kTabsPerFrontEnd; ++i) {
        auto tabs = viewControllers();
        if (!tabs.empty()) tabs.pop_back();
        setViewControllers(std::move(tabs));
    }
    if (isEnglish()) return;
    const auto& items = tabBar()->items();
    for (int i = 0; i < kTabsPerFrontEnd && i < static_cast<int>(items.size()); ++i) items[i]->setTitle(kArabicTitles[i]);
}

void MyTabViewController::tabBarDidSelectItem(ui::TabBar&, ui::TabBarItem& item) {
    auto view = item.view();
    if (!view) return;
    auto animator = std::make_shared<ui::PropertyAnimator>(kBounceDuration, kBounceDamping, [view] {
        view->setTransform(ui::Transform::scale(kBounceScale, kBounceScale));
    });
    animator->addAnimations([view] { view->setTransform(ui::Transform::identity()); }, kBounceBackDelayFactor);
    animator->startAnimation();
}

bool MyTabViewController::tabBarControllerShouldSelect(ui::TabBarController&, ui::ViewController& viewController) {
    auto selected = selectedViewController();
    if (!selected) return false;
    auto fromView = selected->viewIfLoaded();
    if (!fromView) return false;
    auto toView = viewController.view();
    if (!toView) return false;
    if (fromView != toView)
        ui::View::transition(fromView, toView, kCrossDissolveDuration, ui::AnimationOption::transitionCrossDissolve);
    return true;
}

}  // namespace zv::app
