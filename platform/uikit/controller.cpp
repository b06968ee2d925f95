/*
 * Implements view controllers for the UI toolkit: lazy view loading that runs embed segues,
 * parent/child containment, and appearance callbacks forwarded down the tree. It also covers modal
 * presentation and dismissal chains, a segue table, and a navigation stack with its bar.
 * Containment uses raw parent_ pointers and owning children_ vectors. Presentation state lives on
 * the root of each containment tree. Presentations, dismissals and navigation changes are queued
 * with Window::whenIdle or deferred while a window counts a transition. The matching begin/end
 * appearance calls are split across finishTransition, which runs the end half at once or after the
 * animation's duration.
 */
#include "platform/uikit/controller.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/runloop/runloop.h"
#include "platform/uikit/application.h"
#include "platform/uikit/display_list.h"
#include "platform/uikit/dump.h"
#include "platform/uikit/tab_bar.h"
#include "platform/uikit/window.h"

namespace zv::ui {

namespace {

// Non-fatal misuse, such as a second presentation or a missing embed container, is reported here
// on stderr and the call is abandoned instead of throwing.
void warn(const std::string& text) { std::fprintf(stderr, "zv::ui: %s\n", text.c_str()); }

template <class T>
bool contains(const std::vector<std::shared_ptr<T>>& v, const std::shared_ptr<T>& x) {
    // Compares stored pointers, so membership means the same object, not an equal one.
    return std::find(v.begin(), v.end(), x) != v.end();
}

// An embed segue's container: the view itself, or its subview with that
// accessibility identifier.
std::shared_ptr<View> embedContainer(const std::shared_ptr<View>& root, const std::string& id) {
    // The result may be null when no subview has the identifier; performEmbedSegues warns and
    // skips, performSegue throws.
    return id.empty() ? root : findViewByIdentifier(root, id);
}

// Makes `child` a child controller whose view fills `container`.
void embedChild(ViewController& parent, const std::shared_ptr<ViewController>& child, View& container) {
    // The order is addChild (which calls willMove), then the view is inserted, then didMove. The
    // child is therefore registered before its view enters the hierarchy, and appearanceChildren
    // can find it there.
    parent.addChild(child);
    auto& childView = child->view();
    // Uses the container's bounds, so the child fills it in the container's own coordinates and
    // follows its resizing.
    childView->setFrame(container.bounds());
    childView->setAutoresizingMask(Autoresizing::flexibleSize);
    container.addSubview(childView);
    child->didMove(&parent);
}

// Runs `finish` now, or after `seconds` on the main queue while the window
// counts a running transition.
void finishTransition(Window* w, bool animated, double seconds, std::function<void()> finish) {
    // Without animation or a window the finish block runs synchronously, so the end-of-appearance
    // callbacks happen before the caller returns.
    if (!animated || !w) {
        finish();
        return;
    }
    // While this count is nonzero, NavigationController::transitionTo defers itself. The queued
    // block holds only a weak window reference: if the window is gone, finish still runs but the
    // count is not decremented.
    w->beginTransition();
    std::weak_ptr<Object> weakWindow = w->weak_from_this();
    MainQueue::main().asyncAfter(seconds, [weakWindow, finish] {
        finish();
        if (auto win = std::static_pointer_cast<Window>(weakWindow.lock())) win->endTransition();
    });
}

// Builds an Effect stamped with the main queue's current time for `view`. `outgoing` is the view
// leaving: it is null for a presentation, and the removed view for dismiss, push and pop.
void recordTransitionEffect(View& view, EffectKind kind, double duration, std::shared_ptr<View> outgoing,
                            bool fades = false) {
    Effect e;
    e.fades = fades;
    e.kind = kind;
    e.startTime = MainQueue::main().now();
    e.duration = duration;
    e.view = std::static_pointer_cast<View>(view.shared_from_this());
    e.outgoing = std::move(outgoing);
    recordEffect(view, std::move(e));
}

}  // namespace

// --- SegueTable ---

void SegueTable::add(const std::string& identifier, SegueDescriptor d) {
    // Non-embed identifiers are unique: adding ("a", show) then ("a", modal) leaves one entry, now
    // modal. Embed entries are always appended, so several embeds may share an identifier and
    // coexist with a non-embed one of the same name.
    if (d.kind != SegueKind::embed) {
        for (auto& e : entries_)
            if (e.first == identifier && e.second.kind != SegueKind::embed) {
                e.second = std::move(d);
                return;
            }
    }
    entries_.emplace_back(identifier, std::move(d));
}

const SegueDescriptor* SegueTable::find(const std::string& identifier) const {
    // Returns the first match in insertion order, which may be an embed entry. The pointer refers
    // into entries_ and is invalidated by a later add that grows the vector.
    for (auto& e : entries_)
        if (e.first == identifier) return &e.second;
    return nullptr;
}

// Returns copies, in insertion order, so callers can run segues that change the table while
// iterating.
std::vector<std::pair<std::string, SegueDescriptor>> SegueTable::embeds() const {
    std::vector<std::pair<std::string, SegueDescriptor>> out;
    for (auto& e : entries_)
        if (e.second.kind == SegueKind::embed) out.push_back(e);
    return out;
}

// --- ViewController: the view ---

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // Children hold a raw back-pointer to this controller; clearing it keeps children that others
    // still own from pointing at a destroyed parent.
    for (auto& c : children_) c->parent_ = nullptr;
}

