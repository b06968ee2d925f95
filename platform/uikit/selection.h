#pragma once
// The selection of a collection or table view: which index paths are
// selected and what a tap does to them. The owning view supplies its cells'
// look and its delegate through Hooks, so both views follow one rule.
// Main thread only, like the views that own it.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/geometry.h"

namespace zv::ui {

class ItemSelection {
public:
    struct Hooks {
        // Shows a visible cell as selected or not (no-op when not visible).
        std::function<void(const IndexPath&, bool)> mark;
        // The delegate's answers and notices; empty ones are skipped.
        std::function<bool(const IndexPath&)> shouldSelect;
        std::function<void(const IndexPath&)> didSelect;
        std::function<void(const IndexPath&)> didDeselect;
    };

    bool allowsSelection = true;
    bool allowsMultiple = false;

    const std::vector<IndexPath>& items() const { return selected_; }
    bool contains(const IndexPath& ip) const;
    // In code: no delegate calls. nullopt clears; without multiple
    // selection the item replaces what was selected.
    void select(std::optional<IndexPath> ip, const Hooks& h);
    void deselect(const IndexPath& ip, const Hooks& h);
    // Forgets the selection without touching cells (after a reload).
    void clear() { selected_.clear(); }

    // A tap ended on the item. With multiple selection a second tap
    // deselects; otherwise the others are deselected first (each told to
    // the delegate), then the item is selected and the delegate told.
    void userSelect(const IndexPath& ip, const Hooks& h);

private:
    std::vector<IndexPath> selected_;
};

// A touch went down on or left a cell: highlights it unless the delegate
// declines; ending a highlight is never declined.
template <class Cell, class Should>
void highlightCell(const std::shared_ptr<Cell>& cell, bool highlighted, Should&& shouldHighlight) {
    if (!cell) return;
    if (highlighted && !shouldHighlight()) return;
    cell->setHighlighted(highlighted);
}

}  // namespace zv::ui
