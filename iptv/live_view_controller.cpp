/*
 * Drives the live tab: a category strip (tagged kStripTag) and an item list share one data source
 * and delegate, and each callback picks its branch by the collection view's tag. selected_cat is
 * set by a tap in the strip and decides both the strip's highlight and which sample channel the
 * item list shows. A banner ad is set up and loaded in viewDidLoad. When the lock setting is on,
 * viewDidLoad builds a passcode alert, viewDidAppear presents it, and its Unlock action is enabled
 * only while the typed text is four characters and equals the stored lock code.
 */
#include "iptv/live_view_controller.h"

#include "appstate/state.h"
#include "config/config.h"
#include "iptv/text.h"
#include "player/advanced_player_view_controller.h"
#include "ui/live_cells.h"
#include "ui/helpers.h"

namespace zv::app {

// Registers each weak outlet field under the name given, so the views are reached later only
// through the locking getters.
LiveViewController::LiveViewController() {
    outlet("novodLabel", novodLabel_);
    outlet("categoriesCollectionView", categories_);
    outlet("itemsCollectionView", items_);
    outlet("topLabel", topLabel_);
    outlet("bn", bn_);
}

// Made lazily and kept in lockAction_ so that the prompt and textChanged enable and disable one
// and the same action object.
const std::shared_ptr<ui::AlertAction>& LiveViewController::lockAction() {
    // Closing the prompt is all "Unlock" does.
    if (!lockAction_) lockAction_ = ui::AlertAction::make("Unlock", ui::AlertAction::Style::destructive);
    return lockAction_;
}

void LiveViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // The title is replaced only when the language is not English.
    if (!isEnglish()) topLabel()->setText("مباشر");

    auto banner = bn();
    banner->setAdUnitID(config().banner_unit_id);
    banner->setAdSize({320, 50, 0});
    banner->setRootViewController(this);
    banner->loadRequest(sdks::AdRequest{});

    // With the lock off no prompt is built, so viewDidAppear has nothing to present.
    if (!app_settings().lock) return;
    buildPasscodePrompt();
}

// Moving out of pendingPrompt_ leaves it null, so a built prompt is presented on the first
// appearance only, not on every return to the tab.
void LiveViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // A loading view is in no window yet, so nothing can be presented from
    // it: the prompt waits for the first appearance of this view.
    if (auto prompt = std::move(pendingPrompt_)) present(prompt, true);
}

void LiveViewController::buildPasscodePrompt() {
    auto prompt = ui::AlertController::make(kPromptTitle, "", ui::AlertController::Style::alert);
    // The handlers hold a weak pointer, so a prompt kept in pendingPrompt_ does not keep this
    // controller alive through its own closures.
    std::weak_ptr<LiveViewController> weak = self<LiveViewController>();
    prompt->addTextField([weak](ui::TextField& field) {
        field.setPlaceholder("Enter Passcode");
        field.setAccessibilityIdentifier("live.passcode");
        field.setKeyboardType(ui::KeyboardType::numberPad);
        field.setTextAlignment(ui::TextAlignment::center);
        field.setTextContentType(ui::TextContentType::oneTimeCode);
        if (auto me = weak.lock()) field.addTarget(me, &LiveViewController::textChanged, ui::ControlEvent::editingChanged);
    });
    prompt->addAction(lockAction());
    // Unlock starts disabled; only textChanged can enable it.
    lockAction()->setEnabled(false);
    prompt->addAction(ui::AlertAction::make("Back", ui::AlertAction::Style::standard, [weak](ui::AlertAction&) {
        if (auto me = weak.lock()) me->dismiss(true);
    }));
    pendingPrompt_ = prompt;
}

void LiveViewController::textChanged(ui::Object* sender) {
    // Disabled first, so any edit that does not end in a match leaves Unlock off; e.g. "12345"
    // fails the four-character check and stays disabled.
    lockAction()->setEnabled(false);
    auto* field = dynamic_cast<ui::TextField*>(sender);
    if (!field || field->text().empty() || characterCount(field->text()) != 4) return;
    if (field->text() == app_settings().lock_code) lockAction()->setEnabled(true);
}

// Two categories in the strip, one sample channel in the item list.
int LiveViewController::numberOfItemsInSection(ui::CollectionView& cv, int) { return cv.tag() == kStripTag ? 2 : 1; }

std::shared_ptr<ui::CollectionViewCell> LiveViewController::cellForItemAt(ui::CollectionView& cv,
                                                                          const ui::IndexPath& ip) {
    if (cv.tag() == kStripTag) {
        auto cell = cv.dequeueReusableCell("cat", ip);
        if (auto category = std::dynamic_pointer_cast<liveCategoryCollectionCell>(cell)) {
            auto label = category->nameLabel();
            label->setText(ip.row() == 0 ? "Drama" : "Sports");
            // The selected category is drawn inverted: white on black, the others black on white.
            const bool selected = ip.row() == selected_cat;
            label->setBackgroundColor(selected ? ui::Color::black() : ui::Color::white());
            label->setTextColor(selected ? ui::Color::white() : ui::Color::black());
        }
        return cell;
    }
    auto cell = cv.dequeueReusableCell("item", ip);
    if (auto item = std::dynamic_pointer_cast<liveItemCollectionCell>(cell)) {
        item->nameLabel()->setText(selected_cat == 0 ? "ON Drama" : "ON Sport");
        // Category 0 shows sample image a; any other value shows image b.
        loadImage(item->photoView(), selected_cat == 0 ? config().sample_live_image_a : config().sample_live_image_b);
    }
    return cell;
}

std::optional<ui::Size> LiveViewController::sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                                          const ui::IndexPath&) {
    const ui::Rect frame = cv.frame();
    // Strip cells take width/2.1, so two fit with room to spare; a 420-point strip gives 200-point
    // cells. Items take half of width minus 10: 330 gives 160 by 70.
    if (cv.tag() == kStripTag) return ui::Size{frame.width() / 2.1, frame.height()};
    return ui::Size{(frame.width() - 10) * 0.5, 70};
}

void LiveViewController::didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) {
    if (cv.tag() == kStripTag) {
        // Both views reload: the item list for the new channel, the strip for the moved highlight.
        selected_cat = ip.row();
        itemsCollectionView()->reloadData();
        categoriesCollectionView()->reloadData();
        return;
    }
    // Every item tap leads to the player; prepare fills in the stream address.
    performSegue(kPlaySegue, this);
}

void LiveViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    // Only a player destination receives the sample live stream address; other destinations are
    // left as they are.
    if (auto player = std::dynamic_pointer_cast<AdvancedPlayerViewController>(segue.destination()))
        player->video_url = config().sample_live_stream;
}

}  // namespace zv::app