std::shared_ptr<ViewController> ViewController::parent() const {
    if (!parent_) return nullptr;
    // parent_ is a raw pointer, so it is promoted through its weak self-reference; the result is
    // null once no shared_ptr owns the parent.
    return std::static_pointer_cast<ViewController>(parent_->weak_from_this().lock());
}

const std::shared_ptr<View>& ViewController::view() {
    // Loads the view on first access, so any call to view() may run loadView, embed segues and
    // viewDidLoad.
    loadViewIfNeeded();
    return view_;
}

void ViewController::loadViewIfNeeded() {
    ZV_ASSERT_MAIN_THREAD();
    // loadingView_ stops re-entry: a view() call made from inside loadView returns the current,
    // possibly null, view_ instead of recursing.
    if (view_ || loadingView_) return;
    loadingView_ = true;
    try {
        loadView();
    } catch (...) {
        // The flag is cleared before rethrowing so a later access can retry loading.
        loadingView_ = false;
        throw;
    }
    // A loadView override or factory that produced no view gets a full-screen, flexibly sized one.
    if (!view_) {
        auto v = std::make_shared<View>(Screen::bounds());
        v->setAutoresizingMask(Autoresizing::flexibleSize);
        setView(v);
    }
    loadingView_ = false;
    // Embed segues run after the view exists and before viewDidLoad, so viewDidLoad already sees
    // the embedded children.
    performEmbedSegues();
    viewDidLoad();
}

void ViewController::setView(std::shared_ptr<View> v) {
    // Drops the old view's link to this controller before replacing it, so a detached view does
    // not keep pointing here.
    if (view_) view_->controller_.reset();
    view_ = std::move(v);
    if (view_) view_->attachController(std::static_pointer_cast<ViewController>(shared_from_this()));
}

void ViewController::loadView() {
    // A factory takes precedence over the default view; if it returns null, loadViewIfNeeded
    // supplies the default.
    if (viewFactory_) {
        setView(viewFactory_(*this));
        return;
    }
    auto v = std::make_shared<View>(Screen::bounds());
    v->setAutoresizingMask(Autoresizing::flexibleSize);
    setView(v);
}

