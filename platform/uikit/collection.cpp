/*
 * Implements collection cells, the flow layout and the collection view that drives them. Counts
 * are read lazily from the data source (loadCountsIfNeeded). The flow layout's prepare turns them
 * into per-section frames and lines. updateVisibleCells asks the layout which items meet the
 * bounds, recycles cells no longer needed into per-identifier pools, and asks the data source for
 * the missing ones, which it normally gets through dequeueReusableCell. The countsValid_ and
 * layoutValid_ flags are cleared by reloads, layout setters and size changes, so the next
 * layoutSubviews rebuilds. The updating_ flag stops scroll callbacks from re-entering cell
 * updates.
 */
#include "platform/uikit/collection.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace zv::ui {

// --- CollectionViewCell ---

CollectionViewCell::CollectionViewCell() : CollectionViewCell(Rect{0, 0, 50, 50}) {}

// The content view follows the cell's size through its autoresizing mask, and layoutSubviews
// resets it as well.
CollectionViewCell::CollectionViewCell(const Rect& frame) : View(frame) {
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(Autoresizing::flexibleSize);
    addSubview(contentView_);
}

void CollectionViewCell::setBackgroundView(std::shared_ptr<View> v) {
    installBackground(backgroundView_, std::move(v), true);
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    // The old view leaves the cell first, so at most one selected background is a subview.
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(v);
    if (selectedBackgroundView_) {
        selectedBackgroundView_->setFrame(bounds());
        selectedBackgroundView_->setAutoresizingMask(Autoresizing::flexibleSize);
        // Shown while the cell is selected or highlighted: selected false and highlighted true
        // still shows it.
        selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
        // Placed below the content view so the cell's content draws over it.
        insertSubviewBelow(selectedBackgroundView_, contentView_.get());
    }
}

void CollectionViewCell::setSelected(bool s) {
    selected_ = s;
    // Both setters apply the same rule, so either state alone reveals the selected background.
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void CollectionViewCell::setHighlighted(bool h) {
    highlighted_ = h;
    if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!(selected_ || highlighted_));
}

