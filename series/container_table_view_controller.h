/*
 * Declares the episode grid cell and the series page controller. Both hold their storyboard
 * outlets as `weak_ptr`s, and each getter locks one, so it returns null for an outlet that is
 * unbound or whose view is gone. The page's public fields carry the handed-over series, the loaded
 * episodes, the selected row and the cast session manager.
 */
#pragma once
// The series page's details: a static table of the poster and title, the
// details from the episodes answer, the trailer and the episode grid.
#include <memory>
#include <optional>
#include <vector>

#include "model/records.h"
#include "platform/cast/cast.h"
#include "platform/uikit/uikit.h"
#include "platform/webkit/web_view.h"

namespace zv::app {

// The episode grid's cell (prototype "siri").
class siriCell : public ui::CollectionViewCell {
public:
    ZV_CLASS(siriCell)
    siriCell();
    explicit siriCell(const ui::Rect& frame);

    std::shared_ptr<ui::ImageView> photo() const { return photo_.lock(); }
    std::shared_ptr<ui::Label> num() const { return num_.lock(); }
    // The outlet named "long".
    std::shared_ptr<ui::Label> long_() const { return long__.lock(); }
    std::shared_ptr<ui::Label> done() const { return done_.lock(); }
    std::shared_ptr<ui::Label> num2() const { return num2_.lock(); }

private:
    void declareOutlets();
    // Non-owning; the getters return null once the view has been released.
    std::weak_ptr<ui::ImageView> photo_;
    std::weak_ptr<ui::Label> num_;
    std::weak_ptr<ui::Label> long__;
    std::weak_ptr<ui::Label> done_;
    std::weak_ptr<ui::Label> num2_;
};

class ContainerTableViewController : public ui::TableViewController,
                                     public ui::CollectionViewDataSource,
                                     public ui::CollectionViewDelegateFlowLayout {
public:
    ZV_CLASS(ContainerTableViewController)
    static constexpr const char* kEpisodeCellId = "siri";
    // `playOnPhone` performs this segue, and `prepare` acts only on it.
    static constexpr const char* kPlayerSegue = "tok";
    // Grid height per row of two cells, and each cell's height.
    static constexpr double kGridRowHeight = 170;
    static constexpr double kCellHeight = 160;

    ContainerTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // --- table ---
    std::optional<double> heightForRowAt(ui::TableView& tv, const ui::IndexPath& ip) override;
    // --- grid ---
    int numberOfItemsInSection(ui::CollectionView& cv, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                          const ui::IndexPath&) override;
    void didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;

    // Sends the episodes request (once, from viewDidLoad).
    void loadEpisodes();
    // Plays the episode on the cast receiver.
    void castEpisode(const epik& episode);

    std::shared_ptr<ui::ImageView> portrait() const { return portrait_.lock(); }
    std::shared_ptr<ui::Label> nameLabel() const { return nameLabel_.lock(); }
    std::shared_ptr<ui::Label> typeLabel() const { return typeLabel_.lock(); }
    std::shared_ptr<ui::Label> overviewLabel() const { return overviewLabel_.lock(); }
    std::shared_ptr<ui::Label> castLabel() const { return castLabel_.lock(); }
    std::shared_ptr<web::WKWebView> wview() const { return wview_.lock(); }
    std::shared_ptr<ui::CollectionView> siriCV() const { return siriCV_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> cvHeight() const { return cvHeight_.lock(); }
    std::shared_ptr<ui::Label> epis_title() const { return epis_title_.lock(); }

    // Absent means no poster, no title and no episodes request.
    std::optional<lt_ser> this_ser;
    // Keeps the text of `this_ser` alive (see SeriesPageInput).
    std::shared_ptr<const void> this_ser_text;
    // Replaced by each episodes answer; it drives the grid's item count and contents.
    std::vector<epik> epiks;
    // Row of the last selected tile, read by `prepare`; it is 0 before any selection.
    int selected_pik = 0;
    // Non-owning; null when no cast context exists.
    cast::SessionManager* sessionManager = nullptr;

private:
    // Runs on the page once the episodes answer arrives.
    void showEpisodes(const ep_rs& answer);
    void fitLabels();
    void playOnPhone();

    // Non-owning outlet references; reach them through the getters above.
    std::weak_ptr<ui::ImageView> portrait_;
    std::weak_ptr<ui::Label> nameLabel_;
    std::weak_ptr<ui::Label> typeLabel_;
    std::weak_ptr<ui::Label> overviewLabel_;
    std::weak_ptr<ui::Label> castLabel_;
    std::weak_ptr<web::WKWebView> wview_;
    std::weak_ptr<ui::CollectionView> siriCV_;
    std::weak_ptr<ui::LayoutConstraint> cvHeight_;
    std::weak_ptr<ui::Label> epis_title_;
};

}  // namespace zv::app
