#pragma once
// View controllers: the lifecycle, containment, modal presentation,
// navigation and segues.
//
// Lifecycle: `view()` loads the view on first use through `loadView` (a
// storyboard scene's view factory, or an empty full-screen view), performs
// the scene's embed segues, then calls `viewDidLoad`. Appearance calls come
// in will/did pairs and are forwarded by containers to the children they
// show. The orders are the original platform's:
//   push/pop:  old willDisappear, new willAppear, old didDisappear, new didAppear
//   present:   presenter willDisappear, presented willAppear, presented
//              didAppear, presenter didDisappear (then the completion)
//   dismiss:   presented willDisappear, presenter willAppear, presenter
//              didAppear, presented didDisappear (then the completion)
//   tab switch: new willAppear, old willDisappear, old didDisappear, new didAppear
// The presenter gets no calls when the presented controller does not cover
// the screen (sheets, over-full-screen, alerts).
//
// Animated transitions change the model at once, record an effect, and
// run the "did" calls and the completion after the transition's duration
// on the main queue's clock. A transition asked for while another one of
// the same window runs waits for it to end.
//
// Threads: main thread only, like the rest of the view layer; debug builds
// assert it where controllers are shown and hidden.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/controls.h"
#include "platform/uikit/view.h"

namespace zv::ui {

class NavigationController;
class TabBarController;
class TabBarItem;
class ViewController;

// UIModalPresentationStyle values.
enum class ModalPresentationStyle {
    automatic = -2,
    none = -1,
    fullScreen = 0,
    pageSheet = 1,
    formSheet = 2,
    currentContext = 3,
    custom = 4,
    overFullScreen = 5,
    overCurrentContext = 6,
    popover = 7
};

// UIInterfaceOrientationMask values.
namespace InterfaceOrientationMask {
inline constexpr unsigned portrait = 1u << 1;
inline constexpr unsigned portraitUpsideDown = 1u << 2;
inline constexpr unsigned landscapeRight = 1u << 3;
inline constexpr unsigned landscapeLeft = 1u << 4;
inline constexpr unsigned landscape = landscapeLeft | landscapeRight;
inline constexpr unsigned all = portrait | portraitUpsideDown | landscape;  // 30
inline constexpr unsigned allButUpsideDown = portrait | landscape;        // 26
}  // namespace InterfaceOrientationMask

enum class AppearanceState { disappeared, appearing, appeared, disappearing };

// --- segues ---

enum class SegueKind {
    show,            // push when the source is in a navigation controller, else modal
    showDetail,      // as show
    presentModally,  // modal presentation with the descriptor's style
    embed,           // a child in a container view, made while the source's view loads
    custom           // the descriptor's `perform`
};

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)), source_(std::move(source)), destination_(std::move(destination)) {}
    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& source() const { return source_; }
    const std::shared_ptr<ViewController>& destination() const { return destination_; }
    template <class T>
    std::shared_ptr<T> destinationAs() const {
        return std::dynamic_pointer_cast<T>(destination_);
    }

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

struct SegueDescriptor {
    using Factory = std::function<std::shared_ptr<ViewController>()>;
    SegueDescriptor(SegueKind kind = SegueKind::show, Factory destination = {},
                    ModalPresentationStyle style = ModalPresentationStyle::automatic, bool animated = true,
                    std::string containerId = {}, std::function<void(StoryboardSegue&)> perform = {})
        : kind(kind),
          destination(std::move(destination)),
          style(style),
          animated(animated),
          containerId(std::move(containerId)),
          perform(std::move(perform)) {}

    SegueKind kind;
    // Makes the destination controller (its view not loaded).
    Factory destination;
    ModalPresentationStyle style;  // presentModally
    bool animated;
    // embed: the accessibility identifier of the container view inside the
    // source's view (empty: the source's root view).
    std::string containerId;
    // custom: performs the segue.
    std::function<void(StoryboardSegue&)> perform;
};

// The segues of one storyboard scene, by identifier. Embed segues may have
// no identifier; they run in the order added.
class SegueTable {
public:
    void add(const std::string& identifier, SegueDescriptor d);
    const SegueDescriptor* find(const std::string& identifier) const;
    std::vector<std::pair<std::string, SegueDescriptor>> embeds() const;
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, SegueDescriptor>> entries_;
};

class ViewController : public Object {
public:
    ZV_CLASS(ViewController)
    ViewController();
    ~ViewController() override;

    // --- the view ---
    // Loads the view when needed.
    const std::shared_ptr<View>& view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded();
    // Sets the view (as loadView does).
    void setView(std::shared_ptr<View> v);
    // Builds the view: the scene's factory when set, else an empty view the
    // size of the screen.
    virtual void loadView();
    using ViewFactory = std::function<std::shared_ptr<View>(ViewController& owner)>;
    void setViewFactory(ViewFactory f) { viewFactory_ = std::move(f); }
    bool hasViewFactory() const { return static_cast<bool>(viewFactory_); }

    // --- lifecycle (override; the base versions do nothing) ---
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    AppearanceState appearanceState() const { return appearance_; }

