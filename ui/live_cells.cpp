/*
 * Gives the two shared cells their outlet bindings and fills a category strip cell's label; the
 * cells hold their subviews weakly, so readers lock them before use.
 */
#include "ui/live_cells.h"

namespace zv::app {

// Both constructors declare the outlets, so a cell made either way binds its subviews by the same
// names.
liveCategoryCollectionCell::liveCategoryCollectionCell() { declareOutlets(); }
liveCategoryCollectionCell::liveCategoryCollectionCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    declareOutlets();
}
void liveCategoryCollectionCell::declareOutlets() { outlet("nameLabel", nameLabel_); }

liveItemCollectionCell::liveItemCollectionCell() { declareOutlets(); }
liveItemCollectionCell::liveItemCollectionCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    declareOutlets();
}
void liveItemCollectionCell::declareOutlets() {
    outlet("nameLabel", nameLabel_);
    outlet("photoView", photoView_);
}

void showCategory(const std::shared_ptr<ui::CollectionViewCell>& cell, const std::string& name, const StripLook& look) {
    // A cell that is not a category cell, or whose label no longer lives, is left untouched.
    auto category = std::dynamic_pointer_cast<liveCategoryCollectionCell>(cell);
    auto label = category ? category->nameLabel() : nullptr;
    if (!label) return;
    label->setText(name);
    label->setBackgroundColor(look.background);
    label->setTextColor(look.text);
}

}  // namespace zv::app
