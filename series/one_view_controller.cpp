#include "series/one_view_controller.h"


#include "appstate/state.h"
#include "platform/cast/cast.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/sdks/store_review.h"
#include "ui/live_cells.h"
#include "ui/helpers.h"

namespace zv::app {

OneItemCell::OneItemCell() { declareOutlets(); }
OneItemCell::OneItemCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) { declareOutlets(); }
void OneItemCell::declareOutlets() {
    outlet("portrait", portrait_);
    outlet("name", name_);
}

OneViewController::OneViewController() {
    outlet("firstCV", firstCV_);
    outlet("secondCV", secondCV_);
    outlet("cast_button", cast_button_);
}

OneViewController::~OneViewController() {
    // The centre calls through a weak reference; this only drops the entry.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void OneViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();

    std::weak_ptr<OneViewController> weak = self<OneViewController>();
    NotificationCenter::defaultCenter().addObserver(
        this, cast::kCastStateDidChangeNotification,
        [weak](const Notification&) {
            if (auto me = weak.lock()) me->castDeviceDidChange();
        },
        cast::CastContext::sharedInstance());

    askForRatingOnce();

    if (auto grid = secondCV()) grid->registerNib(ui::Nib::named("OneItemCell"), kGridCellId);

    // The splash always leaves the all-series category at row 0.
    auto& categories = all_categories();
    if (!categories.empty() && categories[0].serieses) showing_ser = *categories[0].serieses;
}

void OneViewController::askForRatingOnce() {
    auto& defaults = UserDefaults::standard();
    bool rated = defaults.boolForKey(kRatedKey).value_or(false);
    if (rated || run_count() < 2 || !server_ctrl().store_rev) return;

    auto alert = ui::AlertController::make("هل اعجبك التطبيق ؟", "", ui::AlertController::Style::alert);
    alert->addAction(ui::AlertAction::make("لا", ui::AlertAction::Style::standard));
    alert->addAction(ui::AlertAction::make("نعم 💛", ui::AlertAction::Style::cancel,
                                           [](ui::AlertAction&) { sdks::StoreReview::requestReview(); }));
    present(alert, true);
    // Asked once per installation, whatever the answer.
    defaults.set(kRatedKey, true);
}

void OneViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    lockPortrait();
}

void OneViewController::castDeviceDidChange() {
    auto* context = cast::CastContext::sharedInstance();
    auto button = cast_button();
    if (!context || !button) return;
    button->setHidden(context->castState() == cast::CastStateNoDevicesAvailable);
}

int OneViewController::numberOfItemsInSection(ui::CollectionView& cv, int) {
    if (isStrip(cv)) return static_cast<int>(all_categories().size());
    return static_cast<int>(showing_ser.size());
}

std::shared_ptr<ui::CollectionViewCell> OneViewController::cellForItemAt(ui::CollectionView& cv,
                                                                         const ui::IndexPath& ip) {
    const auto row = static_cast<std::size_t>(ip.row());
    if (isStrip(cv)) {
        auto cell = cv.dequeueReusableCell(kStripCellId, ip);
        if (row < all_categories().size())
            showCategory(cell, all_categories()[row].title,
                         ip.row() == this_cat ? StripLook{ui::Color::white(), ui::Color::black()}
                                              : StripLook{ui::Color::darkGray(), ui::Color::systemGray()});
        return cell;
    }
    auto cell = cv.dequeueReusableCell(kGridCellId, ip);
    if (auto tile = std::dynamic_pointer_cast<OneItemCell>(cell); tile && row < showing_ser.size()) {
        const lt_ser& series = showing_ser[row];
        if (auto name = tile->name()) name->setText(std::string(series.title));
        loadImage(tile->portrait(), std::string(series.portrait));
    }
    return cell;
}

std::optional<ui::Size> OneViewController::sizeForItemAt(ui::CollectionView& cv, ui::CollectionViewLayout&,
                                                         const ui::IndexPath&) {
    const ui::Rect frame = cv.frame();
    if (isStrip(cv)) return ui::Size{frame.width() / 3.5, frame.height()};
    return ui::Size{(frame.width() - 7) * 0.5, frame.height() / 2.5};
}

void OneViewController::didSelectItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) {
    std::make_shared<ui::ImpactFeedbackGenerator>(ui::ImpactFeedbackGenerator::Style::light)->impactOccurred();

    if (isStrip(cv)) {
        this_cat = ip.row();
        auto& categories = all_categories();
        const auto row = static_cast<std::size_t>(this_cat);
        if (row < categories.size()) showing_ser = categories[row].serieses.value_or(series_list{});
        std::weak_ptr<OneViewController> weak = self<OneViewController>();
        ui::View::transition(view(), 0.3, ui::AnimationOption::transitionCrossDissolve, [weak] {
            auto me = weak.lock();
            if (!me) return;
            if (auto strip = me->firstCV()) strip->reloadData();
            if (auto grid = me->secondCV()) grid->reloadData();
        });
        return;
    }

    this_ser = ip.row();
    performSegue(kSeriesSegue, this);
}

void OneViewController::prepare(ui::StoryboardSegue& segue, ui::Object*) {
    auto page = std::dynamic_pointer_cast<SeriesPageInput>(segue.destination());
    const auto row = static_cast<std::size_t>(this_ser);
    if (page && row < showing_ser.size()) page->showSeries(showing_ser, row);
}

}  // namespace zv::app