void ViewController::performEmbedSegues() {
    // Each embed gets its destination from the descriptor's factory; a null destination is skipped
    // silently. prepare runs with this controller as sender before the container is looked up, so
    // it still runs when the container is missing and the embed is skipped.
    auto embeds = segues_.embeds();
    if (embeds.empty()) return;
    auto me = std::static_pointer_cast<ViewController>(shared_from_this());
    for (auto& [identifier, d] : embeds) {
        auto dest = d.destination ? d.destination() : nullptr;
        if (!dest) continue;
        StoryboardSegue segue(identifier, me, dest);
        prepare(segue, this);
        auto container = embedContainer(view_, d.containerId);
        if (!container) {
            warn("embed segue \"" + identifier + "\": no container view \"" + d.containerId + "\"");
            continue;
        }
        embedChild(*this, dest, *container);
    }
}

void ViewController::setTitle(std::string t) {
    // Only updates an existing tab item; a missing one is created later from the title by
    // tabBarItem().
    title_ = std::move(t);
    if (tabBarItem_) tabBarItem_->setTitle(title_);
}

const std::shared_ptr<TabBarItem>& ViewController::tabBarItem() {
    // Created lazily from the current title with empty images, so a title set earlier carries
    // over.
    if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>(title_, Image{}, Image{});
    return tabBarItem_;
}

void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) {
    tabBarItem_ = std::move(item);
    // Reassigns the tab controller's current list to itself so it rebuilds from the new item.
    if (auto tab = tabBarController()) tab->setViewControllers(tab->viewControllers());
}

// --- containment ---

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    // Ignores a null child, this controller itself, and a controller that is already a child. A
    // child of another parent is detached first, which calls its didMove(nullptr). Only willMove
    // is called here; callers call didMove once the view is in place.
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParent();
    child->willMove(this);
    children_.push_back(child);
    child->parent_ = this;
}

