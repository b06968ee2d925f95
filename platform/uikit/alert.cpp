/*
 * Builds alerts and action sheets as ordinary view trees. loadView stacks a title, a message, text
 * fields and one button per action down a panel using a running y offset, then centres the panel
 * (alert) or places it near the bottom (action sheet). Button taps, and taps outside an action
 * sheet, reach userChoseAction through weak pointers. userChoseAction dismisses the controller and
 * runs the action's handler in the dismissal's completion. Each action keeps a weak link to its
 * button, so setEnabled can update a loaded alert.
 */
#include "platform/uikit/alert.h"

#include <algorithm>

#include "platform/uikit/application.h"
#include "platform/uikit/gesture.h"

namespace zv::ui {

namespace {
// Panel width for the alert style; fields and labels get this less two paddings, 238 points.
// Action sheets use the screen width less 16 instead.
constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 30;
constexpr double kPadding = 16;

// The rounded panel: hairlines between and above the action buttons.
// Keeps the class name of a plain view for dumps.
class AlertBox : public View {
public:
    using View::View;
    // Filled after the buttons are built, in the order of actions_, not display order; entries may
    // expire.
    std::vector<std::weak_ptr<Button>> buttons;

    // Draws a hairline along the top of each button, plus a vertical one on a button's left edge
    // when it is not at x 0. With 270-wide side-by-side buttons, only the right one, at x 135,
    // gets the divider.
    void drawOverlay(DisplayList& list, Size) const override {
        Color line = Color::hex(0x3C3C43, 0.29);
        for (auto& weak : buttons) {
            auto button = weak.lock();
            // Skips buttons that are gone, moved to another view or hidden.
            if (!button || button->superviewRaw() != this || button->isHidden()) continue;
            Rect f = button->frame();
            list.hline(f.minX(), f.maxX(), f.minY(), line);
            if (f.minX() > 0.5) list.vline(f.minX(), f.minY(), f.maxY(), line);
        }
    }
};
}  // namespace

AlertAction::AlertAction(std::string title, Style style, Handler handler)
    : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

// The flag is kept even before loading, because loadView copies it into the new button; after
// loading, the live button is updated too.
void AlertAction::setEnabled(bool e) {
    enabled_ = e;
    if (auto b = button_.lock()) b->setEnabled(e);
}

AlertController::AlertController(std::string title, std::string message, Style style)
    : message_(std::move(message)), style_(style) {
    // Stored through the base controller, where loadView reads it back with title().
    setTitle(std::move(title));
    setModalPresentationStyle(ModalPresentationStyle::overFullScreen);
}

// The label exists only if the message was non-empty when the view loaded, so a message set later
// on an alert loaded without one is stored but not shown.
void AlertController::setMessage(std::string m) {
    message_ = std::move(m);
    if (messageLabel_) messageLabel_->setText(message_);
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    // Null is ignored; adding the same action twice lists it twice.
    if (action) actions_.push_back(action);
}

// Action sheets drop the request. Fields are only laid out by loadView, so fields added after
// loading are not shown. The configure callback runs before the field is stored.
void AlertController::addTextField(std::function<void(TextField&)> configure) {
    if (style_ != Style::alert) return;
    auto field = std::make_shared<TextField>(Rect{0, 0, kAlertWidth - 2 * kPadding, kFieldHeight});
    field->setFont(Font::system(13));
    field->setBorderStyle(TextBorderStyle::line);
    if (configure) configure(*field);
    fields_.push_back(field);
}

std::vector<std::shared_ptr<AlertAction>> AlertController::orderedActions() const {
    std::vector<std::shared_ptr<AlertAction>> plain, cancel;
    // Stable split: each group keeps the order the actions were added in.
    for (auto& a : actions_) (a->style() == AlertAction::Style::cancel ? cancel : plain).push_back(a);
    // Two actions side by side put the cancel one first; otherwise it is last.
    if (style_ == Style::alert && actions_.size() == 2 && cancel.size() == 1) {
        cancel.insert(cancel.end(), plain.begin(), plain.end());
        return cancel;
    }
    plain.insert(plain.end(), cancel.begin(), cancel.end());
    return plain;
}

void AlertController::loadView() {
    Rect screen = Screen::bounds();
    auto root = std::make_shared<View>(screen);
    root->setAutoresizingMask(Autoresizing::flexibleSize);
    root->setBackgroundColor(Color::black().withAlpha(0.2));
    setView(root);

    double width = style_ == Style::alert ? kAlertWidth : screen.width() - 16;
    auto box = std::make_shared<AlertBox>(Rect{0, 0, width, 0});
    box_ = box;
    box_->setBackgroundColor(Color::white(0.97));
    box_->setCornerRadius(13);
    box_->setClipsToBounds(true);
    root->addSubview(box_);

    // Running top of the next element. It ends as the panel's full height.
    double y = kPadding;
    if (!title().empty()) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setText(title());
        titleLabel_->setFont(Font::system(17, FontWeight::semibold));
        titleLabel_->setTextAlignment(TextAlignment::center);
        titleLabel_->setNumberOfLines(0);
        Size s = titleLabel_->sizeThatFits({width - 2 * kPadding, 0});
        titleLabel_->setFrame({kPadding, y, width - 2 * kPadding, s.height});
        box_->addSubview(titleLabel_);
        // The extra 4 points separate the title from the message.
        y += s.height + 4;
    }
    if (!message_.empty()) {
        messageLabel_ = std::make_shared<Label>();
        messageLabel_->setText(message_);
        messageLabel_->setFont(Font::system(13));
        messageLabel_->setTextAlignment(TextAlignment::center);
        messageLabel_->setNumberOfLines(0);
        Size s = messageLabel_->sizeThatFits({width - 2 * kPadding, 0});
        messageLabel_->setFrame({kPadding, y, width - 2 * kPadding, s.height});
        box_->addSubview(messageLabel_);
        y += s.height;
    }
    // Padding below the text block, before any fields or buttons.
    y += kPadding;
    for (auto& f : fields_) {
        f->setFrame({kPadding, y, width - 2 * kPadding, kFieldHeight});
        f->setAlertStyle(true);
        box_->addSubview(f);
        y += kFieldHeight + 8;
    }

