/*
 * Fills a series page. At load it shows the poster and title from `this_ser` and asks the web API
 * for the series' episodes. The answer fills and resizes the detail labels, loads the trailer,
 * sizes the episode grid, and reloads the grid and table in a cross-dissolve. Selecting a tile
 * records its id in the persisted done list and remembers the row in `selected_pik`. With a
 * connected cast session the user then chooses between phone and cast: phone performs the player
 * segue, where `prepare` hands over the episode id, and cast asks for a cast address and loads it
 * on the receiver.
 */
#include "series/container_table_view_controller.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "appstate/state.h"
#include "config/config.h"
#include "platform/foundation/console.h"
#include "platform/foundation/user_defaults.h"
#include "ui/episode_player_input.h"
#include "ui/helpers.h"

namespace zv::app {

namespace {

// False for an absent id, so episodes without an id never count as done.
bool contains(const std::vector<std::int64_t>& ids, const std::optional<std::int64_t>& id) {
    return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

// A multi-line label takes the height of its text; what sits below it in
// the same row moves with it, so the self-sizing row grows.
void fitHeight(const std::shared_ptr<ui::Label>& label) {
    // Only labels with unlimited lines (0) are resized; a null label or a fixed line count leaves
    // everything untouched.
    if (!label || label->numberOfLines() != 0) return;
    const ui::Rect old = label->frame();
    // The width stays and the height is left effectively unbounded, then rounded up: text
    // measuring 41.3 high becomes 42, and with an old height of 21 the delta is 21.
    double height = std::ceil(label->sizeThatFits({old.width(), 1e6}).height);
    // An empty label collapses to zero height, so the views below it move up by its old height.
    if (label->text().empty()) height = 0;
    const double delta = height - old.height();
    if (delta == 0) return;
    label->setFrame({old.x(), old.y(), old.width(), height});
    if (auto parent = label->superview())
        for (auto& sibling : parent->subviews())
            if (sibling != label && sibling->frame().minY() >= old.maxY()) {
                ui::Rect f = sibling->frame();
                sibling->setFrame({f.x(), f.y() + delta, f.width(), f.height()});
            }
}

}  // namespace

siriCell::siriCell() { declareOutlets(); }
siriCell::siriCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) { declareOutlets(); }
// Both constructors bind the same outlet names, so cells made from the storyboard and cells made
// with a frame are wired alike.
void siriCell::declareOutlets() {
    outlet("photo", photo_);
    outlet("num", num_);
    outlet("long", long__);
    outlet("done", done_);
    outlet("num2", num2_);
}

ContainerTableViewController::ContainerTableViewController() {
    outlet("portrait", portrait_);
    outlet("nameLabel", nameLabel_);
    outlet("typeLabel", typeLabel_);
    outlet("overviewLabel", overviewLabel_);
    outlet("castLabel", castLabel_);
    outlet("wview", wview_);
    outlet("siriCV", siriCV_);
    outlet("cvHeight", cvHeight_);
    outlet("epis_title", epis_title_);
}

void ContainerTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto* context = cast::CastContext::sharedInstance();
    // Stays null when there is no cast context; every cast path checks it before use.
    sessionManager = context ? &context->sessionManager() : nullptr;
    // Without `this_ser` the page shows no poster or title, and `loadEpisodes` logs and sends
    // nothing.
    if (this_ser) {
        loadImage(portrait(), std::string(this_ser->portrait));
        if (auto name = nameLabel()) name->setText(std::string(this_ser->title));
    }
    loadEpisodes();
    if (auto web = wview()) web->setBackgroundColor(ui::Color::clear());
}

void ContainerTableViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    lockPortrait();
}

// Rows 0 and 3 have fixed heights and rows 1, 2 and 4 size themselves; any other row gets height 0
// and is not seen.
std::optional<double> ContainerTableViewController::heightForRowAt(ui::TableView&, const ui::IndexPath& ip) {
    switch (ip.row()) {
    case 0: return 414.0;
    case 1:
    case 2:
    case 4: return ui::TableView::automaticDimension;
    case 3: return 260.0;
    default: return 0.0;
    }
}

