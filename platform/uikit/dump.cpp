#include "platform/uikit/dump.h"

#include "platform/uikit/collection.h"
#include "platform/uikit/controller.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/tab_bar.h"

namespace zv::ui {

namespace {

std::string imageName(const Image& img) {
    if (img.isSymbol()) return "symbol:" + img.systemName();
    if (!img.name().empty()) return img.name();
    if (img.pixels()) return "bitmap:" + std::to_string(img.pixels()->width) + "x" + std::to_string(img.pixels()->height);
    return {};
}

nlohmann::json dumpNode(const View& v, const DumpOptions& options) {
    nlohmann::json j;
    j["class"] = v.className();
    Rect f = v.frame();
    j["frame"] = {f.x(), f.y(), f.width(), f.height()};
    j["hidden"] = v.isHidden();
    j["alpha"] = v.alpha();
    if (!v.accessibilityIdentifier().empty()) j["id"] = v.accessibilityIdentifier();
    if (v.tag() != 0) j["tag"] = v.tag();
    if (auto vc = v.owningViewController()) j["controller"] = vc->className();
    if (auto label = dynamic_cast<const Label*>(&v)) {
        j["text"] = label->text();
    } else if (auto field = dynamic_cast<const TextField*>(&v)) {
        j["text"] = field->displayText();
        if (!field->placeholder().empty()) j["placeholder"] = field->placeholder();
        if (field->isEditing()) j["editing"] = true;
    } else if (auto button = dynamic_cast<const Button*>(&v)) {
        j["text"] = button->currentTitle();
        auto img = imageName(button->currentImage());
        if (!img.empty()) j["image"] = img;
    } else if (auto sw = dynamic_cast<const Switch*>(&v)) {
        j["on"] = sw->isOn();
    } else if (auto seg = dynamic_cast<const SegmentedControl*>(&v)) {
        std::vector<std::string> titles;
        for (int i = 0; i < seg->numberOfSegments(); ++i) titles.push_back(seg->titleForSegment(i));
        j["segments"] = titles;
        j["selectedSegment"] = seg->selectedSegmentIndex();
    } else if (auto iv = dynamic_cast<const ImageView*>(&v)) {
        auto img = imageName(iv->image());
        if (!img.empty()) j["image"] = img;
    } else if (auto ai = dynamic_cast<const ActivityIndicatorView*>(&v)) {
        j["animating"] = ai->isAnimating();
    } else if (auto tb = dynamic_cast<const TabBarButton*>(&v)) {
        j["text"] = tb->displayText();
    }
    if (auto c = dynamic_cast<const Control*>(&v)) {
        if (!c->isEnabled()) j["enabled"] = false;
        if (c->isSelected()) j["selected"] = true;
    }
    if (auto sv = dynamic_cast<const ScrollView*>(&v)) {
        Point o = sv->contentOffset();
        j["contentOffset"] = {o.x, o.y};
        Size s = sv->contentSize();
        j["contentSize"] = {s.width, s.height};
    }
    if (auto cell = dynamic_cast<const CollectionViewCell*>(&v)) {
        if (cell->isSelected()) j["selected"] = true;
    }
    nlohmann::json children = nlohmann::json::array();
    for (auto& s : v.subviews()) {
        if (options.skipHidden && s->isHidden()) continue;
        children.push_back(dumpNode(*s, options));
    }
    if (!children.empty()) j["children"] = std::move(children);
    return j;
}

bool shows(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }

void collectByText(const std::shared_ptr<View>& v, const std::string& text, bool visibleOnly,
                   std::vector<std::shared_ptr<View>>& out, bool firstOnly) {
    if (!v || (visibleOnly && !shows(*v))) return;
    if (v->displayText() == text) {
        // The outermost view showing the text (a button, not its label).
        out.push_back(v);
        return;
    }
    for (auto& s : v->subviews()) {
        collectByText(s, text, visibleOnly, out, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}

}  // namespace

nlohmann::json dumpViewTree(const View& root, const DumpOptions& options) { return dumpNode(root, options); }

std::shared_ptr<View> findViewByIdentifier(const std::shared_ptr<View>& root, const std::string& id) {
    std::shared_ptr<View> found;
    forEachView(root, [&](const std::shared_ptr<View>& v) {
        if (v->accessibilityIdentifier() == id) {
            found = v;
            return false;
        }
        return true;
    });
    return found;
}

std::shared_ptr<View> findViewByText(const std::shared_ptr<View>& root, const std::string& text, bool visibleOnly) {
    std::vector<std::shared_ptr<View>> out;
    collectByText(root, text, visibleOnly, out, true);
    return out.empty() ? nullptr : out.front();
}

std::vector<std::shared_ptr<View>> findViewsByText(const std::shared_ptr<View>& root, const std::string& text,
                                                   bool visibleOnly) {
    std::vector<std::shared_ptr<View>> out;
    collectByText(root, text, visibleOnly, out, false);
    return out;
}

}  // namespace zv::ui