void ViewController::removeFromParent() {
    // The parent's children_ may hold the last owning reference, so `keep` holds this controller
    // alive until removal and didMove(nullptr) are done.
    ViewController* p = parent_;
    if (!p) return;
    auto keep = std::static_pointer_cast<ViewController>(weak_from_this().lock());
    auto& sibs = p->children_;
    auto it = std::find_if(sibs.begin(), sibs.end(), [&](auto& c) { return c.get() == this; });
    if (it != sibs.end()) sibs.erase(it);
    parent_ = nullptr;
    didMove(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Walks the raw parent chain and returns the nearest navigation ancestor, or null; the lookup
    // below does the same for a tab ancestor.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto nav = dynamic_cast<NavigationController*>(p))
            return std::static_pointer_cast<NavigationController>(nav->weak_from_this().lock());
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto tab = dynamic_cast<TabBarController*>(p))
            return std::static_pointer_cast<TabBarController>(tab->weak_from_this().lock());
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::topAncestor() {
    ViewController* top = this;
    while (top->parent_) top = top->parent_;
    // The containment root, which holds presented_ and presenting_ for the whole tree.
    return std::static_pointer_cast<ViewController>(top->shared_from_this());
}

// --- appearance ---

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Appearance callbacks may release the last outside reference; `keep` holds this controller
    // until forwarding ends.
    auto keep = weak_from_this().lock();
    if (appearing) {
        // A repeated begin in the same direction is ignored, so a controller reached twice gets
        // one will-callback.
        if (appearance_ == AppearanceState::appearing || appearance_ == AppearanceState::appeared) return;
        loadViewIfNeeded();
        appearance_ = AppearanceState::appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == AppearanceState::disappearing || appearance_ == AppearanceState::disappeared) return;
        appearance_ = AppearanceState::disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // The hook runs before children are chosen; NavigationController installs its top view here so
    // that view is in place when the child receives its callbacks.
    willForwardAppearance(appearing);
    for (auto& c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    AppearanceState target;
    // `target` is the in-progress state a child must be in to be finished; a child that never
    // began, for instance because its view was not in this view, is left alone.
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        target = AppearanceState::appearing;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        target = AppearanceState::disappearing;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    // Copied because the callbacks may add or remove children.
    auto kids = children_;
    for (auto& c : kids)
        if (c->appearance_ == target) c->endAppearanceTransition();
    // A presentation requested before this controller had a window runs once it has appeared. It
    // is moved out first, so a present call it makes can store a new pending one.
    if (appearance_ == AppearanceState::appeared && pendingPresentation_) {
        auto pending = std::move(pendingPresentation_);
        pendingPresentation_ = nullptr;
        pending(*this);
    }
}

std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> out;
    if (!view_) return out;
    for (auto& c : children_)
        if (c->view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
    return out;
}

void ViewController::viewWindowChanged(bool inWindow) {
    // A child view put in or taken out by hand while its parent is on
    // screen appears or disappears at once.
    ViewController* p = parent_;
    // The pair is non-animated and runs back to back, so the child gets both will- and
    // did-callbacks at once.
    if (!p || p->managesChildAppearance() || p->appearance_ != AppearanceState::appeared) return;
    if (inWindow && appearance_ == AppearanceState::disappeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    } else if (!inWindow && appearance_ == AppearanceState::appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
}

// --- presentation ---

ModalPresentationStyle ViewController::effectivePresentationStyle() const {
    switch (modalStyle_) {
        case ModalPresentationStyle::automatic:
            // On system version 13 and later, automatic resolves to pageSheet; otherwise, and for
            // none, it resolves to fullScreen.
            return Device::current().isSystemVersionAtLeast("13") ? ModalPresentationStyle::pageSheet
                                                                  : ModalPresentationStyle::fullScreen;
        case ModalPresentationStyle::none:
            return ModalPresentationStyle::fullScreen;
        default:
            return modalStyle_;
    }
}

Rect ViewController::presentationFrame(ModalPresentationStyle style, const Rect& b) {
    switch (style) {
        case ModalPresentationStyle::pageSheet:
        case ModalPresentationStyle::formSheet:
        case ModalPresentationStyle::popover: {
            // A sheet on a phone: below the status bar, a little lower.
            double top = Screen::kSafeArea.top + 10;
            // Example: bounds 0,0,375,812 with a safe-area top of 44 gives a sheet at y 54 with
            // height 758.
            return {b.x(), b.y() + top, b.width(), b.height() - top};
        }
        default:
            return b;
    }
}

bool ViewController::coversPresenter(ModalPresentationStyle style) {
    // Only these styles hide the presenter, so only they send it disappear callbacks and take its
    // view out of the window.
    return style == ModalPresentationStyle::fullScreen || style == ModalPresentationStyle::currentContext;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    const ViewController* top = this;
    while (top->parent_) top = top->parent_;
    // Presentation is stored on the containment root, so any controller in the tree reports the
    // same presented controller.
    return top->presented_;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    const ViewController* top = this;
    while (top->parent_) top = top->parent_;
    return top->presenting_.lock();
}

void ViewController::present(const std::shared_ptr<ViewController>& vc, bool animated,
                             std::function<void()> completion) {
    ZV_ASSERT_MAIN_THREAD();
    if (!vc) return;
    // The containment root presents, not the controller that was asked.
    auto presenter = topAncestor();
    Window* w = presenter->view_ ? presenter->view_->window() : nullptr;
    if (!w) {
        // Asked for while the presenter's view loads: it happens once the
        // presenter is on screen.
        if (presenter->pendingPresentation_) {
            warn(std::string("cannot present ") + vc->className() + " from " + className() +
                 ": another presentation already waits for its view to appear");
            return;
        }
        // Only one presentation can wait per presenter; it is stored on the root and run from
        // endAppearanceTransition once the root has appeared.
        presenter->pendingPresentation_ = [vc, animated, completion](ViewController& on) {
            on.present(vc, animated, completion);
        };
        return;
    }
    // Even with a window, the presentation waits until the window is idle, so it never overlaps a
    // running transition.
    w->whenIdle([presenter, vc, animated, completion] { presenter->presentNow(vc, animated, completion); });
}

void ViewController::presentNow(const std::shared_ptr<ViewController>& vc, bool animated,
                                std::function<void()> completion) {
    if (presented_) {
        warn(std::string("cannot present ") + vc->className() + " from " + className() + ": it already presents " +
             presented_->className());
        return;
    }
    // Refuses a controller that is already presented by someone or is a child in a containment
    // tree.
    if (!vc->presenting_.expired() || vc->parent_) {
        warn(std::string("cannot present ") + vc->className() + ": it is already shown");
        return;
    }
    Window* w = view_ ? view_->window() : nullptr;
    if (!w) {
        warn(std::string("cannot present ") + vc->className() + ": the presenter left the window");
        return;
    }
    auto me = std::static_pointer_cast<ViewController>(shared_from_this());
    auto style = vc->effectivePresentationStyle();
    // The links are set before any callback, so the presented controller's viewWillAppear already
    // sees its presenter and the being-presented flag.
    presented_ = vc;
    vc->presenting_ = me;
    vc->presentedStyle_ = style;
    vc->beingPresented_ = true;
    vc->loadViewIfNeeded();
    bool covers = coversPresenter(style);
    // The presenter starts disappearing before the presented controller starts appearing.
    if (covers) beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    auto& v = vc->view_;
    v->setFrame(presentationFrame(style, w->bounds()));
    v->setAutoresizingMask(Autoresizing::flexibleSize);
    // Only sheets get a 40% black dimming view over the whole window. It is added before the sheet
    // view, so it sits beneath it. A popover gets the sheet frame but no dimming.
    if (style == ModalPresentationStyle::pageSheet || style == ModalPresentationStyle::formSheet) {
        vc->sheetDimming_ = std::make_shared<View>(w->bounds());
        vc->sheetDimming_->setBackgroundColor(Color::black().withAlpha(0.4));
        vc->sheetDimming_->setAutoresizingMask(Autoresizing::flexibleSize);
        w->addSubview(vc->sheetDimming_);
        if (animated) {
            vc->sheetDimming_->setAlpha(0);
            auto dim = vc->sheetDimming_;
            View::animate(vc->transitionDuration(), [dim] { dim->setAlpha(1); });
        }
        v->setCornerRadius(10);
        v->setClipsToBounds(true);
    }
    w->addSubview(v);
    double duration = vc->transitionDuration();
    if (animated) recordTransitionEffect(*v, EffectKind::present, duration, nullptr, vc->presentsByFading());
    // The end callbacks run before the completion: the presented controller first, then a covered
    // presenter.
    finishTransition(w, animated, duration, [me, vc, covers, completion] {
        vc->endAppearanceTransition();
        if (covers) {
            me->endAppearanceTransition();
            // Covered for good: out of the window until the dismissal.
            if (me->presented_ == vc && me->view_) me->view_->removeFromSuperview();
        }
        vc->beingPresented_ = false;
        if (completion) completion();
    });
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    ZV_ASSERT_MAIN_THREAD();
    // Called on either side: a root that presents dismisses what it shows; otherwise the root
    // dismisses itself through its presenter. It returns silently when neither applies.
    auto top = topAncestor();
    std::shared_ptr<ViewController> presenter;
    if (top->presented_)
        presenter = top;
    else
        presenter = top->presenting_.lock();
    if (!presenter) return;
    auto shown = presenter->presented_;
    Window* w = shown && shown->view_ ? shown->view_->window() : nullptr;
    // When the shown controller has no window, the dismissal runs synchronously; otherwise it
    // waits for the window to go idle.
    if (!w) {
        presenter->dismissNow(animated, std::move(completion));
        return;
    }
    w->whenIdle([presenter, animated, completion] { presenter->dismissNow(animated, completion); });
}

void ViewController::dismissNow(bool animated, std::function<void()> completion) {
    auto first = presented_;
    if (!first) return;
    auto me = std::static_pointer_cast<ViewController>(shared_from_this());
    std::vector<std::shared_ptr<ViewController>> chain;
    // Collects everything stacked above: if A presents B and B presents C, chain is [B, C]. It is
    // dismissed top first: C and then B begin disappearing, and A reappears if B covered it.
    for (auto c = first; c; c = c->presented_) chain.push_back(c);
    Window* w = chain.back()->view_ ? chain.back()->view_->window() : nullptr;
    bool covers = coversPresenter(first->presentedStyle_);
    for (auto& c : chain) c->beingDismissed_ = true;
    // The top of the stack first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->beginAppearanceTransition(false, animated);
    if (covers) {
        beginAppearanceTransition(true, animated);
        // A covering presentation took the presenter's view out of the window; it goes back just
        // below the first presented view.
        if (w && view_ && view_->window() != w) w->insertSubviewBelow(view_, first->view_.get());
    }
    // The topmost controller's duration governs the whole dismissal.
    double duration = chain.back()->transitionDuration();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto& v = (*it)->view_;
        if (!v || !v->superview()) continue;
        // Only the topmost view records a dismiss effect, on its superview, with itself as the
        // outgoing view; the others are removed without one.
        if (animated && it == chain.rbegin()) {
            if (auto super = v->superview()) recordTransitionEffect(*super, EffectKind::dismiss, duration, v, (*it)->presentsByFading());
        }
        v->removeFromSuperview();
    }
    for (auto& c : chain) {
        if (c->sheetDimming_) c->sheetDimming_->removeFromSuperview();
        c->sheetDimming_.reset();
    }
    // All links are cleared before the animation ends, so presentedViewController and
    // presentingViewController are already null during it.
    presented_.reset();
    for (auto& c : chain) {
        c->presenting_.reset();
        c->presented_.reset();
    }
    finishTransition(w, animated, duration, [me, chain, covers, completion] {
        // Ends the presenter first, then each dismissed controller from the top of the chain down.
        if (covers) me->endAppearanceTransition();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            (*it)->endAppearanceTransition();
            (*it)->beingDismissed_ = false;
        }
        if (completion) completion();
    });
}

