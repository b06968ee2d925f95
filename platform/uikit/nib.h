#pragma once
// A nib: a named recipe that builds a small object graph (a cell with its
// subviews and connected outlets). The storyboard loader provides nibs by
// name through `Nib::setProvider`; code can also make one from a function.
//
// Threads: main thread only, like the rest of the view layer.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/object.h"

namespace zv::ui {

class Nib {
public:
    using Instantiator = std::function<std::vector<std::shared_ptr<Object>>()>;
    using Provider = std::function<std::shared_ptr<Nib>(const std::string& name)>;

    Nib(std::string name, Instantiator instantiator);

    // The nib of that name from the installed provider; nullptr when there
    // is no provider or no such nib.
    static std::shared_ptr<Nib> named(const std::string& name);
    static void setProvider(Provider provider);

    const std::string& name() const { return name_; }
    // The top-level objects, freshly built.
    std::vector<std::shared_ptr<Object>> instantiate() const;
    // The first top-level object of class T, or nullptr.
    template <class T>
    std::shared_ptr<T> instantiateFirst() const {
        for (auto& o : instantiate())
            if (auto t = std::dynamic_pointer_cast<T>(o)) return t;
        return nullptr;
    }

private:
    std::string name_;
    Instantiator instantiator_;
};

}  // namespace zv::ui
