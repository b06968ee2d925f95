/*
 * Implements the sample film and series lists, their details screen and the account tab. The two
 * list controllers share VODListController and differ only in the VODListContent constant they
 * pass in and the name they hand on. Tapping a grid tile records its number and performs the "vod"
 * segue. prepare then copies the name into the details screen and, for series, sets movie to
 * false. The details screen uses that flag to pick its poster, caption and video, and for series
 * asks for an episode before the "play" segue.
 */
#include "iptv/vod.h"

#include "appstate/state.h"
#include "config/config.h"
#include "player/advanced_player_view_controller.h"
#include "ui/live_cells.h"
#include "ui/helpers.h"

namespace zv::app {

// Both constructors bind the same outlets, so cells made from the storyboard and cells made with a
// frame behave alike.
VODMovieCollectionCell::VODMovieCollectionCell() { declareOutlets(); }
VODMovieCollectionCell::VODMovieCollectionCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    declareOutlets();
}
void VODMovieCollectionCell::declareOutlets() {
    outlet("titleLabel", titleLabel_);
    outlet("bannerImage", bannerImage_);
}

VODMovieCategoryCell::VODMovieCategoryCell() { outlet("titleLabel", titleLabel_); }

namespace {

// Field order follows VODListContent: heading, category, numberedTitle, title, moviePoster, movie.
// Only the series list numbers its tiles, and only the film list uses the film poster and keeps
// movie true.
const VODListContent kFilms{"افلام", "Cartoon", false, "Big Buck Bunny", true, true};
const VODListContent kShows{"مسلسلات", "3D & Family", true, "Bunny Series ", false, false};

}  // namespace

VODListController::VODListController(const VODListContent& content) : content_(content) {
    outlet("myCollectionView", myCollectionView_);
    outlet("categoriesCollectionView", categories_);
    outlet("topLabel", topLabel_);
}

// The Arabic heading replaces the text only when the language is not English.
void VODListController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (!isEnglish()) topLabel()->setText(content_.arabicHeading);
}

// The category strip always shows one cell; the grid shows its single sample tile only while
// selected_cat is 0.
int VODListController::numberOfItemsInSection(ui::CollectionView& cv, int) {
    if (cv.tag() == kStripTag) return 1;
    return selected_cat == 0 ? 1 : 0;
}

std::shared_ptr<ui::CollectionViewCell> VODListController::cellForItemAt(ui::CollectionView& cv,
                                                                         const ui::IndexPath& ip) {
    // Strip cells are dequeued as "cat" and styled white on black; a cell of any other class is
    // returned unstyled.
    if (cv.tag() == kStripTag) {
        auto cell = cv.dequeueReusableCell("cat", ip);
        if (auto category = std::dynamic_pointer_cast<liveCategoryCollectionCell>(cell)) {
            auto label = category->nameLabel();
            label->setText(content_.category);
            label->setBackgroundColor(ui::Color::black());
            label->setTextColor(ui::Color::white());
        }
        return cell;
    }
    auto cell = cv.dequeueReusableCell("vod", ip);
    if (auto tile = std::dynamic_pointer_cast<VODMovieCollectionCell>(cell)) {
        std::string title = content_.title;
        // Series tiles get row + 1 appended, so row 0 reads "Bunny Series 1"; film tiles keep "Big
        // Buck Bunny".
        if (content_.numberedTitle) title += std::to_string(ip.row() + 1);
        tile->titleLabel()->setText(title);
        loadImage(tile->bannerImage(),
                  content_.moviePoster ? config().sample_film_poster : config().sample_series_poster);
    }
    return cell;
}

// A strip cell takes a little under half the strip's width at full height, e.g. 420 wide gives
// 200. Grid tiles fit two per row around a 10-point gap, e.g. (330 - 10) * 0.5 = 160 wide by 150
// high.
std::optional<ui::Size> VODListController::sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                                         const ui::IndexPath&) {
    const ui::Rect frame = cv.frame();
    if (cv.tag() == kStripTag) return ui::Size{frame.width() / 2.1, frame.height()};
    return ui::Size{(frame.width() - 10) * 0.5, 150};
}

// Taps on the strip are ignored. A grid tap stores a 1-based number: row 0 makes selected_vod 1,
// which gives the films details name "Big Buck Bunny 1".
void VODListController::didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) {
    if (cv.tag() == kStripTag) return;
    selected_vod = ip.row() + 1;
    performSegue(kVodSegue, this);
}

// A destination that is not a VODDetailsInput is left alone.
void VODListController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    auto details = std::dynamic_pointer_cast<VODDetailsInput>(segue.destination());
    if (!details) return;
    details->vod_name = detailsName();
    // The films list leaves `movie` as it is (true).
    if (!content_.movie) details->movie = false;
}

