#include "series/liv_view_controller.h"

#include <iostream>

#include "appstate/state.h"
#include "player/advanced_player_view_controller.h"
#include "ui/live_cells.h"
#include "ui/helpers.h"

namespace zv::app {

LivViewController::LivViewController() {
    outlet("novodLabel", novodLabel_);
    outlet("categoriesCollectionView", categoriesCollectionView_);
    outlet("itemsCollectionView", itemsCollectionView_);
    outlet("topLabel", topLabel_);
    outlet("my_indi", my_indi_);
}

void LivViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    getLives();
}

void LivViewController::getLives() {
    // The answer keeps the screen alive until it has run.
    auto me = self<LivViewController>();
    webApi().live([me](ServiceResult<std::vector<lives_cat>> result) {
        if (auto* answer = std::get_if<std::vector<lives_cat>>(&result))
            me->showLives(std::move(*answer));
        else
            me->showFailure(failureText(result));
    });
}

void LivViewController::showLives(std::vector<lives_cat> answer) {
    if (auto indicator = my_indi()) indicator->stopAnimating();
    all_cats = std::move(answer);
    // Nothing merged: a channel of two categories stands twice under "All".
    std::vector<lives> everything;
    for (const auto& category : all_cats) everything.insert(everything.end(), category.items.begin(), category.items.end());
    all_cats.insert(all_cats.begin(), lives_cat{kAllName, everything});
    showing_lives = std::move(everything);
    if (auto strip = categoriesCollectionView()) strip->reloadData();
    if (auto grid = itemsCollectionView()) grid->reloadData();
}

void LivViewController::showFailure(const std::string& description) {
    auto alert = ui::AlertController::make("لا توجد شبكة", "تأكد من وجود شبكة انترنت لديك ⚠️",
                                           ui::AlertController::Style::alert);
    auto me = self<LivViewController>();
    alert->addAction(ui::AlertAction::make("حاول مرة اخرى", ui::AlertAction::Style::standard,
                                           [me](ui::AlertAction&) { me->getLives(); }));
    present(alert, true);
    std::cout << description << std::endl;
}

std::string LivViewController::playAddress(const lives& channel) {
    return base_url() + "/ios/live/mo.m3u8?link=" + channel.lnk;
}

int LivViewController::numberOfItemsInSection(ui::CollectionView& cv, int) {
    return static_cast<int>(isStrip(cv) ? all_cats.size() : showing_lives.size());
}

std::shared_ptr<ui::CollectionViewCell> LivViewController::cellForItemAt(ui::CollectionView& cv,
                                                                         const ui::IndexPath& ip) {
    const auto row = static_cast<std::size_t>(ip.row());
    if (isStrip(cv)) {
        auto cell = cv.dequeueReusableCell(kStripCellId, ip);
        if (row < all_cats.size())
            showCategory(cell, all_cats[row].name,
                         ip.row() == selected_cat ? StripLook{ui::Color::black(), ui::Color::white()}
                                                  : StripLook{ui::Color::white(), ui::Color::black()});
        return cell;
    }
    auto cell = cv.dequeueReusableCell(kGridCellId, ip);
    auto item = std::dynamic_pointer_cast<liveItemCollectionCell>(cell);
    if (item && row < showing_lives.size()) {
        if (auto name = item->nameLabel()) name->setText(showing_lives[row].name);
        loadImage(item->photoView(), showing_lives[row].photo);
    }
    return cell;
}

std::optional<ui::Size> LivViewController::sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                                         const ui::IndexPath&) {
    const ui::Rect frame = cv.frame();
    if (isStrip(cv)) return ui::Size{frame.width() / 2.7, frame.height()};
    return ui::Size{(frame.width() - 10) * 0.5, 70};
}

void LivViewController::didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) {
    if (!isStrip(cv)) {
        selected_item = ip.row();
        performSegue(kPlaySegue, this);
        return;
    }
    const int row = ip.row();
    std::weak_ptr<LivViewController> weak = self<LivViewController>();
    ui::View::transition(view(), kDissolveDuration, ui::AnimationOption::transitionCrossDissolve, [weak, row] {
        auto me = weak.lock();
        if (!me) return;
        me->selected_cat = row;
        const auto r = static_cast<std::size_t>(row);
        me->showing_lives = r < me->all_cats.size() ? me->all_cats[r].items : std::vector<lives>{};
        if (auto grid = me->itemsCollectionView()) grid->reloadData();
        if (auto strip = me->categoriesCollectionView()) strip->reloadData();
    });
}

void LivViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    auto player = segue.destinationAs<AdvancedPlayerViewController>();
    const auto row = static_cast<std::size_t>(selected_item);
    if (player && row < showing_lives.size()) player->video_url = playAddress(showing_lives[row]);
}

}  // namespace zv::app