// --- segues ---

void ViewController::performSegue(const std::string& identifier, Object* sender) {
    ZV_ASSERT_MAIN_THREAD();
    const SegueDescriptor* found = segues_.find(identifier);
    if (!found) throw std::invalid_argument(std::string(className()) + " has no segue \"" + identifier + "\"");
    // Copied because prepare may add segues and invalidate the pointer into the table.
    SegueDescriptor d = *found;
    auto dest = d.destination ? d.destination() : nullptr;
    // Unknown identifiers and destination factories that return null throw instead of warning.
    if (!dest) throw std::invalid_argument("segue \"" + identifier + "\" made no destination");
    auto me = std::static_pointer_cast<ViewController>(shared_from_this());
    StoryboardSegue segue(identifier, me, dest);
    prepare(segue, sender);
    switch (d.kind) {
        case SegueKind::show:
        case SegueKind::showDetail:
            // A show segue pushes onto the nearest navigation ancestor; without one it presents
            // modally.
            if (auto nav = navigationController()) {
                nav->pushViewController(dest, d.animated);
                break;
            }
            present(dest, d.animated);
            break;
        case SegueKind::presentModally:
            // A style of automatic in the segue leaves the destination's own style unchanged.
            if (d.style != ModalPresentationStyle::automatic) dest->setModalPresentationStyle(d.style);
            present(dest, d.animated);
            break;
        case SegueKind::embed: {
            // view() loads the view if needed. Unlike loading-time embeds, a missing container
            // throws here.
            auto container = embedContainer(view(), d.containerId);
            if (!container) throw std::invalid_argument("segue \"" + identifier + "\": no container view");
            embedChild(*this, dest, *container);
            break;
        }
        case SegueKind::custom:
            // A custom segue with no perform function does nothing beyond prepare.
            if (d.perform) d.perform(segue);
            break;
    }
}

