#pragma once
// Live channels: the service's live list once per loaded view, a strip of
// its categories with "All" in front and a two-column grid of the selected
// category's channels; a channel opens the player on the service's live
// address for it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/records.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

class LivViewController : public ui::ViewController,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegateFlowLayout {
public:
    ZV_CLASS(LivViewController)
    // The strip is told apart from the grid by this tag alone.
    static constexpr int kStripTag = 1;
    static constexpr const char* kStripCellId = "cat";
    static constexpr const char* kGridCellId = "item";
    static constexpr const char* kPlaySegue = "play";
    static constexpr const char* kAllName = "All";
    static constexpr double kDissolveDuration = 0.3;

    LivViewController();

    void viewDidLoad() override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // The list request; a failure offers to run it again.
    void getLives();
    // `base_url` + "/ios/live/mo.m3u8?link=" + `lnk`, as plain text.
    static std::string playAddress(const lives& channel);

    int numberOfItemsInSection(ui::CollectionView& cv, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                          const ui::IndexPath&) override;
    void didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::Label> novodLabel() const { return novodLabel_.lock(); }
    std::shared_ptr<ui::CollectionView> categoriesCollectionView() const { return categoriesCollectionView_.lock(); }
    std::shared_ptr<ui::CollectionView> itemsCollectionView() const { return itemsCollectionView_.lock(); }
    std::shared_ptr<ui::Label> topLabel() const { return topLabel_.lock(); }
    std::shared_ptr<ui::ActivityIndicatorView> my_indi() const { return my_indi_.lock(); }

    int selected_cat = 0;
    int selected_item = 0;
    std::vector<lives_cat> all_cats;
    std::vector<lives> showing_lives;

private:
    static bool isStrip(const ui::CollectionView& cv) { return cv.tag() == kStripTag; }
    void showLives(std::vector<lives_cat> answer);
    void showFailure(const std::string& description);

    std::weak_ptr<ui::Label> novodLabel_;
    std::weak_ptr<ui::CollectionView> categoriesCollectionView_;
    std::weak_ptr<ui::CollectionView> itemsCollectionView_;
    std::weak_ptr<ui::Label> topLabel_;
    std::weak_ptr<ui::ActivityIndicatorView> my_indi_;
};

}  // namespace zv::app
