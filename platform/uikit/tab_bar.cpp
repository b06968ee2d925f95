/*
 * Implements a tab bar: per-item title styles with a shared appearance fallback, a bar that lays
 * out one button per item, and a controller that keeps one child view controller per tab. A tap
 * goes from TabBarButton::endTracking to TabBar::userTappedItem, then to the bar's delegate,
 * normally the TabBarController. That controller switches tabs inside tabBarShouldSelectItem, and
 * showSelected brackets the view swap with appearance calls. Items, buttons and bar refer to each
 * other only through weak pointers. Only TabBar::items_ and buttons_ and the controller's vcs_ and
 * tabBar_ hold strong references.
 */
#include "platform/uikit/tab_bar.h"

#include <algorithm>

#include "platform/uikit/application.h"
#include "platform/uikit/window.h"

namespace zv::ui {

// --- appearance proxy ---

std::optional<TextAttributes> TabBarItemAppearance::titleTextAttributes(ControlState state) const {
    auto it = attrs_.find(state);
    if (it == attrs_.end()) return std::nullopt;
    return it->second;
}

// A function-local static made on first call and shared by every item, so a proxy attribute
// applies to every item that lacks its own.
TabBarItemAppearance& TabBarItem::appearance() {
    static TabBarItemAppearance proxy;
    return proxy;
}

// --- TabBarItem ---

TabBarItem::TabBarItem(std::string title, Image image, Image selectedImage)
    : title_(std::move(title)), image_(std::move(image)), selectedImage_(std::move(selectedImage)) {}

void TabBarItem::setTitle(std::string t) {
    title_ = std::move(t);
    changed();
}

void TabBarItem::setImage(Image i) {
    image_ = std::move(i);
    changed();
}

void TabBarItem::setSelectedImage(Image i) {
    selectedImage_ = std::move(i);
    changed();
}

// An item that is in no bar, or whose bar is gone, changes without any relayout.
void TabBarItem::changed() {
    if (auto bar = bar_.lock()) bar->setNeedsLayout();
}

std::optional<TextAttributes> TabBarItem::titleTextAttributes(ControlState state) const {
    auto it = attrs_.find(state);
    if (it == attrs_.end()) return std::nullopt;
    return it->second;
}

// Example: for the selected state, with only the normal state set to font F and colour red, the
// two selected lookups find nothing. The normal passes copy F but not red, so the button draws its
// title in the bar's selected tint.
TextAttributes TabBarItem::effectiveTitleTextAttributes(ControlState state) const {
    // The item's own attributes, then the proxy's, for the state. The font
    // of the normal state holds for every state; a colour holds only for
    // its own state (other states keep the bar's tint).
    TextAttributes out;
    auto fill = [&](const std::optional<TextAttributes>& a, bool colour) {
        if (!a) return;
        if (!out.font && a->font) out.font = a->font;
        if (colour && !out.foregroundColor && a->foregroundColor) out.foregroundColor = a->foregroundColor;
    };
    fill(titleTextAttributes(state), true);
    fill(appearance().titleTextAttributes(state), true);
    if (state != ControlStates::normal) {
        fill(titleTextAttributes(ControlStates::normal), false);
        fill(appearance().titleTextAttributes(ControlStates::normal), false);
    }
    return out;
}

// --- TabBarButton ---

std::string TabBarButton::displayText() const {
    auto item = item_.lock();
    return item ? item->title() : std::string{};
}

// The base tracking runs first; a release outside the button or on a disabled item selects
// nothing.
void TabBarButton::endTracking(Point p, bool inside) {
    Control::endTracking(p, inside);
    if (!inside) return;
    auto item = item_.lock();
    auto bar = bar_.lock();
    if (item && bar && item->isEnabled()) bar->userTappedItem(item);
}

// --- TabBar ---

TabBar::TabBar() : View(Rect{0, 0, Screen::kSize.width, kBarHeight + Screen::kSafeArea.bottom}) {
    setBackgroundColor(barTint_);
}

// Old items lose their bar and view links, so a later change to a removed item no longer relayouts
// this bar. shared_from_this needs the bar to be owned by a shared_ptr.
void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool) {
    for (auto& old : items_) {
        old->bar_.reset();
        old->view_.reset();
    }
    items_ = std::move(items);
    auto me = std::static_pointer_cast<TabBar>(shared_from_this());
    for (auto& item : items_) item->bar_ = me;
    // A selection whose item is not in the new list is dropped, so no button shows it as selected.
    if (auto sel = selected_.lock(); sel && std::find(items_.begin(), items_.end(), sel) == items_.end())
        selected_.reset();
    rebuildButtons();
}