// --- NavigationBar ---

NavigationBar::NavigationBar() : View(Rect{0, 0, Screen::kSize.width, 44}) {
    // A 44-point bar at screen width that stretches horizontally; its title and back button are
    // placed in layoutSubviews.
    setBackgroundColor(Color::white(0.97));
    setAutoresizingMask(Autoresizing::flexibleWidth);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(17, FontWeight::semibold));
    titleLabel_->setTextAlignment(TextAlignment::center);
    backButton_ = std::make_shared<Button>(ButtonType::system);
    backButton_->setTitle(std::string("Back"), ControlStates::normal);
    addSubview(titleLabel_);
    addSubview(backButton_);
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    // Title inset 90 on each side, width clamped at 0: bounds width 375 gives x 90, width 195. The
    // back button is 80 wide at x 8.
    titleLabel_->setFrame({b.x() + 90, b.y(), std::max(0.0, b.width() - 180), b.height()});
    backButton_->setFrame({b.x() + 8, b.y(), 80, b.height()});
}

// --- NavigationController ---

NavigationController::NavigationController() { bar_ = std::make_shared<NavigationBar>(); }

NavigationController::NavigationController(std::shared_ptr<ViewController> root) : NavigationController() {
    if (root) {
        // The root is added and gets didMove at once, without the deferred finish used by
        // transitionTo.
        addChild(root);
        stack_.push_back(root);
        root->didMove(this);
    }
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    auto top = topViewController();
    // The visible controller is whatever the top controller's containment tree presents, otherwise
    // the top itself.
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() { return bar_; }

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    // The animated flag is ignored. The stored value is applied again when loadView builds the
    // bar.
    barHidden_ = hidden;
    bar_->setHidden(hidden);
}