    auto ordered = orderedActions();
    // Exactly two actions in an alert share one row. With width 270, the buttons sit at x 0 and
    // 135, each 135 wide. Otherwise button i sits at y + i·44.
    bool sideBySide = style_ == Style::alert && ordered.size() == 2;
    // Weak, so the button closures do not keep the controller alive.
    std::weak_ptr<Object> weakMe = weak_from_this();
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        auto& action = ordered[i];
        auto button = std::make_shared<Button>(ButtonType::system);
        button->setTitle(action->title(), ControlStates::normal);
        if (action->style() == AlertAction::Style::destructive)
            button->setTitleColor(Color::systemRed(), ControlStates::normal);
        if (action->style() == AlertAction::Style::cancel)
            button->titleLabel()->setFont(Font::system(17, FontWeight::semibold));
        else
            button->titleLabel()->setFont(Font::system(17));
        button->setEnabled(action->isEnabled());
        if (sideBySide)
            button->setFrame({i * width / 2, y, width / 2, kButtonHeight});
        else
            button->setFrame({0, y + i * kButtonHeight, width, kButtonHeight});
        std::weak_ptr<AlertAction> weakAction = action;
        button->addAction(
            [weakMe, weakAction](Object*) {
                auto me = std::static_pointer_cast<AlertController>(weakMe.lock());
                auto a = weakAction.lock();
                // Nothing happens if the controller or action has already been released.
                if (me && a) me->userChoseAction(a);
            },
            ControlEvent::touchUpInside);
        // Friend access. This lets AlertAction::setEnabled and button() reach the live button.
        action->button_ = button;
        box_->addSubview(button);
    }
    y += sideBySide ? kButtonHeight : ordered.size() * kButtonHeight;
    // Uses the AlertBox-typed local, because box_ is a plain View pointer.
    for (auto& action : actions_) box->buttons.push_back(action->button_);

    Rect boxFrame;
    // Action sheets are width screen − 16 at x 8, leaving 8 points on each side. Their bottom is 8
    // above the safe area: on an 844-high screen with a 34 inset and y 200, the top is 602.
    if (style_ == Style::alert)
        boxFrame = {(screen.width() - width) / 2, (screen.height() - y) / 2, width, y};
    else
        boxFrame = {8, screen.height() - Screen::kSafeArea.bottom - y - 8, width, y};
    box_->setFrame(boxFrame);
    // Fixed size with flexible margins, so the panel keeps its size while the full-screen root
    // resizes.
    box_->setAutoresizingMask(Autoresizing::flexibleLeftMargin | Autoresizing::flexibleRightMargin |
                              Autoresizing::flexibleTopMargin | Autoresizing::flexibleBottomMargin);

    if (style_ == Style::actionSheet) {
        // A tap outside an action sheet chooses its cancel action.
        auto tap = std::make_shared<TapGestureRecognizer>();
        std::weak_ptr<TapGestureRecognizer> weakTap = tap;
        tap->addAction([weakMe, weakTap](Object*) {
            auto me = std::static_pointer_cast<AlertController>(weakMe.lock());
            auto t = weakTap.lock();
            if (!me || !t || !me->box_) return;
            // Taps inside the panel are left to the buttons.
            if (me->box_->pointInside(t->locationIn(me->box_.get()))) return;
            // Picks the first cancel action in add order. With no cancel action, the tap does
            // nothing. A disabled cancel action is refused by userChoseAction.
            for (auto& a : me->actions_)
                if (a->style() == AlertAction::Style::cancel) {
                    me->userChoseAction(a);
                    return;
                }
        });
        root->addGestureRecognizer(tap);
    }
}

void AlertController::viewDidAppear(bool) {
    // Focuses the first field once the alert is on screen.
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

void AlertController::userChoseAction(const std::shared_ptr<AlertAction>& action) {
    // choosing_ drops a second tap that arrives while the dismissal animation runs. Actions not
    // added to this controller are refused by the next check.
    if (!action || !action->isEnabled() || choosing_) return;
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    choosing_ = true;
    // The completion holds a strong reference, so the controller lives until the handler has run
    // and choosing_ is cleared.
    auto me = std::static_pointer_cast<AlertController>(shared_from_this());
    // The handler runs once the alert is gone, as on the original platform.
    dismiss(true, [me, action] {
        me->choosing_ = false;
        if (action->handler()) action->handler()(*action);
    });
}

}  // namespace zv::ui