    // --- identity ---
    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    // Made on first use, titled with `title`.
    const std::shared_ptr<TabBarItem>& tabBarItem();
    void setTabBarItem(std::shared_ptr<TabBarItem> item);
    bool extendedLayoutIncludesOpaqueBars() const { return extendedLayoutIncludesOpaqueBars_; }
    void setExtendedLayoutIncludesOpaqueBars(bool e) { extendedLayoutIncludesOpaqueBars_ = e; }
    virtual unsigned supportedInterfaceOrientations() const { return InterfaceOrientationMask::allButUpsideDown; }
    virtual bool shouldAutorotate() const { return true; }

    // --- containment ---
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    std::shared_ptr<ViewController> parent() const;
    // Calls willMove(this) on the child.
    void addChild(const std::shared_ptr<ViewController>& child);
    // Calls didMove(nullptr).
    void removeFromParent();
    virtual void willMove(ViewController* parent) {}
    virtual void didMove(ViewController* parent) {}
    // Nearest ancestors of those classes (through parents only).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // --- modal presentation ---
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }
    // automatic resolves to pageSheet from system version 13 on, full screen before.
    ModalPresentationStyle effectivePresentationStyle() const;
    // Asked for before the presenter's view is in a window (while it
    // loads), the presentation waits until the presenter has appeared.
    void present(const std::shared_ptr<ViewController>& vc, bool animated, std::function<void()> completion = {});
    // Dismisses what this controller (or its top ancestor) presents, else
    // this controller's own presentation.
    void dismiss(bool animated, std::function<void()> completion = {});
    // What this controller's top ancestor presents.
    std::shared_ptr<ViewController> presentedViewController() const;
    // Who presents this controller's top ancestor.
    std::shared_ptr<ViewController> presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // --- segues ---
    // The scene's segues (the storyboard fills this; tests may add).
    SegueTable& segues() { return segues_; }
    // Throws std::invalid_argument for an unknown identifier.
    void performSegue(const std::string& identifier, Object* sender);
    // Called before the destination's view loads.
    virtual void prepare(StoryboardSegue& segue, Object* sender) {}
    // Asked only for segues triggered by controls, not by performSegue.
    virtual bool shouldPerformSegue(const std::string& identifier, Object* sender) { return true; }

    // --- appearance plumbing (containers and the window use these) ---
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // The children that appear and disappear with this controller: by
    // default those whose views are inside this controller's view.
    virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const;
    // The frame a presented controller's view gets in its window.
    static Rect presentationFrame(ModalPresentationStyle style, const Rect& windowBounds);
    // Whether a presentation in this style removes the presenter from the
    // screen (and so sends it disappearance calls).
    static bool coversPresenter(ModalPresentationStyle style);
    // Seconds an animated presentation or dismissal of this controller takes.
    virtual double transitionDuration() const { return 0.4; }
    // Presented and dismissed by fading rather than sliding up and down.
    virtual bool presentsByFading() const { return false; }

protected:
    // Called when the root view enters or leaves a window outside any
    // container transition (a child view added or removed by hand).
    virtual void viewWindowChanged(bool inWindow);
    // Containers that send their children's appearance calls themselves
    // (navigation, tab bar) answer true.
    virtual bool managesChildAppearance() const { return false; }
    // Between this controller's own will-call and the children's: containers
    // put the child they show in place here (loading its view only now).
    virtual void willForwardAppearance(bool appearing) {}

private:
    friend class View;
    friend class Window;
    void performEmbedSegues();
    std::shared_ptr<ViewController> topAncestor();
    void presentNow(const std::shared_ptr<ViewController>& vc, bool animated, std::function<void()> completion);
    void dismissNow(bool animated, std::function<void()> completion);

    std::shared_ptr<View> view_;
    ViewFactory viewFactory_;
    bool loadingView_ = false;
    AppearanceState appearance_ = AppearanceState::disappeared;
    bool appearanceAnimated_ = false;
    std::string title_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    bool extendedLayoutIncludesOpaqueBars_ = false;
    std::vector<std::shared_ptr<ViewController>> children_;
    // Raw: the parent owns its children and clears the link when it dies.
    // Cleared by removeFromParent and by the parent's destructor.
    ViewController* parent_ = nullptr;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::automatic;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalPresentationStyle presentedStyle_ = ModalPresentationStyle::fullScreen;
    // Shown as a sheet: the dimmed screen under it, which takes the touches
    // meant for the screens below.
    std::shared_ptr<View> sheetDimming_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    std::function<void(ViewController&)> pendingPresentation_;
    SegueTable segues_;
};

class NavigationBar : public View {
public:
    ZV_CLASS(NavigationBar)
    void draw(DisplayList& list, Size size) const override;
    NavigationBar();
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Button>& backButton() const { return backButton_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
};

class NavigationController : public ViewController {
public:
    ZV_CLASS(NavigationController)
    static constexpr double kTransitionDuration = 0.35;

    NavigationController();
    explicit NavigationController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated = false);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
    // nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc, bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void loadView() override;
    std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

protected:
    bool managesChildAppearance() const override { return true; }
    void willForwardAppearance(bool appearing) override;

private:
    void transitionTo(std::vector<std::shared_ptr<ViewController>> newStack, bool animated, bool isPush);
    void installTopView();
    void updateBar();
    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    bool barHidden_ = false;
};

}  // namespace zv::ui
