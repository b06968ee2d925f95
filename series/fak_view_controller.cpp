#include "series/fak_view_controller.h"

#include "appstate/state.h"
#include "series/one_view_controller.h"
#include "ui/helpers.h"

namespace zv::app {

std::optional<std::size_t> seriesRowWithId(std::int64_t id) {
    const series_list& all = all_series();
    for (std::size_t row = 0; row < all.size(); ++row)
        if (all[row].id && *all[row].id == id) return row;
    return std::nullopt;
}

const lt_ser* seriesWithId(std::int64_t id) {
    const auto row = seriesRowWithId(id);
    return row ? &all_series()[*row] : nullptr;
}

fakViewController::fakViewController() {
    outlet("fCV", fCV_);
    outlet("none", none_);
}

void fakViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto grid = fCV()) grid->registerNib(ui::Nib::named("OneItemCell"), kTileId);
}

void fakViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Favourites toggled on the series page show up on return.
    if (auto grid = fCV()) grid->reloadData();
    if (auto label = none()) label->setHidden(!fav_ids().empty());
}

int fakViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return static_cast<int>(fav_ids().size());
}

std::shared_ptr<ui::CollectionViewCell> fakViewController::cellForItemAt(ui::CollectionView& cv,
                                                                         const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(kTileId, ip);
    auto tile = std::dynamic_pointer_cast<OneItemCell>(cell);
    const auto row = static_cast<std::size_t>(ip.row());
    if (!tile || row >= fav_ids().size()) return cell;
    if (const lt_ser* series = seriesWithId(fav_ids()[row])) {
        loadImage(tile->portrait(), std::string(series->portrait));
        if (auto name = tile->name()) name->setText(std::string(series->title));
    } else {
        // No series carries this id: no title, and no poster of whatever
        // series this reused tile showed before.
        clearImage(tile->portrait());
        if (auto name = tile->name()) name->setText("");
    }
    return cell;
}

std::optional<ui::Size> fakViewController::sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                                         const ui::IndexPath&) {
    const ui::Rect frame = cv.frame();
    return ui::Size{(frame.width() - 7) * 0.5, frame.height() / 2.5};
}

void fakViewController::didSelectItemAt(ui::CollectionView&, const ui::IndexPath& ip) {
    const auto row = static_cast<std::size_t>(ip.row());
    if (row >= fav_ids().size()) return;
    ser = fav_ids()[row];
    // The series page needs a series; a tile whose id none carries opens nothing.
    if (!seriesWithId(ser)) return;
    performSegue(kSeriesSegue, this);
}

void fakViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    if (segue.identifier() != kSeriesSegue) return;
    auto page = std::dynamic_pointer_cast<SeriesPageInput>(segue.destination());
    if (!page) return;
    if (const auto row = seriesRowWithId(ser)) page->showSeries(all_series(), *row);
}

}  // namespace zv::app