void CollectionViewCell::prepareForReuse() {
    // Clears the previous item's state; updateVisibleCells then sets selection from the collection
    // view's own record.
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

// --- layouts ---

void CollectionViewLayout::invalidateLayout() {
    // A layout without a collection view has nothing to invalidate; clearing layoutValid_ makes
    // the next prepareLayoutIfNeeded call prepare again.
    if (collectionView_) {
        collectionView_->layoutValid_ = false;
        collectionView_->setNeedsLayout();
    }
}

void CollectionViewFlowLayout::setScrollDirection(ScrollDirection d) {
    // Each flow setter invalidates, so the change takes effect at the next layout pass.
    direction_ = d;
    invalidateLayout();
}

void CollectionViewFlowLayout::setItemSize(Size s) {
    itemSize_ = s;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumInteritemSpacing(double s) {
    interitem_ = s;
    invalidateLayout();
}

void CollectionViewFlowLayout::setMinimumLineSpacing(double s) {
    lineSpacing_ = s;
    invalidateLayout();
}

void CollectionViewFlowLayout::setSectionInset(const EdgeInsets& i) {
    sectionInset_ = i;
    invalidateLayout();
}

void CollectionViewFlowLayout::prepare() {
    // Output is reset first, so with no collection view the layout reports no sections and a zero
    // content size.
    sections_.clear();
    contentSize_ = {};
    flipWidth_ = 0;
    flipped_ = false;
    hasPending_ = false;
    CollectionView* cv = collectionView();
    if (!cv) return;
    auto delegateHolder = cv->delegate();
    // Per-section and per-item answers are asked only of a delegate that is a
    // CollectionViewDelegateFlowLayout; otherwise the layout's own properties apply.
    auto* flow = dynamic_cast<CollectionViewDelegateFlowLayout*>(delegateHolder.get());
    const bool vertical = direction_ == ScrollDirection::vertical;
    Rect b = cv->bounds();
    EdgeInsets ci = cv->contentInset();
    // Cross-axis room: with bounds width 390 and no content inset, a vertical layout has 390.
    double crossAvail = vertical ? b.width() - ci.left - ci.right : b.height() - ci.top - ci.bottom;
    double pos = 0;  // along the scroll axis
    int sectionCount = cv->numberOfSections();
    sections_.resize(sectionCount);
    for (int s = 0; s < sectionCount; ++s) {
        int n = cv->numberOfItemsInSection(s);
        EdgeInsets inset = sectionInset_;
        double lineGap = lineSpacing_;
        double interGap = interitem_;
        if (flow) {
            inset = flow->insetForSectionAt(*cv, *this, s).value_or(inset);
            lineGap = flow->minimumLineSpacingForSectionAt(*cv, *this, s).value_or(lineGap);
            interGap = flow->minimumInteritemSpacingForSectionAt(*cv, *this, s).value_or(interGap);
        }
        double crossStart = vertical ? inset.left : inset.top;
        double crossEnd = vertical ? inset.right : inset.bottom;
        // Room left inside the section inset: 390 - 10 - 10 = 370.
        double avail = crossAvail - crossStart - crossEnd;
        Section& sec = sections_[s];
        sec.frames.resize(n);
        pos += vertical ? inset.top : inset.left;

        // Each item's size is asked once, in order.
        std::vector<Size> sizes;
        int i = 0;
        // Each outer pass builds one line; the inner loop adds items until the next one would
        // overflow.
        while (i < n) {
            int first = i;
            double used = 0, thickness = 0, sumCross = 0;
            sizes.clear();
            while (i < n) {
                Size sz = itemSize_;
                // The item that broke the previous line was already asked; i was not advanced, so
                // this is the same item and sizeForItemAt is not called twice.
                if (hasPending_) {
                    // Asked already, when the previous line turned out full.
                    sz = pendingSize_;
                    hasPending_ = false;
                } else if (flow) {
                    sz = flow->sizeForItemAt(*cv, *this, IndexPath{s, i}).value_or(itemSize_);
                }
                double cross = vertical ? sz.width : sz.height;
                // The first item of a line is always taken, even if wider than the room, so every
                // line holds at least one item and the loop always advances.
                double need = i == first ? cross : used + interGap + cross;
                // With room 370, width 50 and gap 10, six items need 350; a seventh needs 410, so
                // the line holds six. The 1e-9 keeps rounding from pushing an exact fit onto the
                // next line.
                if (i > first && need > avail + 1e-9) {
                    pendingSize_ = sz;
                    hasPending_ = true;
                    break;
                }
                used = need;
                sumCross += cross;
                // The line is as thick as its largest item; smaller items are centred within it
                // below.
                thickness = std::max(thickness, vertical ? sz.height : sz.width);
                sizes.push_back(sz);
                ++i;
            }
            int count = static_cast<int>(sizes.size());
            bool lastLine = i >= n;
            // Every line is justified: the first item at the leading edge,
            // the last at the trailing edge, equal gaps; a line holding one
            // item centres it (the original flow layout does the same).
            double gap = count > 1 ? (avail - sumCross) / (count - 1) : 0;
            // Six 50-wide items in 370 give gap (370 - 300) / 5 = 14, so x = 10, 74, 138, 202,
            // 266, 330 and the last ends at 380, the trailing inset edge. A lone item starts at 10
            // + (370 - 50) / 2 = 170.
            double cross = count > 1 ? crossStart : crossStart + (avail - sumCross) / 2;
            for (int k = 0; k < count; ++k) {
                const Size& sz = sizes[k];
                Rect f;
                // Content coordinates: the content inset only pads scrolling.
                if (vertical)
                    f = {cross, pos + (thickness - sz.height) / 2, sz.width, sz.height};
                else
                    f = {pos + (thickness - sz.width) / 2, cross, sz.width, sz.height};
                sec.frames[first + k] = f;
                cross += (vertical ? sz.width : sz.height) + gap;
            }
            // Lines are stored in increasing scroll-axis order; indexPathsInRect searches them by
            // start and end.
            sec.lines.push_back({first, count, pos, pos + thickness});
            pos += thickness;
            // Line spacing separates lines only; the section's trailing inset follows the last
            // line.
            if (!lastLine) pos += lineGap;
        }
        pos += vertical ? inset.bottom : inset.right;
    }
    hasPending_ = false;
    // The cross extent of the content is the available room, not the widest line.
    contentSize_ = vertical ? Size{crossAvail, pos} : Size{pos, crossAvail};

    // Right to left: mirror horizontally inside the visible width (or the
    // content, when wider), so the first item stands at the right.
    if (cv->effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft) {
        // Mirroring example: a vertical layout with crossAvail 390 moves a frame at x 10, width
        // 50, to 390 - 10 - 50 = 330.
        flipped_ = true;
        double visibleW = b.width() - ci.left - ci.right;
        // A horizontal layout uses the larger of content length and visible width, so short
        // content still sits against the right edge.
        flipWidth_ = vertical ? crossAvail : std::max(pos, visibleW);
        for (auto& sec : sections_)
            for (auto& f : sec.frames) f.origin.x = flipWidth_ - f.origin.x - f.width();
    }
}

std::vector<IndexPath> CollectionViewFlowLayout::indexPathsInRect(const Rect& rect) const {
    std::vector<IndexPath> out;
    const bool vertical = direction_ == ScrollDirection::vertical;
    double a0 = vertical ? rect.minY() : rect.minX();
    double a1 = vertical ? rect.maxY() : rect.maxX();
    // In horizontal right-to-left the lines keep unmirrored positions, so the query range is
    // mirrored instead: flipWidth 1000 and x 0..390 become 610..1000.
    if (!vertical && flipped_) {
        // Lines keep their left-to-right positions.
        double n0 = flipWidth_ - a1;
        double n1 = flipWidth_ - a0;
        a0 = n0;
        a1 = n1;
    }
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const Section& sec = sections_[s];
        // partition_point needs lines sorted by end; it skips every line ending at or before a0,
        // and the loop stops at the first line starting at or after a1. Each frame is still tested
        // against the unmirrored rect.
        auto it = std::partition_point(sec.lines.begin(), sec.lines.end(), [&](const Line& l) { return l.end <= a0; });
        for (; it != sec.lines.end() && it->start < a1; ++it)
            for (int i = it->firstItem; i < it->firstItem + it->count; ++i)
                if (sec.frames[i].intersects(rect)) out.push_back({s, i});
    }
    return out;
}

std::optional<Rect> CollectionViewFlowLayout::frameForItem(const IndexPath& ip) const {
    // Out-of-range sections or items give nullopt.
    if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size())) return std::nullopt;
    const auto& frames = sections_[ip.section].frames;
    if (ip.item < 0 || ip.item >= static_cast<int>(frames.size())) return std::nullopt;
    return frames[ip.item];
}

