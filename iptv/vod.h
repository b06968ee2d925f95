/*
 * Declares the films and series screens: the tile and category cells, a list controller shared by
 * both and set by VODListContent, two subclasses that supply the details name, the details screen
 * that takes its input through VODDetailsInput, and the account tab. Outlets are held as weak
 * references and read through getters that lock them, so a getter returns null once its view is
 * released.
 */
#pragma once
// The IPTV front end's sample films and series: two lists of one sample item
// each, and the details screen they open.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/uikit.h"

namespace zv::app {

// The item tile of both lists (reuse identifier "vod").
class VODMovieCollectionCell : public ui::CollectionViewCell {
public:
    ZV_CLASS(VODMovieCollectionCell)
    VODMovieCollectionCell();
    explicit VODMovieCollectionCell(const ui::Rect& frame);
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<ui::ImageView> bannerImage() const { return bannerImage_.lock(); }

private:
    void declareOutlets();
    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::ImageView> bannerImage_;
};

// A category row of the storyboard; nothing fills it.
class VODMovieCategoryCell : public ui::TableViewCell {
public:
    ZV_CLASS(VODMovieCategoryCell)
    VODMovieCategoryCell();
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }

private:
    std::weak_ptr<ui::Label> titleLabel_;
};

// What the lists hand to the details screen before it loads.
class VODDetailsInput {
public:
    // Virtual, so the list's prepare can reach the details screen from the segue destination
    // through dynamic_pointer_cast.
    virtual ~VODDetailsInput() = default;
    std::string vod_name;
    // Stays true unless a list whose content has movie false sets it.
    bool movie = true;
};

// The two lists differ only in these.
struct VODListContent {
    const char* arabicHeading;
    const char* category;
    bool numberedTitle;        // "Bunny Series " + row + 1
    const char* title;
    // Chooses the film or series sample poster for the tiles, separately from movie.
    bool moviePoster;
    // When false, prepare copies it to the details screen; when true, the details screen keeps its
    // default.
    bool movie;
};

// Serves as data source and flow-layout delegate for two collection views, told apart by tag:
// kStripTag (1) marks the category strip, and any other tag marks the item grid.
class VODListController : public ui::ViewController,
                          public ui::CollectionViewDataSource,
                          public ui::CollectionViewDelegateFlowLayout {
public:
    static constexpr int kStripTag = 1;
    static constexpr const char* kVodSegue = "vod";

    void viewDidLoad() override;
    int numberOfItemsInSection(ui::CollectionView& cv, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                          const ui::IndexPath&) override;
    void didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::CollectionView> myCollectionView() const { return myCollectionView_.lock(); }
    std::shared_ptr<ui::CollectionView> categoriesCollectionView() const { return categories_.lock(); }
    std::shared_ptr<ui::Label> topLabel() const { return topLabel_.lock(); }

    // Category index; the grid is filled only while it is 0.
    int selected_cat = 0;
    // The 1-based number of the last tapped grid tile, 0 before any tap.
    int selected_vod = 0;

protected:
    explicit VODListController(const VODListContent& content);
    // The name the details screen shows.
    virtual std::string detailsName() const = 0;
    // A reference, so the content must outlive the controller; both subclasses pass
    // namespace-scope constants.
    const VODListContent& content_;

private:
    std::weak_ptr<ui::CollectionView> myCollectionView_;
    std::weak_ptr<ui::CollectionView> categories_;
    std::weak_ptr<ui::Label> topLabel_;

public:
    // Fills the details screen's input before the "vod" segue shows it.
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;
};

// The films list; its details name is "Big Buck Bunny " followed by selected_vod.
class VODMoviesViewController : public VODListController {
public:
    ZV_CLASS(VODMoviesViewController)
    VODMoviesViewController();
    std::shared_ptr<ui::Label> novodLabel() const { return novodLabel_.lock(); }

private:
    std::string detailsName() const override;
    std::weak_ptr<ui::Label> novodLabel_;
};

// The series list; its details name is the same whichever tile was tapped.
class VODShowsViewController : public VODListController {
public:
    ZV_CLASS(VODShowsViewController)
    VODShowsViewController();

private:
    std::string detailsName() const override;
};

// Gets vod_name and movie through VODDetailsInput from the list's prepare; its own prepare sets
// the player's video_url for kPlaySegue.
class VODInsideViewController : public ui::ViewController, public VODDetailsInput {
public:
    ZV_CLASS(VODInsideViewController)
    static constexpr const char* kPlaySegue = "play";

    VODInsideViewController();
    void viewDidLoad() override;
    void prepare(ui::StoryboardSegue& segue, ui::Object* sender) override;
    void watchButton(ui::Object*);
    void popout(ui::Object*);

    std::shared_ptr<ui::ImageView> posterView() const { return posterView_.lock(); }
    std::shared_ptr<ui::Label> nameLabel() const { return nameLabel_.lock(); }
    std::shared_ptr<ui::Label> name2Label() const { return name2Label_.lock(); }
    std::shared_ptr<ui::Button> watchButtonView() const { return watchButton_.lock(); }
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<ui::Label> genre() const { return genre_.lock(); }
    std::shared_ptr<ui::Label> year() const { return year_.lock(); }
    std::shared_ptr<ui::Label> duration() const { return duration_.lock(); }
    std::shared_ptr<ui::Button> bk() const { return bk_.lock(); }
    std::shared_ptr<ui::Label> stark() const { return stark_.lock(); }

    // Set to true in viewDidLoad.
    bool extendedLayoutIncludesOpaqueBars = false;

private:
    std::weak_ptr<ui::ImageView> posterView_;
    std::weak_ptr<ui::Label> nameLabel_;
    std::weak_ptr<ui::Label> name2Label_;
    std::weak_ptr<ui::Button> watchButton_;
    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::Label> genre_;
    std::weak_ptr<ui::Label> year_;
    std::weak_ptr<ui::Label> duration_;
    std::weak_ptr<ui::Button> bk_;
    std::weak_ptr<ui::Label> stark_;
};

// The account tab: captions only.
class InfoTableViewController : public ui::TableViewController {
public:
    ZV_CLASS(InfoTableViewController)
    InfoTableViewController();
    void viewDidLoad() override;
    std::shared_ptr<ui::Label> label(const std::string& outletName) const;

private:
    // Keyed by storyboard outlet name.
    std::map<std::string, std::weak_ptr<ui::Label>> labels_;
};

}  // namespace zv::app
