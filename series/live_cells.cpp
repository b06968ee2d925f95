#include "series/live_cells.h"

namespace zv::app {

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

}  // namespace zv::app