// --- CollectionView ---

CollectionView::CollectionView() : CollectionView(Rect{}, nullptr) {}

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
    setCollectionViewLayout(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>());
    // Storyboard connections go through the setters, so they reload exactly as code does.
    typedOutlet<CollectionViewDataSource>("dataSource", [this](const auto& ds) { setDataSource(ds); });
    typedOutlet<CollectionViewDelegate>("delegate", [this](const auto& d) { setDelegate(d); });
}

CollectionView::~CollectionView() {
    // The layout may outlive this view, so its back pointer is cleared.
    if (layout_) layout_->collectionView_ = nullptr;
}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout) {
    if (layout_) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    if (layout_) layout_->collectionView_ = this;
    // The new layout has not prepared, so the next layout pass must run prepare.
    layoutValid_ = false;
    setNeedsLayout();
}

std::shared_ptr<CollectionViewFlowLayout> CollectionView::flowLayout() const {
    return std::dynamic_pointer_cast<CollectionViewFlowLayout>(layout_);
}

void CollectionView::setDataSource(const std::shared_ptr<CollectionViewDataSource>& ds) {
    // Held weakly (dataSource_ is a weak_ptr), so the caller keeps the data source alive; setting
    // it reloads everything.
    dataSource_ = ds;
    reloadData();
}

