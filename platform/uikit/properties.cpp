/*
 * Holds the single shared property registry; add stores each entry and indexes its key and owning
 * class.
 */
#include "platform/uikit/properties.h"

namespace zv::ui {

PropertyRegistry& PropertyRegistry::shared() {
    static PropertyRegistry registry;
    return registry;
}

void PropertyRegistry::add(Entry e) {
    keys_.insert(e.key);
    owners_.insert(e.owner);
    entries_.push_back(std::move(e));
}

}  // namespace zv::ui