void ContainerTableViewController::loadEpisodes() {
    // An opening screen always hands over a listed series, which has an id.
    if (!this_ser || !this_ser->id) {
        std::cout << "episodes: no series to ask for" << std::endl;
        return;
    }
    // Weak capture: a page that is gone when the answer arrives is skipped. A failure is only
    // logged, so the page keeps its storyboard content.
    std::weak_ptr<ContainerTableViewController> weak = self<ContainerTableViewController>();
    webApi().episodes(ep_rq{*this_ser->id}, [weak](ServiceResult<ep_rs> result) {
        if (auto* failure = std::get_if<ServiceFailure>(&result)) {
            std::cout << "episodes: " << consoleText(failure->description) << std::endl;
            return;
        }
        if (auto me = weak.lock()) me->showEpisodes(std::get<ep_rs>(result));
    });
}

void ContainerTableViewController::showEpisodes(const ep_rs& answer) {
    // Each answer replaces the list, and the grid indexes into this list.
    epiks = answer.epiks;

    if (auto l = typeLabel()) l->setText(answer.details.kind);
    if (auto l = overviewLabel()) l->setText(answer.details.overview);
    if (auto l = castLabel()) l->setText(answer.details.stars);
    fitLabels();

    // The configured embed address of the video site, the clip id after it.
    if (auto web = wview()) web->load(web::URLRequest{config().trailer_host + answer.details.clip});

    const auto n = answer.epiks.size();
    // One heading when the answer lists episodes, another when it lists none.
    if (auto heading = epis_title()) heading->setText(n > 0 ? "الحلقات" : "سيتم نشر الحلقات فور عرضها");
    // Two tiles per row, rounded up: 5 episodes give 3 rows, so 3 × 170 = 510; no episodes give
    // height 0.
    if (auto height = cvHeight()) height->setConstant(std::ceil(static_cast<double>(n) / 2) * kGridRowHeight);

    std::weak_ptr<ContainerTableViewController> weak = self<ContainerTableViewController>();
    // Both reloads run inside a 0.3 second cross-dissolve of the page, so the new content fades
    // in; the weak capture skips a page that is already gone.
    ui::View::transition(view(), 0.3, ui::AnimationOption::transitionCrossDissolve, [weak] {
        auto me = weak.lock();
        if (!me) return;
        if (auto grid = me->siriCV()) grid->reloadData();
        me->tableView()->reloadData();
    });
}

void ContainerTableViewController::fitLabels() {
    fitHeight(typeLabel());
    fitHeight(overviewLabel());
    fitHeight(castLabel());
}

int ContainerTableViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return static_cast<int>(epiks.size());
}

std::shared_ptr<ui::CollectionViewCell> ContainerTableViewController::cellForItemAt(ui::CollectionView& cv,
                                                                                    const ui::IndexPath& ip) {
    // A cell that is not a `siriCell`, or a row past the list, is returned unfilled.
    auto cell = cv.dequeueReusableCell(kEpisodeCellId, ip);
    auto tile = std::dynamic_pointer_cast<siriCell>(cell);
    const auto row = static_cast<std::size_t>(ip.row());
    if (!tile || row >= epiks.size()) return cell;
    const epik& e = epiks[row];
    if (auto l = tile->num()) l->setText(arabicDigits("الحلقة   " + std::to_string(e.sort)));
    // An episode without a length gets an empty length label.
    if (auto l = tile->long_()) l->setText(e.long_ ? arabicDigits(std::to_string(*e.long_) + " دقيقة") : "");
    loadImage(tile->photo(), e.photo);
    if (auto l = tile->num2()) l->setText(std::to_string(e.sort));
    // The done mark shows only for episodes whose id is already in the done list.
    if (auto l = tile->done()) l->setHidden(!contains(done_ids(), e.id));
    return cell;
}

std::optional<ui::Size> ContainerTableViewController::sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                                                    const ui::IndexPath&) {
    // Two tiles per row with 10 points between them: a grid 390 wide gives tiles 190 wide.
    return ui::Size{(cv.frame().width() - 10) * 0.5, kCellHeight};
}