VODMoviesViewController::VODMoviesViewController() : VODListController(kFilms) {
    outlet("novodLabel", novodLabel_);
}
std::string VODMoviesViewController::detailsName() const { return "Big Buck Bunny " + std::to_string(selected_vod); }

VODShowsViewController::VODShowsViewController() : VODListController(kShows) {}
std::string VODShowsViewController::detailsName() const { return "Buck Bunny"; }

VODInsideViewController::VODInsideViewController() {
    outlet("posterView", posterView_);
    outlet("nameLabel", nameLabel_);
    outlet("name2Label", name2Label_);
    outlet("watchButton", watchButton_);
    outlet("titleLabel", titleLabel_);
    outlet("genre", genre_);
    outlet("year", year_);
    outlet("duration", duration_);
    outlet("bk", bk_);
    outlet("stark", stark_);
    action("watchButton:", &VODInsideViewController::watchButton);
    action("popout:", &VODInsideViewController::popout);
}

// vod_name and movie are expected to be set by prepare before this runs. The series caption is set
// after the Arabic block, so "Episodes" or its Arabic form replaces the watch title.
void VODInsideViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    extendedLayoutIncludesOpaqueBars = true;
    nameLabel()->setText(vod_name);
    name2Label()->setText(vod_name);
    loadImage(posterView(), movie ? config().sample_film_poster : config().sample_series_poster);
    const auto normal = ui::ControlStates::normal;
    if (!isEnglish()) {
        watchButtonView()->setTitle("شاهد", normal);
        titleLabel()->setText("الاسم");
        genre()->setText("النوع");
        year()->setText("سنة الانتاج");
        duration()->setText("المدة");
        stark()->setText("بطولة");
        bk()->setTitle("رجوع", normal);
    }
    if (!movie) watchButtonView()->setTitle(isEnglish() ? "Episodes" : "الحلقات", normal);
}

// Films play at once; series first list five episodes, and each one performs the same play segue.
void VODInsideViewController::watchButton(ui::Object*) {
    if (movie) {
        performSegue(kPlaySegue, this);
        return;
    }
    auto chooser = ui::AlertController::make(vod_name, "Choose Episode !", ui::AlertController::Style::alert);
    std::weak_ptr<VODInsideViewController> weak = self<VODInsideViewController>();
    // The episode is not passed on: each plays the sample series video.
    for (int episode = 1; episode <= 5; ++episode) {
        chooser->addAction(ui::AlertAction::make("Episode " + std::to_string(episode), ui::AlertAction::Style::standard,
                                                 [weak](ui::AlertAction&) {
                                                     if (auto me = weak.lock()) me->performSegue(kPlaySegue, me.get());
                                                 }));
    }
    chooser->addAction(ui::AlertAction::make("Back", ui::AlertAction::Style::destructive));
    present(chooser, true);
}

void VODInsideViewController::popout(ui::Object*) {
    // Nothing happens when the screen is not inside a navigation controller.
    if (auto nav = navigationController()) nav->popViewController(true);
}

// The video comes from config and depends only on movie.
void VODInsideViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    if (auto player = std::dynamic_pointer_cast<AdvancedPlayerViewController>(segue.destination()))
        player->video_url = movie ? config().sample_film_video : config().sample_series_video;
}

namespace {

struct Caption {
    const char* outlet;
    const char* arabic;
};
// Pairs each outlet name with its Arabic caption; each name here is also bound in the constructor,
// so label() finds it.
constexpr Caption kInfoCaptions[] = {
    {"topLabel", "الحساب"},        {"credentials", "معلومات الحساب"}, {"pass", "كلمة المرور"},
    {"username", "اسم المستخدم"},  {"url", "الموقع"},                 {"creation", "تاريخ التسجيل"},
    {"expiry", "الانتهاء"},         {"conn", "عدد الاتصالات"},          {"trial", "نسخة تجريبية"},
    {"max", "اقصي اتصالات"},       {"info", "المعلومات"},
};

}  // namespace

// labels_[name] creates the map entry that the outlet is bound to, so labels_ holds exactly these
// eleven keys.
InfoTableViewController::InfoTableViewController() {
    for (const char* name : {"topLabel", "credentials", "username", "pass", "url", "creation", "expiry", "conn",
                             "trial", "max", "info"})
        outlet(name, labels_[name]);
}

// Returns null for a name that is not in labels_ or for a label that has been released.
std::shared_ptr<ui::Label> InfoTableViewController::label(const std::string& outletName) const {
    auto it = labels_.find(outletName);
    return it == labels_.end() ? nullptr : it->second.lock();
}

void InfoTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    if (!isEnglish())
        for (const Caption& c : kInfoCaptions) label(c.outlet)->setText(c.arabic);
    tableView()->setBackgroundView(std::make_shared<ui::ImageView>(ui::Image::named("bg.png")));
}

}  // namespace zv::app
