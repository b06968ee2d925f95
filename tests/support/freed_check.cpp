#include "tests/support/freed_check.h"

namespace zv::test_support {

void WeakScreen::add(const std::shared_ptr<ui::ViewController>& controller) {
    if (!controller) return;
    refs_.emplace_back(controller->className(), controller);
    addView(controller->viewIfLoaded());
    for (const auto& child : controller->children()) add(child);
    add(controller->presentedViewController());
}

void WeakScreen::addView(const std::shared_ptr<ui::View>& root) {
    if (!root) return;
    ui::forEachView(root, [&](const std::shared_ptr<ui::View>& view) {
        refs_.emplace_back(view->className(), view);
        return true;
    });
}

std::vector<std::string> WeakScreen::alive() const {
    std::vector<std::string> names;
    for (const auto& [name, ref] : refs_)
        if (!ref.expired()) names.push_back(name);
    return names;
}

}  // namespace zv::test_support