void NavigationController::loadView() {
    ViewController::loadView();
    auto v = viewIfLoaded();
    // The bar sits below the safe-area top and is added last, so it stays above the content views.
    bar_->setFrame({0, Screen::kSafeArea.top, v->bounds().width(), 44});
    bar_->setHidden(barHidden_);
    v->addSubview(bar_);
    std::weak_ptr<Object> weak = weak_from_this();
    // The action holds the controller weakly, since the controller owns the bar that owns the
    // button.
    bar_->backButton()->addAction(
        [weak](Object*) {
            if (auto nav = std::static_pointer_cast<NavigationController>(weak.lock())) nav->popViewController(true);
        },
        ControlEvent::touchUpInside);
    updateBar();
}

void NavigationController::willForwardAppearance(bool appearing) {
    // Puts the top view in place before appearance is forwarded to the top controller.
    if (appearing) installTopView();
}

void NavigationController::installTopView() {
    auto top = topViewController();
    if (!top || !isViewLoaded()) return;
    auto& v = top->view();
    // The top view fills the whole controller view, bar area included. It is inserted below the
    // bar, and only when it is not already a direct subview.
    v->setFrame(viewIfLoaded()->bounds());
    v->setAutoresizingMask(Autoresizing::flexibleSize);
    if (v->superviewRaw() != viewIfLoaded().get()) viewIfLoaded()->insertSubviewBelow(v, bar_.get());
    updateBar();
}

void NavigationController::updateBar() {
    auto top = topViewController();
    bar_->titleLabel()->setText(top ? top->title() : "");
    // The back button is hidden when the stack is at its root.
    bar_->backButton()->setHidden(stack_.size() <= 1);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    auto top = topViewController();
    // Only the top controller receives forwarded appearance, whether or not its view is installed
    // yet.
    if (!top) return {};
    return {top};
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated) {
    // A push if the new last controller is not already on the stack: [A,B] to [A,C] animates as a
    // push, [A,B,C] to [A,B] as a pop.
    bool isPush = !vcs.empty() && !contains(stack_, vcs.back());
    transitionTo(std::move(vcs), animated, isPush);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    ZV_ASSERT_MAIN_THREAD();
    // A controller already on the stack is ignored rather than pushed twice.
    if (!vc || contains(stack_, vc)) return;
    auto next = stack_;
    next.push_back(vc);
    transitionTo(std::move(next), animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    ZV_ASSERT_MAIN_THREAD();
    // The root is never popped. The returned top may still be on screen while the pop animates.
    if (stack_.size() <= 1) return nullptr;
    auto top = stack_.back();
    auto next = stack_;
    next.pop_back();
    transitionTo(std::move(next), animated, false);
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    ZV_ASSERT_MAIN_THREAD();
    if (stack_.size() <= 1) return {};
    // Everything above the root, in stack order, is returned.
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    transitionTo({stack_.front()}, animated, false);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* vc,
                                                                                        bool animated) {
    ZV_ASSERT_MAIN_THREAD();
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& c) { return c.get() == vc; });
    // Empty when vc is not on the stack or is already the top.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    transitionTo(std::vector<std::shared_ptr<ViewController>>(stack_.begin(), it + 1), animated, false);
    return popped;
}

