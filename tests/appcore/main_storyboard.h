#pragma once
// The application's main storyboard, loaded once the application's classes
// are registered (the loader refuses unknown classes).
#include "app/application_main.h"
#include "platform/uikit/storyboard.h"

namespace zv::appcore_test {

inline const ui::Storyboard& mainStoryboard() {
    static const ui::Storyboard storyboard = [] {
        app::registerApplicationClasses();
        return ui::Storyboard::main();
    }();
    return storyboard;
}

}  // namespace zv::appcore_test