// The buttons are rebuilt from scratch and laid out at once, so they have frames before this call
// returns.
void TabBar::rebuildButtons() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    auto me = std::static_pointer_cast<TabBar>(shared_from_this());
    for (auto& item : items_) {
        auto b = std::make_shared<TabBarButton>();
        b->item_ = item;
        b->bar_ = me;
        item->view_ = b;
        buttons_.push_back(b);
        addSubview(b);
    }
    setNeedsLayout();
    layoutSubviews();
}

void TabBar::setSelectedItem(const std::shared_ptr<TabBarItem>& item) {
    selected_ = item;
    auto sel = selected_.lock();
    // A null item leaves every button unselected.
    for (auto& b : buttons_) b->setSelected(b->item() == sel && sel != nullptr);
}

bool TabBarButton::pointInside(Point p) const {
    Rect b = bounds();
    double below = 0;
    // Example: if the bar is 83 tall and the button's frame ends at 49, below is 34, so touches
    // down to y 83 count as inside. The clamp keeps a button that reaches past the bar from
    // shrinking.
    if (View* bar = superviewRaw()) below = std::max(0.0, bar->bounds().height() - frame().maxY());
    return p.x >= b.x() && p.x < b.maxX() && p.y >= b.y() && p.y < b.maxY() + below;
}

std::shared_ptr<View> TabBar::hitTest(Point p) {
    auto hit = View::hitTest(p);
    // Only touches that land on the bar itself, below the button row, are redirected; anything
    // else keeps the normal result.
    if (!hit || hit.get() != this || p.y < bounds().y() + kBarHeight) return hit;
    for (auto& b : buttons_)
        if (!b->isHidden() && p.x >= b->frame().x() && p.x < b->frame().maxX()) return b;
    return hit;
}

void TabBar::layoutSubviews() {
    std::size_t n = buttons_.size();
    if (n == 0) return;
    bool rtl = effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft;
    // Example: a width of 390 with 3 buttons gives w 130. In right-to-left layout button 0 takes
    // slot 2 at x 260, so the item order is mirrored.
    double w = bounds().width() / n;
    auto sel = selected_.lock();
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t slot = rtl ? n - 1 - i : i;
        buttons_[i]->setFrame({bounds().x() + slot * w, bounds().y(), w, kBarHeight});
        buttons_[i]->setSelected(sel && buttons_[i]->item() == sel);
    }
}

void TabBar::userTappedItem(const std::shared_ptr<TabBarItem>& item) {
    // The extra reference keeps the bar alive while delegate callbacks run, in case one of them
    // releases it.
    auto keep = weak_from_this().lock();
    auto d = delegate();
    // For the controller this call can already switch the tab, so setSelectedItem below only
    // confirms it.
    if (d && !d->tabBarShouldSelectItem(*this, *item)) return;
    setSelectedItem(item);
    if (d) {
        d->tabBarDidSelectItem(*this, *item);
        d->tabBarDidFinishSelection(*this, *item);
    }
}

// --- TabBarController ---

TabBarController::TabBarController() { tabBar_ = std::make_shared<TabBar>(); }

// The delegate is set here and not in the constructor, because shared_from_this cannot be used
// there. A delegate set by someone else is kept.
const std::shared_ptr<TabBar>& TabBarController::tabBar() {
    if (!tabBar_->delegate())
        tabBar_->setDelegate(std::static_pointer_cast<TabBarController>(shared_from_this()));
    return tabBar_;
}

Rect TabBarController::contentFrame() const {
    auto v = viewIfLoaded();
    // Before the root view loads, screen bounds stand in for the content area.
    if (!v) return Screen::bounds();
    // The bar is translucent and lies over the content, as on the phone:
    // screens are laid out for the whole window and keep their bottom
    // clear of the bar themselves.
    return v->bounds();
}

void TabBarController::loadView() {
    ViewController::loadView();
    auto v = viewIfLoaded();
    Rect b = v->bounds();
    double h = TabBar::kBarHeight + Screen::kSafeArea.bottom;
    // The bar sits at the bottom, as tall as its row plus the bottom safe area. The flexible top
    // margin keeps it pinned there when the root view resizes.
    tabBar_->setFrame({b.x(), b.maxY() - h, b.width(), h});
    tabBar_->setAutoresizingMask(Autoresizing::flexibleTopMargin | Autoresizing::flexibleWidth);
    v->addSubview(tabBar_);
    tabBar();
    syncItems();
}