void NavigationController::transitionTo(std::vector<std::shared_ptr<ViewController>> next, bool animated,
                                        bool isPush) {
    Window* w = isViewLoaded() ? viewIfLoaded()->window() : nullptr;
    auto me = std::static_pointer_cast<NavigationController>(shared_from_this());
    // While the window counts a transition, the whole request is retried after idle with the same
    // target stack, and diffs are taken then.
    if (w && w->isTransitioning()) {
        w->whenIdle([me, next, animated, isPush] { me->transitionTo(next, animated, isPush); });
        return;
    }
    auto oldTop = topViewController();
    auto newTop = next.empty() ? nullptr : next.back();
    std::vector<std::shared_ptr<ViewController>> added, removed;
    // Added and removed are diffed by identity. Added controllers become children now; didMove and
    // removal wait for finish.
    for (auto& vc : next)
        if (!contains(stack_, vc)) added.push_back(vc);
    for (auto& vc : stack_)
        if (!contains(next, vc)) removed.push_back(vc);
    for (auto& vc : added) addChild(vc);
    stack_ = std::move(next);

    // Appearance callbacks are sent only when the navigation controller itself has appeared in a
    // window.
    bool onScreen = w && appearanceState() == AppearanceState::appeared;
    bool changesTop = oldTop != newTop;
    if (changesTop && onScreen) {
        // The incoming view loads first, as on the original platform.
        if (newTop) newTop->loadViewIfNeeded();
        if (oldTop) oldTop->beginAppearanceTransition(false, animated);
        if (newTop) newTop->beginAppearanceTransition(true, animated);
    }
    if (changesTop && isViewLoaded()) {
        // Off screen the new top waits for the next appearance.
        if (onScreen) installTopView();
        // The old view is removed only if it is a direct subview of this view.
        if (oldTop && oldTop->viewIfLoaded() && oldTop->viewIfLoaded()->superviewRaw() == viewIfLoaded().get()) {
            auto oldView = oldTop->viewIfLoaded();
            // The push or pop effect is recorded on the incoming view, with the old view as
            // outgoing.
            if (animated && onScreen && newTop)
                recordTransitionEffect(*newTop->viewIfLoaded(), isPush ? EffectKind::push : EffectKind::pop,
                                       kTransitionDuration, oldView);
            oldView->removeFromSuperview();
        }
    }
    updateBar();
    auto finish = [me, oldTop, newTop, added, removed, onScreen, changesTop] {
        if (changesTop && onScreen) {
            if (oldTop) oldTop->endAppearanceTransition();
            if (newTop) newTop->endAppearanceTransition();
        }
        for (auto& vc : added) vc->didMove(me.get());
        for (auto& vc : removed) {
            vc->willMove(nullptr);
            vc->removeFromParent();
        }
    };
    // The delay and the window's transition count apply only to an on-screen, animated change of
    // top; otherwise finish runs synchronously.
    finishTransition(w, animated && onScreen && changesTop, kTransitionDuration, finish);
}

void NavigationBar::draw(DisplayList& list, Size size) const {
    // A hairline at the bottom edge. While the back button shows, a 13×22 chevron is drawn at its
    // left, vertically centred on it.
    list.hline(0, size.width, size.height - list.hairline(), Color::black().withAlpha(0.3));
    if (backButton_ && !backButton_->isHidden()) {
        Rect f = backButton_->frame();
        list.symbol("chevron.left", {f.x() + 2, f.midY() - 11, 13, 22}, backButton_->tintColor());
    }
}

}  // namespace zv::ui
