#pragma once
// A JSON picture of a view tree for the headless driver and for tests, and
// finders over the tree.
//
// Each node: {"class", "frame": [x, y, w, h] (in the superview), "hidden",
// "alpha", and when set: "id" (accessibility identifier), "tag", "text",
// "placeholder", "enabled", "selected", "on", "selectedSegment",
// "segments", "image", "controller" (class of the controller whose root
// view it is), "contentOffset", "children": [...]}.
//
// Threads: main thread only, like the rest of the view layer.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/uikit/view.h"

namespace zv::ui {

struct DumpOptions {
    // Leave out hidden subtrees.
    bool skipHidden = false;
};

nlohmann::json dumpViewTree(const View& root, const DumpOptions& options = {});

// Depth-first, pre-order. "Visible" finders skip hidden subtrees and
// views with alpha below 0.01. Text finders return the outermost view
// showing the text (a button, not the label inside it).
std::shared_ptr<View> findViewByIdentifier(const std::shared_ptr<View>& root, const std::string& id);
std::shared_ptr<View> findViewByText(const std::shared_ptr<View>& root, const std::string& text,
                                     bool visibleOnly = true);
std::vector<std::shared_ptr<View>> findViewsByText(const std::shared_ptr<View>& root, const std::string& text,
                                                   bool visibleOnly = true);
template <class T>
std::vector<std::shared_ptr<T>> findViewsOfClass(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<T>> out;
    forEachView(root, [&](const std::shared_ptr<View>& v) {
        if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
        return true;
    });
    return out;
}

}  // namespace zv::ui
