#pragma once
// Favourites: a two-column grid of the series whose ids stand in `fav_ids`,
// in that order; the label `none` when there are none. Every count, tile and
// tap reads `fav_ids` and `all_series` as they are at that moment.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "model/records.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

class fakViewController : public ui::ViewController,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegateFlowLayout {
public:
    ZV_CLASS(fakViewController)
    static constexpr const char* kTileId = "oneitem";
    static constexpr const char* kSeriesSegue = "pok";

    fakViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;

    int numberOfItemsInSection(ui::CollectionView& cv, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                          const ui::IndexPath&) override;
    void didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::CollectionView> fCV() const { return fCV_.lock(); }
    std::shared_ptr<ui::Label> none() const { return none_.lock(); }

    std::int64_t ser = 0;

private:
    std::weak_ptr<ui::CollectionView> fCV_;
    std::weak_ptr<ui::Label> none_;
};

// The row of the first series of `all_series` whose present id equals `id`.
std::optional<std::size_t> seriesRowWithId(std::int64_t id);
// That series itself.
const lt_ser* seriesWithId(std::int64_t id);

}  // namespace zv::app
