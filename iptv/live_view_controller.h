/*
 * Declares the live-tab controller, which serves as view controller, data source and flow-layout
 * delegate at once and tells its two collection views apart by tag. Views connected from the
 * storyboard are held in weak fields and reached through getters that lock them, so a getter
 * returns null once its view is gone. Only the lazily made Unlock action and the waiting prompt
 * are owned strongly.
 */
#pragma once
// The IPTV front end's live tab: two sample categories, one sample channel
// each, a banner, and the parental-lock prompt while the lock is on.
#include <memory>
#include <optional>

#include "platform/sdks/mobile_ads.h"
#include "platform/uikit/uikit.h"

namespace zv::app {

class LiveViewController : public ui::ViewController,
                           public ui::CollectionViewDataSource,
                           public ui::CollectionViewDelegateFlowLayout {
public:
    ZV_CLASS(LiveViewController)
    static constexpr int kStripTag = 1;
    // Segue identifier performed by didSelectItemAt for any tap in the item list.
    static constexpr const char* kPlaySegue = "play";
    static constexpr const char* kPromptTitle = "Enter Passcode";

    LiveViewController();

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;
    void textChanged(ui::Object* sender);

    int numberOfItemsInSection(ui::CollectionView& cv, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                          const ui::IndexPath&) override;
    void didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;

    // The prompt's "Unlock", made on first use.
    const std::shared_ptr<ui::AlertAction>& lockAction();

    // Each getter locks its weak outlet; the result is null if the view no longer exists.
    std::shared_ptr<ui::Label> novodLabel() const { return novodLabel_.lock(); }
    std::shared_ptr<ui::CollectionView> categoriesCollectionView() const { return categories_.lock(); }
    std::shared_ptr<ui::CollectionView> itemsCollectionView() const { return items_.lock(); }
    std::shared_ptr<ui::Label> topLabel() const { return topLabel_.lock(); }
    std::shared_ptr<sdks::BannerView> bn() const { return bn_.lock(); }

    // Set from the tapped strip row, 0 or 1 since the strip has two items; 0 selects the first
    // category.
    int selected_cat = 0;

private:
    void buildPasscodePrompt();

    std::weak_ptr<ui::Label> novodLabel_;
    std::weak_ptr<ui::CollectionView> categories_;
    std::weak_ptr<ui::CollectionView> items_;
    std::weak_ptr<ui::Label> topLabel_;
    std::weak_ptr<sdks::BannerView> bn_;
    // Created by lockAction() on first use, not in the constructor.
    std::shared_ptr<ui::AlertAction> lockAction_;
    // Holds the prompt from buildPasscodePrompt until viewDidAppear moves it out to present it.
    std::shared_ptr<ui::AlertController> pendingPrompt_;
};

}  // namespace zv::app
