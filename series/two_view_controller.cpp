/*
 * Runs the search screen. Each editing change of the find field filters the loaded catalogue
 * through a TitleIndex into rslt. The grid reads rslt for its item count and its tiles, and a
 * selection hands rslt and the chosen row to the series page. The index is built on load and
 * rebuilt only when all_series refers to another catalogue. The field takes the keyboard when the
 * screen appears; a tap elsewhere or the return key closes it.
 */
#include "series/two_view_controller.h"

#include <iostream>

#include "appstate/state.h"
#include "series/one_view_controller.h"
#include "ui/helpers.h"

namespace zv::app {

// The outlets are held weakly, so each getter can return null and every use below checks it.
TwoViewController::TwoViewController() {
    outlet("mcv", mcv_);
    outlet("find", find_);
    outlet("none", none_);
}

void TwoViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto grid = mcv()) grid->registerNib(ui::Nib::named("OneItemCell"), kTileId);

    // A tap anywhere closes the keyboard and still reaches the tiles.
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The recognizer's target and closure capture only a weak pointer, so they do not keep the
    // controller alive.
    std::weak_ptr<TwoViewController> weak = self<TwoViewController>();
    tap->addTarget(std::weak_ptr<ui::Object>(weak), [weak](ui::Object*) {
        if (auto me = weak.lock()) dismissKeyboard(*me);
    });
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);

    if (auto field = find()) {
        field->setDelegate(self<TwoViewController>());
        field->addTarget(self<TwoViewController>(), &TwoViewController::setupIos, ui::ControlEvent::editingChanged);
    }
    // Building the index here means the first keystroke does not pay for it.
    titles();
}

void TwoViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto field = find()) field->becomeFirstResponder();
}

void TwoViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // A field outside a window cannot take the keyboard: on a return the
    // view is back in the window only now.
    if (auto field = find(); field && !field->isFirstResponder()) field->becomeFirstResponder();
}

const TitleIndex& TwoViewController::titles() {
    // The splash loads the catalogue once per process; prepare it again
    // only if another one took its place.
    const auto& catalogue = all_series();
    // The index is built on first use, and again whenever all_series no longer views the catalogue
    // held in indexed_. The lambda's string_views are read only while build runs.
    if (!hasIndex_ || !indexed_.same_view(catalogue)) {
        index_ = TitleIndex::build(catalogue.size(), [&](std::size_t i) { return catalogue[i].title; });
        indexed_ = catalogue;
        hasIndex_ = true;
    }
    return index_;
}

void TwoViewController::setupIos(ui::Object* sender) {
    std::cout << "changed" << std::endl;
    auto* field = dynamic_cast<ui::TextField*>(sender);
    const std::string text = field ? field->text() : std::string();
    // rslt is cleared first, so empty text leaves no results and the none label fades in.
    rslt = series_list{};
    if (!text.empty()) {
        const auto& catalogue = all_series();
        auto rows = std::make_shared<series_list::Rows>();
        // find returns positions in the catalogue list. catalogue.row maps each one to its row in
        // the shared storage, and the new series_list is built over that same storage.
        for (std::size_t row : titles().find(text)) rows->push_back(static_cast<std::uint32_t>(catalogue.row(row)));
        const std::size_t count = rows->size();
        rslt = series_list(catalogue.storage(), std::move(rows), 0, count);
    }
    fadeNone();
    if (!text.empty()) {
        std::cout << "[";
        for (std::size_t i = 0; i < rslt.size(); ++i) std::cout << (i ? ", " : "") << rslt[i].title;
        std::cout << "]" << std::endl;
    }
    if (auto grid = mcv()) grid->reloadData();
}

void TwoViewController::fadeNone() {
    std::weak_ptr<ui::Label> label = none_;
    // The label is fully visible when nothing matches and hidden otherwise. It is captured weakly
    // for the animation block.
    const double alpha = rslt.empty() ? 1 : 0;
    ui::View::animate(kFadeDuration, [label, alpha] {
        if (auto l = label.lock()) l->setAlpha(alpha);
    });
}

bool TwoViewController::textFieldShouldReturn(ui::TextField&) {
    view()->endEditing(true);
    // Ends editing for the whole view and returns false, so the field does no return handling of
    // its own.
    return false;
}

int TwoViewController::numberOfItemsInSection(ui::CollectionView&, int) { return static_cast<int>(rslt.size()); }

std::shared_ptr<ui::CollectionViewCell> TwoViewController::cellForItemAt(ui::CollectionView& cv,
                                                                         const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(kTileId, ip);
    auto tile = std::dynamic_pointer_cast<OneItemCell>(cell);
    const auto row = static_cast<std::size_t>(ip.row());
    // A cell of another class, or a row beyond rslt, is returned as dequeued and left unfilled.
    if (!tile || row >= rslt.size()) return cell;
    if (auto name = tile->name()) name->setText(std::string(rslt[row].title));
    loadImage(tile->portrait(), std::string(rslt[row].portrait));
    return cell;
}

std::optional<ui::Size> TwoViewController::sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                                         const ui::IndexPath&) {
    const ui::Rect frame = cv.frame();
    // Makes two columns with a 7-point gap. A 375 by 600 grid gives tiles 184 wide and 240 high.
    return ui::Size{(frame.width() - 7) * 0.5, frame.height() / 2.5};
}

void TwoViewController::didSelectItemAt(ui::CollectionView&, const ui::IndexPath& ip) {
    this_ser = ip.row();
    performSegue(kSeriesSegue, this);
}

void TwoViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    if (segue.identifier() != kSeriesSegue) return;
    auto page = std::dynamic_pointer_cast<SeriesPageInput>(segue.destination());
    const auto row = static_cast<std::size_t>(this_ser);
    // The page gets the whole result list and the chosen row. A destination of another type, or a
    // row no longer inside rslt, leaves the page unset.
    if (page && row < rslt.size()) page->showSeries(rslt, row);
}

}  // namespace zv::app
