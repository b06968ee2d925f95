/*
 * Keeps the selected index paths in the order they were selected and applies the selection rules
 * for code and for taps. Every change to a cell's look goes through Hooks::mark. Delegate hooks
 * are called only from userSelect.
 */
#include "platform/uikit/selection.h"

#include <algorithm>

namespace zv::ui {

bool ItemSelection::contains(const IndexPath& ip) const {
    return std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
}

void ItemSelection::select(std::optional<IndexPath> ip, const Hooks& h) {
    if (!ip || !allowsMultiple) {
        for (auto& old : selected_) h.mark(old, false);
        selected_.clear();
    }
    if (!ip) return;
    // A duplicate is not added twice, but the cell is still marked.
    if (!contains(*ip)) selected_.push_back(*ip);
    h.mark(*ip, true);
}

void ItemSelection::deselect(const IndexPath& ip, const Hooks& h) {
    auto it = std::find(selected_.begin(), selected_.end(), ip);
    if (it == selected_.end()) return;
    selected_.erase(it);
    h.mark(ip, false);
}

void ItemSelection::userSelect(const IndexPath& ip, const Hooks& h) {
    if (!allowsSelection) return;
    bool already = contains(ip);
    // A second tap under multiple selection toggles the item off without asking shouldSelect.
    if (allowsMultiple && already) {
        deselect(ip, h);
        if (h.didDeselect) h.didDeselect(ip);
        return;
    }
    if (h.shouldSelect && !h.shouldSelect(ip)) return;
    if (!allowsMultiple) {
        // Iterates a copy because deselect erases from selected_.
        auto others = selected_;
        for (auto& old : others) {
            if (old == ip) continue;
            deselect(old, h);
            if (h.didDeselect) h.didDeselect(old);
        }
    }
    if (!already) selected_.push_back(ip);
    h.mark(ip, true);
    if (h.didSelect) h.didSelect(ip);
}

}  // namespace zv::ui
