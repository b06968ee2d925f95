#pragma once
// Storyboard properties, declared by the class they belong to.
//
// A class that takes properties from the storyboard declares
//     static void properties(Properties<Label>& p);
// beside ZV_CLASS and defines it in its own .cpp:
//     void Label::properties(Properties<Label>& p) {
//         p.add("text", [](Label& x, const PropertyValue& v) { x.setText(v.string()); });
//     }
// ClassRegistry::add<T>() (so also ZV_REGISTER_CLASS) registers them with
// the class name. Subclasses inherit their bases' properties. The loader
// applies them and the checker knows every key from this registry.
//
// Thread: main thread only (registration happens at start-up).
//
// Threads: main thread only, like the storyboard loader.
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/geometry.h"

namespace zv::ui {

class CollectionViewCell;
class Object;
class View;

// One value of the storyboard as a property reads it. Every reader checks
// the value's type and throws a StoryboardError that names the place.
class PropertyValue {
public:
    std::string string() const;
    double number() const;
    bool boolean() const;
    int integer() const;
    Color color() const;
    Font font() const;
    Size size() const;
    EdgeInsets insets() const;
    TextAlignment alignment() const;
    Image image() const;
    // The value is this exact string (a keyword such as "automatic").
    bool is(const char* word) const;
    template <class E>
    E enumeration(std::initializer_list<std::pair<const char*, E>> table) const;

    // An array's elements, an object's members (in the file's order), a
    // required member, and per-state members ({"normal": .., "selected": ..}).
    std::vector<PropertyValue> elements() const;
    std::vector<std::pair<std::string, PropertyValue>> members() const;
    PropertyValue member(const char* key) const;
    bool has(const char* key) const;
    std::vector<std::pair<unsigned, PropertyValue>> perState() const;

    // A view built from this node (with its subviews, outlets and actions).
    std::shared_ptr<View> view() const;
    // This node as the cell prototype of `reuseIdentifier`: a factory for
    // its cells. The checker builds one cell at once.
    std::function<std::shared_ptr<CollectionViewCell>()> prototype(const std::string& reuseIdentifier) const;

    [[noreturn]] void fail(const std::string& message) const;

    // For the loader: the node, where it is, and the loading scope.
    PropertyValue(const void* node, const void* where, void* scope) : node_(node), where_(where), scope_(scope) {}

private:
    // The index of the string value in `names`; fails on any other.
    std::size_t pick(const std::vector<const char*>& names) const;
    const void* node_;
    const void* where_;
    void* scope_;
    std::shared_ptr<const void> ownWhere_;  // a member's or element's place
};

template <class E>
E PropertyValue::enumeration(std::initializer_list<std::pair<const char*, E>> table) const {
    std::vector<const char*> names;
    for (auto& entry : table) names.push_back(entry.first);
    return std::data(table)[pick(names)].second;
}

class PropertyRegistry {
public:
    using Apply = std::function<void(Object&, const PropertyValue&)>;
    struct Entry {
        std::string key;
        const char* owner;  // the class that declares it, for messages
        bool (*applies)(const Object&);
        Apply apply;
    };

    // Built-in classes are registered on first use.
    static PropertyRegistry& shared();

    void add(Entry e);
    const std::vector<Entry>& entries() const { return entries_; }
    const std::set<std::string>& keys() const { return keys_; }
    bool hasOwner(const std::string& className) const { return owners_.count(className) != 0; }

private:
    std::vector<Entry> entries_;
    std::set<std::string> keys_;
    std::set<std::string> owners_;
};

template <class T>
class Properties {
public:
    void add(const char* key, std::function<void(T&, const PropertyValue&)> f) {
        PropertyRegistry::shared().add(
            {key, T::kClassName, [](const Object& o) { return dynamic_cast<const T*>(&o) != nullptr; },
             [f = std::move(f)](Object& o, const PropertyValue& v) { f(dynamic_cast<T&>(o), v); }});
    }
};

// Registers T's properties when T itself declares them (not only a base).
template <class T>
void registerProperties() {
    if constexpr (requires(Properties<T>& p) { T::properties(p); }) {
        if (!PropertyRegistry::shared().hasOwner(T::kClassName)) {
            Properties<T> p;
            T::properties(p);
        }
    }
}

}  // namespace zv::ui