void CollectionView::setDelegate(const std::shared_ptr<CollectionViewDelegate>& d) {
    // The delegate is also the scroll delegate; the layout is invalidated because flow answers may
    // come from it.
    delegate_ = d;
    setScrollDelegate(d);
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::registerClass(CellFactory factory, const std::string& reuseIdentifier) {
    factories_[reuseIdentifier] = std::move(factory);
}

void CollectionView::registerNib(std::shared_ptr<Nib> nib, const std::string& reuseIdentifier) {
    // A null nib removes the registration for that identifier.
    if (!nib) {
        factories_.erase(reuseIdentifier);
        return;
    }
    // The factory captures the nib, keeping it alive as long as the registration.
    factories_[reuseIdentifier] = [nib] { return nib->instantiateFirst<CollectionViewCell>(); };
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& reuseIdentifier,
                                                                        const IndexPath& indexPath) {
    std::shared_ptr<CollectionViewCell> cell;
    auto pit = pool_.find(reuseIdentifier);
    if (pit != pool_.end() && !pit->second.empty()) {
        // The most recently recycled cell is handed out first.
        cell = pit->second.back();
        pit->second.pop_back();
        cell->prepareForReuse();
    } else {
        auto f = factories_.find(reuseIdentifier);
        if (f == factories_.end())
            throw std::invalid_argument("no cell registered for the reuse identifier \"" + reuseIdentifier + "\"");
        cell = f->second();
        if (!cell)
            throw std::invalid_argument("the cell factory for \"" + reuseIdentifier + "\" made no collection cell");
        // Only cells made by a factory count; reused cells do not.
        ++cellsCreated_;
        // The identifier tells recycle which pool to use; cells without one are never pooled.
        cell->reuseIdentifier_ = reuseIdentifier;
    }
    // Frames must exist even when dequeue is called outside a layout pass.
    prepareLayoutIfNeeded();
    if (auto f = layout_->frameForItem(indexPath)) cell->setFrame(*f);
    return cell;
}

void CollectionView::reloadData() {
    // Visible cells go to the pools rather than being dropped, so the next pass can reuse them;
    // the selection is cleared too.
    recycleAll();
    countsValid_ = false;
    layoutValid_ = false;
    selection_.clear();
    setNeedsLayout();
}

void CollectionView::reloadItems(const std::vector<IndexPath>& indexPaths) {
    // With stale counts or layout, the next layout pass rebuilds every cell anyway.
    if (!countsValid_ || !layoutValid_) {
        setNeedsLayout();
        return;
    }
    // Re-prepares so new sizes apply, then drops only the listed visible cells; updateVisibleCells
    // asks the data source for them again.
    layoutValid_ = false;
    prepareLayoutIfNeeded();
    for (auto& ip : indexPaths) {
        auto it = visible_.find(ip);
        if (it == visible_.end()) continue;
        auto cell = it->second;
        visible_.erase(it);
        recycle(ip, cell);
    }
    updateVisibleCells();
}

int CollectionView::numberOfSections() {
    loadCountsIfNeeded();
    return static_cast<int>(counts_.size());
}

int CollectionView::numberOfItemsInSection(int section) {
    loadCountsIfNeeded();
    // Out-of-range sections report zero items.
    if (section < 0 || section >= static_cast<int>(counts_.size())) return 0;
    return counts_[section];
}

void CollectionView::loadCountsIfNeeded() {
    if (countsValid_) return;
    // Marked valid before asking, so a count query made from inside the data source returns at
    // once. Without a data source there are zero sections.
    countsValid_ = true;
    counts_.clear();
    auto ds = dataSource();
    if (!ds) return;
    // Negative answers are clamped: -3 sections or items count as 0.
    int sections = std::max(0, ds->numberOfSections(*this));
    counts_.reserve(sections);
    for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
}

void CollectionView::prepareLayoutIfNeeded() {
    loadCountsIfNeeded();
    if (layoutValid_ || !layout_) return;
    // Marked valid before prepare, so any call back into this method during preparation returns at
    // once.
    layoutValid_ = true;
    // The old content size lets the horizontal right-to-left case keep its distance from the right
    // end.
    Size oldContent = contentSize();
    layout_->prepare();
    Size newContent = layout_->collectionViewContentSize();
    setContentSize(newContent);
    auto flow = flowLayout();
    bool horizontalRtl = isRightToLeft() && flow &&
                         flow->scrollDirection() == CollectionViewFlowLayout::ScrollDirection::horizontal;
    if (horizontalRtl) {
        // Start at the right end; later keep the distance from it.
        Point o = contentOffset();
        // The first time, it scrolls to the right end where mirrored item 0 stands; afterwards
        // content growing from 1000 to 1200 moves offset 610 to 810.
        if (!initialOffsetApplied_)
            o.x = maxContentOffset().x;
        else
            o.x += newContent.width - oldContent.width;
        initialOffsetApplied_ = true;
        // Set so the didScroll caused by this offset change does not update cells in the middle of
        // preparation.
        updating_ = true;
        setContentOffset(clampOffset(o));
        updating_ = false;
    }
    // Cells already on screen move to their new frames.
    for (auto& [ip, cell] : visible_)
        if (auto f = layout_->frameForItem(ip)) cell->setFrame(*f);
}

void CollectionView::updateVisibleCells() {
    // Data source and delegate callbacks, or adding subviews, can lead back here; the flag makes
    // those calls return.
    if (updating_ || !layout_) return;
    updating_ = true;
    // A strong reference, if the view is shared-owned, keeps it alive through callbacks that may
    // drop its last owner.
    auto keep = weak_from_this().lock();
    // The bounds are in the same space as the layout's frames.
    Rect visibleRect = bounds();
    auto needed = layout_->indexPathsInRect(visibleRect);
    std::set<IndexPath> neededSet(needed.begin(), needed.end());
    // Cells no longer needed are recycled before new ones are requested, so the same pass can
    // dequeue them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (neededSet.count(it->first)) {
            ++it;
            continue;
        }
        auto ip = it->first;
        auto cell = it->second;
        it = visible_.erase(it);
        recycle(ip, cell);
    }
    auto ds = dataSource();
    auto d = delegate();
    if (ds) {
        for (auto& ip : needed) {
            if (visible_.count(ip)) continue;
            auto cell = ds->cellForItemAt(*this, ip);
            // A null cell is skipped and requested again at the next update.
            if (!cell) continue;
            if (auto f = layout_->frameForItem(ip)) cell->setFrame(*f);
            // Selection comes from the collection view's record, because the cell may be a reused
            // one.
            cell->setSelected(selection_.contains(ip));
            visible_[ip] = cell;
            if (d) d->willDisplay(*this, *cell, ip);
            // willDisplay runs before the cell joins the view hierarchy.
            if (cell->superviewRaw() != this) addSubview(cell);
        }
    }
    updating_ = false;
}

