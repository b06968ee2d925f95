#pragma once
// The root of views, controllers, gesture recognisers and bar items.
//
// Objects are always owned by std::shared_ptr (create them with
// std::make_shared): `self<T>()` is the C++ form of "self" and needs it.
//
// Hooks for the storyboard loader
// -------------------------------
// - Class names: every class answers `className()` (ZV_CLASS(Name) declares
//   it). `ClassRegistry` maps a name to a factory; the built-in classes are
//   registered under their kClassName, application classes register
//   themselves with ZV_REGISTER_CLASS(Type) (in an object file that is
//   linked directly) or with ClassRegistry::shared().add<T>() at start-up.
// - Outlets: a class declares each outlet by name in its constructor,
//   `outlet("headerLabel", headerLabel_)`, on a std::weak_ptr member (outlets are
//   weak, as in the original platform). The loader calls
//   `setOutlet(name, object)`; the type is checked (false when the object
//   is of the wrong class or the name is unknown). `outletNames()` and
//   `isOutletConnected()` let a test fail on an unconnected outlet.
// - Actions: a class declares each action by name, `action("tapped:",
//   &SomeViewController::tapped)`. The loader asks `actionForName(name)` and
//   hands the result to Control::addTarget or GestureRecognizer::addTarget.
//   `actionNames()` lists them.
//
// Threads: main thread only, like the rest of the view layer.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/uikit/properties.h"

namespace zv::ui {

class Object;

// An action method: receives the sender (a control, a recogniser, an alert
// action's owner) or nullptr.
using Action = std::function<void(Object* sender)>;

#define ZV_CLASS(Name)                                    \
    static constexpr const char* kClassName = #Name;      \
    const char* className() const override { return kClassName; }

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    static constexpr const char* kClassName = "Object";
    virtual const char* className() const { return kClassName; }

    // "self" as the given class (which the object must be).
    template <class T = Object>
    std::shared_ptr<T> self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    template <class T = Object>
    std::shared_ptr<const T> self() const {
        return std::static_pointer_cast<const T>(shared_from_this());
    }
    template <class T = Object>
    std::weak_ptr<T> weakSelf() {
        return self<T>();
    }

    // --- storyboard hooks ---
    bool setOutlet(const std::string& name, const std::shared_ptr<Object>& value);
    bool hasOutlet(const std::string& name) const;
    bool isOutletConnected(const std::string& name) const;
    std::vector<std::string> outletNames() const;

    // An empty function when the class declares no such action. The
    // function holds the object weakly: once it is gone, calls do nothing.
    Action actionForName(const std::string& name);
    std::vector<std::string> actionNames() const;

    // Free-form per-object storage for other platform layers (for example
    // the image loader remembers which address an image view waits for).
    std::unordered_map<std::string, std::any>& userInfo() { return userInfo_; }

protected:
    // Declares a weak outlet. The member must outlive the declaration (it is
    // a member of this object).
    template <class T>
    void outlet(const std::string& name, std::weak_ptr<T>& slot) {
        addOutlet(name, [&slot](const std::shared_ptr<Object>& v) {
            if (!v) {
                slot.reset();
                return true;
            }
            auto typed = std::dynamic_pointer_cast<T>(v);
            if (!typed) return false;
            slot = typed;
            return true;
        });
    }
    // Declares an outlet whose setter does more than store (data sources,
    // delegates): `setter` returns false when the value has the wrong type.
    void addOutlet(const std::string& name, std::function<bool(const std::shared_ptr<Object>&)> setter);
    // An outlet that hands a T, or nothing, to `set` (a data source or a
    // delegate setter); an object of another class is refused.
    template <class T, class Set>
    void typedOutlet(const std::string& name, Set set) {
        addOutlet(name, [set](const std::shared_ptr<Object>& o) {
            auto typed = std::dynamic_pointer_cast<T>(o);
            if (o && !typed) return false;
            set(typed);
            return true;
        });
    }

    void action(const std::string& name, Action fn);
    template <class T>
    void action(const std::string& name, void (T::*method)(Object*)) {
        T* me = static_cast<T*>(this);
        action(name, [me, method](Object* sender) { (me->*method)(sender); });
    }
    template <class T>
    void action(const std::string& name, void (T::*method)()) {
        T* me = static_cast<T*>(this);
        action(name, [me, method](Object*) { (me->*method)(); });
    }

private:
    struct OutletSlot {
        std::string name;
        std::function<bool(const std::shared_ptr<Object>&)> set;
        bool connected = false;
    };
    std::vector<OutletSlot> outlets_;
    std::vector<std::pair<std::string, Action>> actions_;
    std::unordered_map<std::string, std::any> userInfo_;
};

// Binds a member function of a weakly held target: the action does nothing
// once the target is gone (targets are not retained, as on the original platform).
template <class T>
Action bindAction(const std::shared_ptr<T>& target, void (T::*method)(Object*)) {
    std::weak_ptr<T> weak = target;
    return [weak, method](Object* sender) {
        if (auto t = weak.lock()) ((*t).*method)(sender);
    };
}
template <class T>
Action bindAction(const std::shared_ptr<T>& target, void (T::*method)()) {
    std::weak_ptr<T> weak = target;
    return [weak, method](Object*) {
        if (auto t = weak.lock()) ((*t).*method)();
    };
}

// Class name -> factory, for the storyboard and nib loader.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;
    // Built-in classes are registered on first use.
    static ClassRegistry& shared();

    void add(const std::string& name, Factory factory);
    // Registers T's storyboard properties too (see properties.h).
    template <class T>
    void add() {
        add(T::kClassName, [] { return std::static_pointer_cast<Object>(std::make_shared<T>()); });
        registerProperties<T>();
    }
    bool contains(const std::string& name) const;
    // nullptr for an unknown name.
    std::shared_ptr<Object> create(const std::string& name) const;
    template <class T>
    std::shared_ptr<T> createAs(const std::string& name) const {
        return std::dynamic_pointer_cast<T>(create(name));
    }
    std::vector<std::string> names() const;

private:
    ClassRegistry();
    std::unordered_map<std::string, Factory> factories_;
};

namespace detail {
template <class T>
struct ClassRegistrar {
    ClassRegistrar() { ClassRegistry::shared().add<T>(); }
};
}  // namespace detail

#define ZV_REGISTER_CLASS_CAT2(a, b) a##b
#define ZV_REGISTER_CLASS_CAT(a, b) ZV_REGISTER_CLASS_CAT2(a, b)
#define ZV_REGISTER_CLASS(Type)                                                        \
    static const ::zv::ui::detail::ClassRegistrar<Type> ZV_REGISTER_CLASS_CAT(         \
        zvClassRegistrar_, __LINE__) {}

}  // namespace zv::ui
