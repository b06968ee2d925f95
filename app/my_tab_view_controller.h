#pragma once
// The tab bar of both front ends. The storyboard gives it ten tabs, the IPTV
// front end's five then the series front end's five; on its first
// appearance it keeps the five of the front end chosen for this run and
// styles the bar for it. Every tab change bounces the item and
// cross-dissolves the content.
#include "platform/uikit/uikit.h"

namespace zv::app {

class MyTabViewController : public ui::TabBarController, public ui::TabBarControllerDelegate {
public:
    ZV_CLASS(MyTabViewController)

    // True once the tab set has been chosen.
    bool removed = false;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // tabBar:didSelectItem:
    void tabBarDidSelectItem(ui::TabBar& tabBar, ui::TabBarItem& item) override;
    // tabBarController:shouldSelectViewController:
    bool tabBarControllerShouldSelect(ui::TabBarController& controller, ui::ViewController& viewController) override;

    static constexpr int kTabsPerFrontEnd = 5;
    static constexpr const char* kTitleFont = "Questv1-Bold";
    static constexpr double kTitleFontSize = 12;
    static constexpr double kBounceDuration = 0.3;
    static constexpr double kBounceDamping = 0.5;
    static constexpr double kBounceScale = 0.9;
    static constexpr double kBounceBackDelayFactor = 0.3;
    static constexpr double kCrossDissolveDuration = 0.3;
    // IPTV tab titles when the interface is not English, by position.
    static constexpr const char* kArabicTitles[kTabsPerFrontEnd] = {"مباشر", "افلام", "مسلسلات", "الحساب",
                                                                     "اعدادات"};
};

}  // namespace zv::app