void CollectionView::recycle(const IndexPath& ip, const std::shared_ptr<CollectionViewCell>& cell) {
    cell->removeFromSuperview();
    // didEndDisplaying runs after the cell has left the view.
    if (auto d = delegate()) d->didEndDisplaying(*this, *cell, ip);
    if (!cell->reuseIdentifier_.empty()) pool_[cell->reuseIdentifier_].push_back(cell);
}

void CollectionView::recycleAll() {
    // Moved out first, so delegate callbacks during recycling see an empty visible map.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : cells) recycle(ip, cell);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    // The order follows IndexPath order in the map.
    for (auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAt(Point p) {
    prepareLayoutIfNeeded();
    // A tiny rect around the point narrows the candidates; each is then checked with contains.
    for (auto& ip : layout_->indexPathsInRect({p.x, p.y, 0.001, 0.001})) {
        auto f = layout_->frameForItem(ip);
        if (f && f->contains(p)) return ip;
    }
    return std::nullopt;
}

std::optional<Rect> CollectionView::layoutFrameForItem(const IndexPath& ip) {
    prepareLayoutIfNeeded();
    return layout_->frameForItem(ip);
}

void CollectionView::scrollToItem(const IndexPath& ip, unsigned position, bool animated) {
    // layoutFrameForItem prepares the layout first; an unknown item does nothing.
    auto f = layoutFrameForItem(ip);
    if (!f) return;
    Point o = contentOffset();
    Size b = bounds().size;
    EdgeInsets ci = contentInset();
    // Vertical and horizontal bits are read independently. Top wins over centred, which wins over
    // bottom. Item minY 500 with top inset 47 gives y = 453.
    if (position & ScrollPosition::top)
        o.y = f->minY() - ci.top;
    else if (position & ScrollPosition::centeredVertically)
        o.y = f->midY() - b.height / 2;
    else if (position & ScrollPosition::bottom)
        o.y = f->maxY() - b.height + ci.bottom;
    if (position & ScrollPosition::left)
        o.x = f->minX() - ci.left;
    else if (position & ScrollPosition::centeredHorizontally)
        o.x = f->midX() - b.width / 2;
    else if (position & ScrollPosition::right)
        o.x = f->maxX() - b.width + ci.right;
    // Minimal scroll: view height 844, offset 0 and item maxY 900 give y = 56.
    if (position == ScrollPosition::none) {
        // Just enough to bring the item into view.
        if (f->minY() < o.y) o.y = f->minY();
        if (f->maxY() > o.y + b.height) o.y = f->maxY() - b.height;
        if (f->minX() < o.x) o.x = f->minX();
        if (f->maxX() > o.x + b.width) o.x = f->maxX() - b.width;
    }
    // clampOffset keeps the offset inside the scrollable range.
    setContentOffset(clampOffset(o), animated);
}

ItemSelection::Hooks CollectionView::selectionHooks(const std::shared_ptr<CollectionViewDelegate>& d) {
    ItemSelection::Hooks h;
    h.mark = [this](const IndexPath& ip, bool on) {
        // Only visible cells are marked; cells shown later get their selection when they appear.
        if (auto c = cellForItem(ip)) c->setSelected(on);
    };
    if (d) {
        // Each hook holds the delegate strongly while the hooks exist.
        h.shouldSelect = [this, d](const IndexPath& ip) { return d->shouldSelectItemAt(*this, ip); };
        h.didSelect = [this, d](const IndexPath& ip) { d->didSelectItemAt(*this, ip); };
        h.didDeselect = [this, d](const IndexPath& ip) { d->didDeselectItemAt(*this, ip); };
    }
    return h;
}

void CollectionView::selectItem(std::optional<IndexPath> ip, bool animated, unsigned scrollPosition) {
    // Without a delegate, no shouldSelect, didSelect or didDeselect calls are made.
    selection_.select(ip, selectionHooks(nullptr));
    // Scrolls only when a position is given.
    if (ip && scrollPosition != ScrollPosition::none) scrollToItem(*ip, scrollPosition, animated);
}

void CollectionView::deselectItem(const IndexPath& ip, bool) { selection_.deselect(ip, selectionHooks(nullptr)); }

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const { return selection_.items(); }

void CollectionView::setBackgroundView(std::shared_ptr<View> v) {
    installBackground(backgroundView_, std::move(v), false);
}

void CollectionView::userHighlightItem(const IndexPath& ip, bool highlighted) {
    highlightCell(cellForItem(ip), highlighted, [&] {
        auto d = delegate();
        // Highlighting is allowed when there is no delegate.
        return !d || d->shouldHighlightItemAt(*this, ip);
    });
}

void CollectionView::userSelectItem(const IndexPath& ip) {
    // Keeps the view alive while the delegate's selection callbacks run.
    auto keep = weak_from_this().lock();
    selection_.userSelect(ip, selectionHooks(delegate()));
}

std::size_t CollectionView::reusePoolSize() const {
    std::size_t n = 0;
    // The total across every identifier's pool.
    for (auto& [id, cells] : pool_) n += cells.size();
    return n;
}

void CollectionView::layoutSubviews() {
    // The base scroll view lays out first, then the background, the layout and the cells.
    ScrollView::layoutSubviews();
    if (backgroundView_) backgroundView_->setFrame(bounds());
    prepareLayoutIfNeeded();
    updateVisibleCells();
}

void CollectionView::didScroll() {
    // Ignores scrolls caused by the view's own offset changes during preparation.
    if (updating_) return;
    if (backgroundView_) backgroundView_->setFrame(bounds());
    // Stale counts or layout are left to the layout pass rather than rebuilt on each scroll.
    if (!countsValid_ || !layoutValid_) {
        setNeedsLayout();
        return;
    }
    updateVisibleCells();
}

void CollectionView::boundsSizeChanged(Size) {
    // A new size changes the cross-axis room, so lines must reflow.
    layoutValid_ = false;
    setNeedsLayout();
}

bool CollectionView::isRightToLeft() const {
    return effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft;
}

// --- storyboard properties ---

void CollectionView::properties(Properties<CollectionView>& p) {
    p.add("allowsSelection", [](CollectionView& x, const PropertyValue& v) { x.setAllowsSelection(v.boolean()); });
    p.add("allowsMultipleSelection", [](CollectionView& x, const PropertyValue& v) { x.setAllowsMultipleSelection(v.boolean()); });
    p.add("layout", [](CollectionView& x, const PropertyValue& v) {
        auto members = v.members();
        auto flow = x.flowLayout();
        if (!flow) v.fail("the collection view has no flow layout");
        // Each key goes to a flow setter, and each setter invalidates the layout.
        for (auto& [key, value] : members) {
            if (key == "scrollDirection")
                flow->setScrollDirection(value.enumeration<CollectionViewFlowLayout::ScrollDirection>(
                    {{"vertical", CollectionViewFlowLayout::ScrollDirection::vertical},
                     {"horizontal", CollectionViewFlowLayout::ScrollDirection::horizontal}}));
            else if (key == "itemSize")
                flow->setItemSize(value.size());
            else if (key == "minimumLineSpacing")
                flow->setMinimumLineSpacing(value.number());
            else if (key == "minimumInteritemSpacing")
                flow->setMinimumInteritemSpacing(value.number());
            else if (key == "sectionInset")
                flow->setSectionInset(value.insets());
            else
                value.fail("unknown key \"" + key +
                           "\" (layout keys: scrollDirection, itemSize, minimumLineSpacing, "
                           "minimumInteritemSpacing, sectionInset)");
        }
    });
    p.add("prototypes", [](CollectionView& x, const PropertyValue& v) {
        std::set<std::string> seen;
        for (auto& node : v.elements()) {
            auto reuseValue = node.member("reuseIdentifier");
            std::string reuse = reuseValue.string();
            // Reuse identifiers must be unique within one prototypes list.
            if (!seen.insert(reuse).second) reuseValue.fail("duplicate reuse identifier \"" + reuse + "\"");
            // Registers the prototype's factory under that identifier, replacing any earlier one.
            x.registerClass(node.prototype(reuse), reuse);
        }
    });
    p.add("backgroundView", [](CollectionView& x, const PropertyValue& v) { x.setBackgroundView(v.view()); });
}

void CollectionViewCell::properties(Properties<CollectionViewCell>& p) {
    // Both backgrounds can be set from a storyboard.
    p.add("backgroundView", [](CollectionViewCell& x, const PropertyValue& v) { x.setBackgroundView(v.view()); });
    p.add("selectedBackgroundView", [](CollectionViewCell& x, const PropertyValue& v) { x.setSelectedBackgroundView(v.view()); });
}

}  // namespace zv::ui
