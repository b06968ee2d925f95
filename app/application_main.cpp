#include "app/application_main.h"

#include <cstring>
#include <iostream>
#include <string>

#include "app/app_delegate.h"
#include "app/my_tab_view_controller.h"
#include "app/splash_view_controller.h"
#include "platform/runloop/runloop.h"
#include "iptv/screens.h"
#include "player/advanced_player_view_controller.h"
#include "series/screens.h"

namespace zv::app {

void registerApplicationClasses() {
    auto& registry = ui::ClassRegistry::shared();
    registry.add<AppDelegate>();
    registry.add<SplashViewController>();
    registry.add<MyTabViewController>();
    registerSeriesClasses();
    registerIptvClasses();
    registerPlayerClasses();
}

int ApplicationMain(int, char**, const char* principalClassName, const char* delegateClassName,
                    const ApplicationMainSetup& setup) {
    if (principalClassName && std::strcmp(principalClassName, "Application") != 0) {
        std::cerr << "ApplicationMain: unknown application class " << principalClassName << "\n";
        return 1;
    }
    std::string delegateName = delegateClassName ? delegateClassName : "";
    auto delegate = ui::ClassRegistry::shared().createAs<ui::ApplicationDelegate>(delegateName);
    if (!delegate) {
        std::cerr << "ApplicationMain: no application delegate class named \"" << delegateName << "\"\n";
        return 1;
    }
    auto root = setup.mainStoryboard ? setup.mainStoryboard() : nullptr;
    if (!root) {
        std::cerr << "ApplicationMain: the main storyboard has no initial controller\n";
        return 1;
    }
    // As on the phone: the window exists during the launch, and the initial
    // controller's view loads only when the window shows it, after
    // didFinishLaunching has run.
    auto window = std::make_shared<ui::Window>();
    delegate->window = window;

    auto& application = ui::Application::shared();
    // Screens read right to left when the user's language is written so.
    application.setUserInterfaceLayoutDirection(
        ui::Application::layoutDirectionForLocale(ui::Application::processLocale()));
    application.setDelegate(delegate);
    // The launch is the queue's first turn, so what it stores goes to disk
    // in one write when it ends.
    MainQueue::main().runAsTurn([&] {
        delegate->didFinishLaunching(application, setup.launchOptions ? &*setup.launchOptions : nullptr);
        if (delegate->window) window = delegate->window;
        window->setRootViewController(root);
        if (!window->isVisible()) window->makeKeyAndVisible();
        application.becomeActive();
    });
    return setup.eventLoop ? setup.eventLoop(application, *window) : 0;
}

}  // namespace zv::app
