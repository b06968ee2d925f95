#pragma once
// The series home: a strip of the catalogue's categories over a two-column
// grid of the selected category's series. Everything it shows comes from
// the app-wide state the splash filled; it makes no request of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/records.h"
#include "platform/cast/cast_button.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

// The grid's tile (nib "OneItemCell", reuse identifier "oneitem").
class OneItemCell : public ui::CollectionViewCell {
public:
    ZV_CLASS(OneItemCell)
    OneItemCell();
    explicit OneItemCell(const ui::Rect& frame);

    std::shared_ptr<ui::ImageView> portrait() const { return portrait_.lock(); }
    std::shared_ptr<ui::Label> name() const { return name_.lock(); }

private:
    void declareOutlets();
    std::weak_ptr<ui::ImageView> portrait_;
    std::weak_ptr<ui::Label> name_;
};

// What the series page takes from a screen that opens it: the series to
// show, a copy made while the segue is prepared.
class SeriesPageInput {
public:
    virtual ~SeriesPageInput() = default;
    lt_ser this_ser;
    // What keeps the text of `this_ser` alive: the store of the list it came
    // from, which a new catalogue may replace while the page is open.
    std::shared_ptr<const void> this_ser_text;
    void showSeries(const series_list& list, std::size_t row) {
        this_ser = list[row];
        this_ser_text = list.storage();
    }
};

class OneViewController : public ui::ViewController,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegateFlowLayout {
public:
    ZV_CLASS(OneViewController)
    // The strip is told apart from the grid by this tag alone.
    static constexpr int kStripTag = 1;
    static constexpr const char* kStripCellId = "live";
    static constexpr const char* kGridCellId = "oneitem";
    static constexpr const char* kSeriesSegue = "toto";

    OneViewController();
    ~OneViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // The cast-state notification.
    void castDeviceDidChange();

    // --- data source ---
    int numberOfItemsInSection(ui::CollectionView& cv, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    // --- delegate ---
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                          const ui::IndexPath&) override;
    void didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::CollectionView> firstCV() const { return firstCV_.lock(); }
    std::shared_ptr<ui::CollectionView> secondCV() const { return secondCV_.lock(); }
    std::shared_ptr<cast::CastButton> cast_button() const { return cast_button_.lock(); }

    series_list showing_ser;
    int this_ser = 0;
    int this_cat = 0;

private:
    static bool isStrip(const ui::CollectionView& cv) { return cv.tag() == kStripTag; }
    void askForRatingOnce();

    std::weak_ptr<ui::CollectionView> firstCV_;
    std::weak_ptr<ui::CollectionView> secondCV_;
    std::weak_ptr<cast::CastButton> cast_button_;
};

}  // namespace zv::app