void ContainerTableViewController::didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) {
    const auto row = static_cast<std::size_t>(ip.row());
    if (row >= epiks.size()) return;
    // A copy, because the cast action below captures the episode and may run after `epiks` has
    // been replaced.
    const epik e = epiks[row];

    auto& done = done_ids();
    // An id is added once, saved under `kDoneKey` at once, and only the tapped tile is reloaded so
    // its mark appears.
    if (e.id && !contains(done, e.id)) {
        done.push_back(*e.id);
        UserDefaults::standard().set(kDoneKey, done);
        cv.reloadItems({ip});
    }
    // Set before any segue, because `prepare` reads it to pick the episode.
    selected_pik = ip.row();

    // The choice is offered only while a cast session is connected; otherwise the episode goes
    // straight to the phone. The destructive action has no handler and only closes the alert.
    if (sessionManager && sessionManager->hasConnectedCastSession()) {
        auto alert = ui::AlertController::make("تشغيل الحلقة", "اين تريد مشاهدة الحلقة ؟",
                                               ui::AlertController::Style::alert);
        std::weak_ptr<ContainerTableViewController> weak = self<ContainerTableViewController>();
        alert->addAction(ui::AlertAction::make("علي الهاتف", ui::AlertAction::Style::standard,
                                               [weak](ui::AlertAction&) {
                                                   if (auto me = weak.lock()) me->playOnPhone();
                                               }));
        alert->addAction(ui::AlertAction::make("علي كروم كاست", ui::AlertAction::Style::standard,
                                               [weak, e](ui::AlertAction&) {
                                                   if (auto me = weak.lock()) me->castEpisode(e);
                                               }));
        alert->addAction(ui::AlertAction::make("رجوع", ui::AlertAction::Style::destructive));
        present(alert, true);
        return;
    }
    playOnPhone();
}

void ContainerTableViewController::playOnPhone() { performSegue(kPlayerSegue, this); }

void ContainerTableViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    // Other segues are ignored. The id is handed over only to a destination that is an
    // `EpisodePlayerInput`, for a row in range whose episode has an id; otherwise `vod_id` keeps
    // its value.
    if (segue.identifier() != kPlayerSegue) return;
    auto player = std::dynamic_pointer_cast<EpisodePlayerInput>(segue.destination());
    const auto row = static_cast<std::size_t>(selected_pik);
    if (player && row < epiks.size() && epiks[row].id) player->vod_id = *epiks[row].id;
}

void ContainerTableViewController::castEpisode(const epik& episode) {
    if (!episode.id) {
        std::cout << "getLinkgc: the episode has no id" << std::endl;
        return;
    }
    // The strong capture keeps the page alive until the answer; `sort` is copied so the completion
    // does not depend on `episode`.
    auto me = self<ContainerTableViewController>();
    const std::int64_t sort = episode.sort;
    webApi().getLinkgc(lnk_rq{*episode.id}, [me, sort](ServiceResult<std::string> result) {
        if (auto* failure = std::get_if<ServiceFailure>(&result)) {
            std::cout << "getLinkgc failed" << std::endl;
            std::cout << consoleText(failure->description) << std::endl;
            // No dismissal here: the page presents nothing at this point, and
            // a dismissal would take down whatever presents the page.
            return;
        }
        const std::string& body = std::get<std::string>(result);
        std::cout << "getLinkgc: " << consoleAddress(body) << std::endl;
        // An empty answer is dropped silently; one that does not parse as a URL is logged and
        // dropped.
        if (body.empty()) return;
        if (!parsesAsUrl(body)) {
            std::cout << "invalid mediaURL" << std::endl;
            return;
        }

        cast::MediaMetadata metadata;
        // Without `this_ser`, the title and poster are sent empty.
        const std::string title(me->this_ser ? me->this_ser->title : std::string_view{});
        const std::string poster(me->this_ser ? me->this_ser->portrait : std::string_view{});
        metadata.setString(title, cast::kMetadataKeyTitle);
        metadata.setString("الحلقة " + std::to_string(sort), cast::kMetadataKeySubtitle);
        metadata.addImage(cast::Image{poster, 200, 285});
        cast::MediaInformation media = cast::MediaInformationBuilder(body)
                                           .streamType(cast::MediaStreamType::None)
                                           .contentType("application/vnd.apple.mpegurl")
                                           .metadata(metadata)
                                           .build();

        // Media is loaded only when the session manager, its current session and that session's
        // remote media client all exist. The expanded controls are presented whenever a cast
        // context exists.
        if (me->sessionManager)
            if (auto session = me->sessionManager->currentCastSession())
                if (auto* client = session->remoteMediaClient()) client->loadMedia(media);

        if (auto* context = cast::CastContext::sharedInstance()) context->presentDefaultExpandedMediaControls();
    });
}

}  // namespace zv::app