void TabBarController::willForwardAppearance(bool appearing) {
    if (!appearing) return;
    // The selected tab's view is loaded and shown only now, so tabs
    // dropped before the first appearance never load.
    auto sel = selectedViewController();
    if (!sel) return;
    auto root = viewIfLoaded();
    auto& v = sel->view();
    // Already shown, for example after showSelected inserted it while on screen, so nothing is
    // inserted twice.
    if (v->superviewRaw() == root.get()) return;
    v->setFrame(contentFrame());
    v->setAutoresizingMask(Autoresizing::flexibleSize);
    // Inserting below the bar keeps the bar drawn on top of the content.
    root->insertSubviewBelow(v, tabBar_.get());
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    if (selectedIndex_ < 0 || selectedIndex_ >= static_cast<int>(vcs_.size())) return nullptr;
    return vcs_[selectedIndex_];
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    auto sel = selectedViewController();
    if (!sel) return {};
    return {sel};
}

void TabBarController::syncItems() {
    std::vector<std::shared_ptr<TabBarItem>> items;
    // One item per child in child order, so a bar index matches a vcs_ index.
    for (auto& vc : vcs_) items.push_back(vc->tabBarItem());
    tabBar();
    tabBar_->setItems(std::move(items));
    if (auto sel = selectedViewController()) tabBar_->setSelectedItem(sel->tabBarItem());
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool) {
    auto oldSelected = selectedViewController();
    int oldIndex = selectedIndex_;
    auto me = std::static_pointer_cast<TabBarController>(shared_from_this());
    // Children no longer listed are detached before the new ones are attached; controllers present
    // in both lists keep their parent link.
    for (auto& old : vcs_) {
        if (std::find(vcs.begin(), vcs.end(), old) != vcs.end()) continue;
        old->willMove(nullptr);
        old->removeFromParent();
    }
    for (auto& vc : vcs) {
        if (std::find(vcs_.begin(), vcs_.end(), vc) != vcs_.end()) continue;
        addChild(vc);
        vc->didMove(this);
    }
    vcs_ = std::move(vcs);
    int index = -1;
    // Example: old list A,B,C with C selected (index 2) and new list A,B. C is gone and index 2 is
    // out of range, so index 0 (A) is chosen. An empty list gives -1.
    auto it = std::find(vcs_.begin(), vcs_.end(), oldSelected);
    if (oldSelected && it != vcs_.end())
        index = static_cast<int>(it - vcs_.begin());
    else if (oldIndex >= 0 && oldIndex < static_cast<int>(vcs_.size()))
        index = oldIndex;
    else if (!vcs_.empty())
        index = 0;
    selectedIndex_ = index;
    syncItems();
    auto newSelected = selectedViewController();
    // The appearance swap runs only when the selected controller itself changes, not just its
    // index.
    if (newSelected != oldSelected) showSelected(oldSelected, newSelected);
}

void TabBarController::setSelectedIndex(int index) { select(index, false); }

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& vc) {
    auto it = std::find(vcs_.begin(), vcs_.end(), vc);
    if (it != vcs_.end()) select(static_cast<int>(it - vcs_.begin()), false);
}

void TabBarController::select(int index, bool) {
    // An out-of-range index is ignored silently. The bar is updated even when the same tab is
    // chosen again.
    if (index < 0 || index >= static_cast<int>(vcs_.size())) return;
    auto oldVc = selectedViewController();
    selectedIndex_ = index;
    auto newVc = vcs_[index];
    tabBar_->setSelectedItem(newVc->tabBarItem());
    if (oldVc != newVc) showSelected(oldVc, newVc);
}

void TabBarController::showSelected(const std::shared_ptr<ViewController>& oldVc,
                                    const std::shared_ptr<ViewController>& newVc) {
    // Keeps this controller alive across the appearance callbacks.
    auto keep = weak_from_this().lock();
    bool onScreen = isViewLoaded() && appearanceState() == AppearanceState::appeared;
    // The original order for a tab switch: new will, old will, old did, new did.
    if (onScreen && newVc) newVc->beginAppearanceTransition(true, false);
    if (onScreen && oldVc) oldVc->beginAppearanceTransition(false, false);
    if (isViewLoaded()) {
        auto root = viewIfLoaded();
        // The old view is removed only if it is still a direct child of the root.
        if (oldVc && oldVc->viewIfLoaded() && oldVc->viewIfLoaded()->superviewRaw() == root.get())
            oldVc->viewIfLoaded()->removeFromSuperview();
        // Off screen the new tab waits for the next appearance.
        if (newVc && onScreen) {
            auto& v = newVc->view();
            v->setFrame(contentFrame());
            v->setAutoresizingMask(Autoresizing::flexibleSize);
            root->insertSubviewBelow(v, tabBar_.get());
        }
    }
    if (onScreen && oldVc) oldVc->endAppearanceTransition();
    if (onScreen && newVc) newVc->endAppearanceTransition();
}

