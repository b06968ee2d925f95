#include "platform/uikit/object.h"

#include "platform/uikit/uikit.h"

namespace zv::ui {

void Object::addOutlet(const std::string& name, std::function<bool(const std::shared_ptr<Object>&)> setter) {
    for (auto& o : outlets_) {
        if (o.name == name) {
            o.set = std::move(setter);
            return;
        }
    }
    outlets_.push_back({name, std::move(setter), false});
}

bool Object::setOutlet(const std::string& name, const std::shared_ptr<Object>& value) {
    for (auto& o : outlets_) {
        if (o.name != name) continue;
        if (!o.set(value)) return false;
        o.connected = value != nullptr;
        return true;
    }
    return false;
}

bool Object::hasOutlet(const std::string& name) const {
    for (auto& o : outlets_)
        if (o.name == name) return true;
    return false;
}

bool Object::isOutletConnected(const std::string& name) const {
    for (auto& o : outlets_)
        if (o.name == name) return o.connected;
    return false;
}

std::vector<std::string> Object::outletNames() const {
    std::vector<std::string> out;
    for (auto& o : outlets_) out.push_back(o.name);
    return out;
}

void Object::action(const std::string& name, Action fn) {
    for (auto& a : actions_) {
        if (a.first == name) {
            a.second = std::move(fn);
            return;
        }
    }
    actions_.emplace_back(name, std::move(fn));
}

Action Object::actionForName(const std::string& name) {
    for (auto& a : actions_) {
        if (a.first != name) continue;
        // The stored function uses `this`; hand out one that checks the
        // object is still alive (and keeps it so during the call).
        std::weak_ptr<Object> weak = weak_from_this();
        Action fn = a.second;
        return [weak, fn](Object* sender) {
            if (auto alive = weak.lock()) fn(sender);
        };
    }
    return {};
}

std::vector<std::string> Object::actionNames() const {
    std::vector<std::string> out;
    for (auto& a : actions_) out.push_back(a.first);
    return out;
}

ClassRegistry& ClassRegistry::shared() {
    static ClassRegistry registry;
    return registry;
}

ClassRegistry::ClassRegistry() {
    add<View>();
    add<Label>();
    add<ImageView>();
    add<Control>();
    add<Button>();
    add<TextField>();
    add<Switch>();
    add<SegmentedControl>();
    add<ActivityIndicatorView>();
    add<ScrollView>();
    add<CollectionView>();
    add<CollectionViewCell>();
    add<CollectionViewFlowLayout>();
    add<TableView>();
    add<TableViewCell>();
    add<LayoutConstraint>();
    add<ViewController>();
    add<NavigationController>();
    add<TabBarController>();
    add<TableViewController>();
    add<TabBarItem>();
    add<TapGestureRecognizer>();
    add<PanGestureRecognizer>();
    add<ScreenEdgePanGestureRecognizer>();
}

void ClassRegistry::add(const std::string& name, Factory factory) { factories_[name] = std::move(factory); }

bool ClassRegistry::contains(const std::string& name) const { return factories_.count(name) != 0; }

std::shared_ptr<Object> ClassRegistry::create(const std::string& name) const {
    auto it = factories_.find(name);
    if (it == factories_.end()) return nullptr;
    return it->second();
}

std::vector<std::string> ClassRegistry::names() const {
    std::vector<std::string> out;
    for (auto& [k, v] : factories_) out.push_back(k);
    return out;
}

}  // namespace zv::ui
