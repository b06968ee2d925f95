#pragma once
// The tab bar controller, its tab bar view and the bar items.
//
// A tap on a tab goes: the controller's delegate shouldSelect (false: the
// tap is dropped) -> the selection changes (new willAppear, old
// willDisappear, views swapped, old didDisappear, new didAppear) ->
// `tabBarDidSelectItem` on the controller (subclasses override it, as with
// the original tabBar:didSelectItem:) -> the delegate's didSelect. Tapping the
// selected tab selects it again (no appearance calls; a navigation
// controller there pops to its root).
//
// Threads: main thread only, like the rest of the view layer.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/controller.h"

namespace zv::ui {

class TabBar;
class TabBarController;

// Title text attributes of a bar item for one control state.
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

class TabBarItem;

// The appearance proxy of all tab bar items: per-state attributes that
// hold for every item without its own.
class TabBarItemAppearance {
public:
    void setTitleTextAttributes(TextAttributes attrs, ControlState state) { attrs_[state] = std::move(attrs); }
    std::optional<TextAttributes> titleTextAttributes(ControlState state) const;
    void reset() { attrs_.clear(); }

private:
    std::map<ControlState, TextAttributes> attrs_;
};

class TabBarItem : public Object {
public:
    ZV_CLASS(TabBarItem)
    TabBarItem() = default;
    TabBarItem(std::string title, Image image, Image selectedImage = {});

    static TabBarItemAppearance& appearance();

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const Image& image() const { return image_; }
    void setImage(Image i);
    const Image& selectedImage() const { return selectedImage_; }
    void setSelectedImage(Image i);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    const std::string& badgeValue() const { return badge_; }
    void setBadgeValue(std::string b) { badge_ = std::move(b); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

    void setTitleTextAttributes(TextAttributes attrs, ControlState state) { attrs_[state] = std::move(attrs); }
    // The item's own attributes for the state, or nullopt.
    std::optional<TextAttributes> titleTextAttributes(ControlState state) const;
    // What the renderer uses: own attributes, then the appearance proxy's,
    // each field falling back separately.
    TextAttributes effectiveTitleTextAttributes(ControlState state) const;

    // The view showing the item in a tab bar (nullptr when not shown); the
    // screens animate it.
    std::shared_ptr<View> view() const { return view_.lock(); }

private:
    friend class TabBar;
    void changed();
    std::string title_;
    Image image_;
    Image selectedImage_;
    int tag_ = 0;
    std::string badge_;
    bool enabled_ = true;
    std::map<ControlState, TextAttributes> attrs_;
    std::weak_ptr<View> view_;
    std::weak_ptr<TabBar> bar_;
};

// The button of one item inside the bar.
class TabBarButton : public Control {
public:
    ZV_CLASS(TabBarButton)
    void draw(DisplayList& list, Size size) const override;
    std::shared_ptr<TabBarItem> item() const { return item_.lock(); }
    std::string displayText() const override;
    void endTracking(Point p, bool inside) override;
    // The home-indicator strip under the button's row belongs to it too.
    bool pointInside(Point p) const override;

private:
    friend class TabBar;
    std::weak_ptr<TabBarItem> item_;
    std::weak_ptr<TabBar> bar_;
};

class TabBarDelegate {
public:
    virtual ~TabBarDelegate() = default;
    virtual bool tabBarShouldSelectItem(TabBar&, TabBarItem&) { return true; }
    virtual void tabBarDidSelectItem(TabBar&, TabBarItem&) {}
    // After tabBarDidSelectItem (the tab bar controller tells its delegate).
    virtual void tabBarDidFinishSelection(TabBar&, TabBarItem&) {}
};

class TabBar : public View {
public:
    ZV_CLASS(TabBar)
    void draw(DisplayList& list, Size size) const override;
    static constexpr double kBarHeight = 49;
    TabBar();
    // A touch in the strip under the buttons' row goes to the button above it.
    std::shared_ptr<View> hitTest(Point p) override;

    const std::vector<std::shared_ptr<TabBarItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool animated = false);
    std::shared_ptr<TabBarItem> selectedItem() const { return selected_.lock(); }
    void setSelectedItem(const std::shared_ptr<TabBarItem>& item);
    std::shared_ptr<TabBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TabBarDelegate>& d) { delegate_ = d; }

    std::optional<Color> selectedItemTintColor() const { return selectedTint_; }
    void setSelectedItemTintColor(std::optional<Color> c) { selectedTint_ = c; }
    const Color& unselectedItemTintColor() const { return unselectedTint_; }
    void setUnselectedItemTintColor(const Color& c) { unselectedTint_ = c; }
    const Color& barTintColor() const { return barTint_; }
    void setBarTintColor(const Color& c) {
        barTint_ = c;
        setBackgroundColor(c);
    }

    // The buttons in item order.
    const std::vector<std::shared_ptr<TabBarButton>>& buttons() const { return buttons_; }
    void layoutSubviews() override;

    // --- the input path (a button was tapped) ---
    void userTappedItem(const std::shared_ptr<TabBarItem>& item);

private:
    friend class TabBarItem;
    void rebuildButtons();
    std::vector<std::shared_ptr<TabBarItem>> items_;
    std::vector<std::shared_ptr<TabBarButton>> buttons_;
    std::weak_ptr<TabBarItem> selected_;
    std::weak_ptr<TabBarDelegate> delegate_;
    std::optional<Color> selectedTint_;
    Color unselectedTint_ = Color::systemGray();
    Color barTint_ = Color::white(0.97);
};

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool tabBarControllerShouldSelect(TabBarController&, ViewController&) { return true; }
    virtual void tabBarControllerDidSelect(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController, public TabBarDelegate {
public:
    ZV_CLASS(TabBarController)
    TabBarController();

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return vcs_; }
    // Keeps the selected controller when it stays in the list; otherwise
    // the same index when it still exists, else 0.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated = false);
    int selectedIndex() const { return selectedIndex_; }
    // In code: no delegate calls.
    void setSelectedIndex(int index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& vc);

    const std::shared_ptr<TabBar>& tabBar();
    std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TabBarControllerDelegate>& d) { delegate_ = d; }

    // TabBarDelegate: the bar asks the controller; subclasses may override
    // tabBarDidSelectItem (the base does nothing; the delegate's didSelect
    // is sent after it either way).
    bool tabBarShouldSelectItem(TabBar& bar, TabBarItem& item) override;
    void tabBarDidSelectItem(TabBar& bar, TabBarItem& item) override;
    void tabBarDidFinishSelection(TabBar& bar, TabBarItem& item) override;

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

    // The area above the bar where the selected controller's view goes.
    Rect contentFrame() const;

protected:
    bool managesChildAppearance() const override { return true; }
    void willForwardAppearance(bool appearing) override;

private:
    void select(int index, bool byUser);
    // Swaps the shown child; appearance calls when this controller is on screen.
    void showSelected(const std::shared_ptr<ViewController>& oldVc, const std::shared_ptr<ViewController>& newVc);
    void syncItems();
    std::vector<std::shared_ptr<ViewController>> vcs_;
    int selectedIndex_ = -1;
    std::shared_ptr<TabBar> tabBar_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace zv::ui
