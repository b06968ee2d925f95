#pragma once
// The cells the category strips and channel grids of both front ends share.
// They only expose their subviews; every screen fills them on each dequeue
// (text, both label colours, picture), since a reused cell keeps what its
// previous use left.
#include <memory>
#include <string>

#include "platform/uikit/uikit.h"

namespace zv::app {

// One category of a horizontal strip.
class liveCategoryCollectionCell : public ui::CollectionViewCell {
public:
    ZV_CLASS(liveCategoryCollectionCell)
    liveCategoryCollectionCell();
    explicit liveCategoryCollectionCell(const ui::Rect& frame);

    std::shared_ptr<ui::Label> nameLabel() const { return nameLabel_.lock(); }
    void setNameLabel(const std::shared_ptr<ui::Label>& l) { nameLabel_ = l; }

private:
    void declareOutlets();
    std::weak_ptr<ui::Label> nameLabel_;
};

// A channel's picture-and-name tile.
class liveItemCollectionCell : public ui::CollectionViewCell {
public:
    ZV_CLASS(liveItemCollectionCell)
    liveItemCollectionCell();
    explicit liveItemCollectionCell(const ui::Rect& frame);

    std::shared_ptr<ui::Label> nameLabel() const { return nameLabel_.lock(); }
    void setNameLabel(const std::shared_ptr<ui::Label>& l) { nameLabel_ = l; }
    std::shared_ptr<ui::ImageView> photoView() const { return photoView_.lock(); }
    void setPhotoView(const std::shared_ptr<ui::ImageView>& v) { photoView_ = v; }

private:
    void declareOutlets();
    std::weak_ptr<ui::Label> nameLabel_;
    std::weak_ptr<ui::ImageView> photoView_;
};

// One look of a strip's label: its background and text colours.
struct StripLook {
    ui::Color background;
    ui::Color text;
};

// Fills a strip cell's label with `name` in `look`. Both colours are set
// every time: a reused cell keeps the last ones.
void showCategory(const std::shared_ptr<ui::CollectionViewCell>& cell, const std::string& name, const StripLook& look);

}  // namespace zv::app
