#pragma once
// The program's way into the view layer: makes the application, its delegate
// (by class name), the main window with the main storyboard's initial
// controller, launches and activates the application, then hands it to an
// event loop (the headless driver or the window shell).
#include <functional>
#include <memory>
#include <optional>

#include "platform/uikit/uikit.h"

namespace zv::app {

struct ApplicationMainSetup {
    // The main storyboard's initial controller.
    std::function<std::shared_ptr<ui::ViewController>()> mainStoryboard;
    // Runs the launched application; its result is ApplicationMain's.
    std::function<int(ui::Application&, ui::Window&)> eventLoop;
    // What the platform hands to the launch; none by default.
    std::optional<ui::LaunchOptions> launchOptions;
};

// `principalClassName`: nullptr (or "Application") for the platform's own
// application class, the only one there is. `delegateClassName`: a class
// registered in ui::ClassRegistry that is an ApplicationDelegate. Returns 1
// with a console line when either class cannot be made or the storyboard has
// no initial controller; otherwise the event loop's result.
int ApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName,
                    const ApplicationMainSetup& setup);

// Registers every controller and delegate class of the application (the
// storyboard and ApplicationMain make them by name). Idempotent.
void registerApplicationClasses();

}  // namespace zv::app