bool TabBarController::tabBarShouldSelectItem(TabBar&, TabBarItem& item) {
    // The child is found by its item's address; an item that belongs to no child drops the tap.
    auto it = std::find_if(vcs_.begin(), vcs_.end(), [&](auto& vc) { return vc->tabBarItem().get() == &item; });
    if (it == vcs_.end()) return false;
    auto vc = *it;
    if (auto d = delegate())
        if (!d->tabBarControllerShouldSelect(*this, *vc)) return false;
    int index = static_cast<int>(it - vcs_.begin());
    if (index == selectedIndex_) {
        // The selected tab again: a navigation stack there goes back to its root.
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) nav->popToRootViewController(true);
        return true;
    }
    // The switch happens here, before the bar updates its own selection.
    select(index, true);
    return true;
}

void TabBarController::tabBarDidSelectItem(TabBar&, TabBarItem&) {}

// Forwards to the controller's delegate only after tabBarDidSelectItem has run, which subclasses
// may override.
void TabBarController::tabBarDidFinishSelection(TabBar&, TabBarItem& item) {
    auto it = std::find_if(vcs_.begin(), vcs_.end(), [&](auto& vc) { return vc->tabBarItem().get() == &item; });
    if (it == vcs_.end()) return;
    auto vc = *it;
    if (auto d = delegate()) d->tabBarControllerDidSelect(*this, *vc);
}

// --- drawing ---

void TabBarButton::draw(DisplayList& list, Size size) const {
    auto it = item();
    if (!it) return;
    auto* bar = dynamic_cast<const TabBar*>(superviewRaw());
    bool selected = isSelected();
    // Selected buttons use the bar's selected tint, else the button's tint. Unselected buttons use
    // the bar's unselected tint, or system gray when the button is not in a TabBar.
    Color tint = selected ? (bar && bar->selectedItemTintColor() ? *bar->selectedItemTintColor() : tintColor())
                          : (bar ? bar->unselectedItemTintColor() : Color::systemGray());
    // Disabled items are drawn at 40 percent of the tint's alpha.
    if (!it->isEnabled()) tint = tint.withAlpha(tint.a * 0.4);
    TextAttributes attrs = it->effectiveTitleTextAttributes(selected ? ControlStates::selected : ControlStates::normal);
    const Image& image = selected && it->selectedImage() ? it->selectedImage() : it->image();
    bool titled = !it->title().empty();
    const double icon = 26;
    // With a title the icon sits 4.5 from the top; without one it is centred. For a height of 49
    // that is (49 - 26) / 2 = 11.5.
    Rect iconRect{size.width / 2 - icon / 2, titled ? 4.5 : (size.height - icon) / 2, icon, icon};
    if (image) list.image(image, iconRect, ContentMode::scaleAspectFit, tint);
    bool rtl = effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft;
    if (titled) {
        TextRun t;
        t.text = it->title();
        t.font = attrs.font.value_or(Font::system(10, FontWeight::medium));
        t.color = attrs.foregroundColor.value_or(tint);
        t.alignment = TextAlignment::center;
        t.rtlBase = rtl;
        list.text(std::move(t), {2, 32, size.width - 4, 14});
    }
    if (!it->badgeValue().empty()) {
        Font f = Font::system(13);
        double tw = measureText(it->badgeValue(), f, 0, 1).width;
        // The badge is at least 18 wide. Example: text 20 wide gives 30, with 5 of padding on each
        // side.
        double bw = std::max(18.0, tw + 10);
        Rect badge{size.width / 2 + 4, 1, bw, 18};
        list.fillRoundedRect(badge, 9, Color::systemRed());
        TextRun t;
        t.text = it->badgeValue();
        t.font = f;
        t.color = Color::white();
        t.alignment = TextAlignment::center;
        list.text(std::move(t), badge);
    }
}

// A hairline at the top edge in 30 percent black separates the bar from the content.
void TabBar::draw(DisplayList& list, Size size) const { list.hline(0, size.width, 0, Color::black().withAlpha(0.3)); }

}  // namespace zv::ui
