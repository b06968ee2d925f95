#pragma once
// Search: every change of the field filters `all_series` by title into a
// two-column grid; the label `none` fades in when nothing matches.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "model/records.h"
#include "platform/uikit/uikit.h"
#include "series/title_search.h"

namespace zv::app {

class TwoViewController : public ui::ViewController,
                          public ui::TextFieldDelegate,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegateFlowLayout {
public:
    ZV_CLASS(TwoViewController)
    static constexpr const char* kTileId = "oneitem";
    static constexpr const char* kSeriesSegue = "mo2";
    static constexpr double kFadeDuration = 0.5;

    TwoViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // The filter, on every editing change of `find`.
    void setupIos(ui::Object* textField);
    bool textFieldShouldReturn(ui::TextField& field) override;

    int numberOfItemsInSection(ui::CollectionView& cv, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                          const ui::IndexPath&) override;
    void didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::CollectionView> mcv() const { return mcv_.lock(); }
    std::shared_ptr<ui::TextField> find() const { return find_.lock(); }
    std::shared_ptr<ui::Label> none() const { return none_.lock(); }

    series_list rslt;
    int this_ser = 0;

private:
    // The catalogue's titles, prepared when the catalogue is new to the screen.
    const TitleIndex& titles();
    void fadeNone();

    std::weak_ptr<ui::CollectionView> mcv_;
    std::weak_ptr<ui::TextField> find_;
    std::weak_ptr<ui::Label> none_;
    TitleIndex index_;
    // The catalogue `index_` was built from, kept so that its store cannot be
    // freed and another one take its address.
    series_list indexed_;
    bool hasIndex_ = false;
};

}  // namespace zv::app
