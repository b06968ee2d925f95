#pragma once
// Whether a screen goes away once it is dismissed: weak references to its
// controllers and views, taken while it shows, that must all expire.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/uikit.h"

namespace zv::test_support {

class WeakScreen {
public:
    // `controller`, its children and what it presents (all the way down),
    // and every view of their trees.
    void add(const std::shared_ptr<ui::ViewController>& controller);

    std::size_t size() const { return refs_.size(); }
    // Class names of what is still alive, in the order taken.
    std::vector<std::string> alive() const;

private:
    void addView(const std::shared_ptr<ui::View>& root);
    std::vector<std::pair<std::string, std::weak_ptr<ui::Object>>> refs_;
};

}  // namespace zv::test_support
