#pragma once
// Collection views with a flow layout.
//
// The collection view asks its data source and delegate as the original platform does: the
// counts (numberOfSections, then numberOfItemsInSection for each section)
// when it first lays out after a reload, the flow-layout sizes for every
// item when the layout is prepared, and cellForItemAt only for the items
// whose frames meet the visible bounds. Cells that scroll out go to a
// reuse pool per identifier and come back through dequeueReusableCell
// (after prepareForReuse), so the number of cells stays bounded by what is
// on screen however many items there are.
//
// Threads: main thread only, like the rest of the view layer.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/uikit/nib.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/selection.h"

namespace zv::ui {

class CollectionView;
class CollectionViewLayout;

class CollectionViewCell : public View {
public:
    ZV_CLASS(CollectionViewCell)
    static void properties(Properties<CollectionViewCell>& p);
    CollectionViewCell();
    explicit CollectionViewCell(const Rect& frame);

    // Subviews go here; it always fills the cell.
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    // Called before the cell is handed out again by dequeue.
    virtual void prepareForReuse();
    void layoutSubviews() override;

private:
    friend class CollectionView;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    bool selected_ = false;
    bool highlighted_ = false;
    std::string reuseIdentifier_;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView&, const IndexPath&) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldHighlightItemAt(CollectionView&, const IndexPath&) { return true; }
    virtual bool shouldSelectItemAt(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItemAt(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItemAt(CollectionView&, const IndexPath&) {}
    virtual void willDisplay(CollectionView&, CollectionViewCell&, const IndexPath&) {}
    virtual void didEndDisplaying(CollectionView&, CollectionViewCell&, const IndexPath&) {}
};

// Optional answers: nullopt means "use the layout's own value".
class CollectionViewDelegateFlowLayout : public CollectionViewDelegate {
public:
    virtual std::optional<Size> sizeForItemAt(CollectionView&, CollectionViewLayout&, const IndexPath&) {
        return std::nullopt;
    }
    virtual std::optional<EdgeInsets> insetForSectionAt(CollectionView&, CollectionViewLayout&, int section) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumLineSpacingForSectionAt(CollectionView&, CollectionViewLayout&, int section) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacingForSectionAt(CollectionView&, CollectionViewLayout&,
                                                                       int section) {
        return std::nullopt;
    }
};

class CollectionViewLayout : public Object {
public:
    ZV_CLASS(CollectionViewLayout)
    CollectionView* collectionView() const { return collectionView_; }

    // Computes every item's frame from the collection view's data.
    virtual void prepare() {}
    virtual Size collectionViewContentSize() const { return {}; }
    // Items whose frames meet `rect`, in index order.
    virtual std::vector<IndexPath> indexPathsInRect(const Rect& rect) const { return {}; }
    virtual std::optional<Rect> frameForItem(const IndexPath& ip) const { return std::nullopt; }
    void invalidateLayout();

private:
    friend class CollectionView;
    // Cleared by the collection view when it lets the layout go or is destroyed.
    CollectionView* collectionView_ = nullptr;
};


class CollectionViewFlowLayout : public CollectionViewLayout {
public:
    ZV_CLASS(CollectionViewFlowLayout)
    enum class ScrollDirection { vertical = 0, horizontal = 1 };

    ScrollDirection scrollDirection() const { return direction_; }
    void setScrollDirection(ScrollDirection d);
    Size itemSize() const { return itemSize_; }
    void setItemSize(Size s);
    double minimumInteritemSpacing() const { return interitem_; }
    void setMinimumInteritemSpacing(double s);
    double minimumLineSpacing() const { return lineSpacing_; }
    void setMinimumLineSpacing(double s);
    EdgeInsets sectionInset() const { return sectionInset_; }
    void setSectionInset(const EdgeInsets& i);

    void prepare() override;
    Size collectionViewContentSize() const override { return contentSize_; }
    std::vector<IndexPath> indexPathsInRect(const Rect& rect) const override;
    std::optional<Rect> frameForItem(const IndexPath& ip) const override;

private:
    // A line of items across the scroll axis (a row when scrolling
    // vertically, a column when scrolling horizontally).
    struct Line {
        int firstItem;
        int count;
        double start;  // along the scroll axis
        double end;
    };
    struct Section {
        std::vector<Rect> frames;
        std::vector<Line> lines;
    };
    ScrollDirection direction_ = ScrollDirection::vertical;
    Size itemSize_{50, 50};
    double interitem_ = 10;
    double lineSpacing_ = 10;
    EdgeInsets sectionInset_;
    std::vector<Section> sections_;
    Size contentSize_;
    // Right-to-left: frames are mirrored inside this width.
    bool flipped_ = false;
    double flipWidth_ = 0;
    // The size of the item that did not fit on the line before.
    Size pendingSize_;
    bool hasPending_ = false;
};

// UICollectionViewScrollPosition bit values.
namespace ScrollPosition {
inline constexpr unsigned none = 0;
inline constexpr unsigned top = 1u << 0;
inline constexpr unsigned centeredVertically = 1u << 1;
inline constexpr unsigned bottom = 1u << 2;
inline constexpr unsigned left = 1u << 3;
inline constexpr unsigned centeredHorizontally = 1u << 4;
inline constexpr unsigned right = 1u << 5;
}  // namespace ScrollPosition

class CollectionView : public ScrollView {
public:
    ZV_CLASS(CollectionView)
    static void properties(Properties<CollectionView>& p);
    // A vertical flow layout unless one is given.
    CollectionView();
    CollectionView(const Rect& frame, std::shared_ptr<CollectionViewLayout> layout = nullptr);
    ~CollectionView() override;

    const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
    void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout);
    // The layout as a flow layout, or nullptr.
    std::shared_ptr<CollectionViewFlowLayout> flowLayout() const;

    std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<CollectionViewDataSource>& ds);
    std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<CollectionViewDelegate>& d);

    using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
    void registerClass(CellFactory factory, const std::string& reuseIdentifier);
    template <class T>
    void registerClass(const std::string& reuseIdentifier) {
        registerClass([] { return std::make_shared<T>(); }, reuseIdentifier);
    }
    // Cells come from the nib's first top-level CollectionViewCell.
    void registerNib(std::shared_ptr<Nib> nib, const std::string& reuseIdentifier);
    // A pooled cell (prepared for reuse) or a new one from the registered
    // factory, sized for the index path. Throws std::invalid_argument for
    // an identifier that was never registered.
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier,
                                                            const IndexPath& indexPath);

    // Forgets the counts and the cells; the data source is asked again at
    // the next layout.
    void reloadData();
    // Asks the data source for new cells for these items (those visible).
    void reloadItems(const std::vector<IndexPath>& indexPaths);

    int numberOfSections();
    int numberOfItemsInSection(int section);

    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    // The visible cell of that item, or nullptr.
    std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& ip) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
    // The item under a point of the collection view's bounds space.
    std::optional<IndexPath> indexPathForItemAt(Point p);
    std::optional<Rect> layoutFrameForItem(const IndexPath& ip);

    void scrollToItem(const IndexPath& ip, unsigned scrollPosition, bool animated);

    bool allowsSelection() const { return selection_.allowsSelection; }
    void setAllowsSelection(bool a) { selection_.allowsSelection = a; }
    bool allowsMultipleSelection() const { return selection_.allowsMultiple; }
    void setAllowsMultipleSelection(bool a) { selection_.allowsMultiple = a; }
    // In code: no delegate calls (as on the original platform). nullopt clears the selection.
    void selectItem(std::optional<IndexPath> ip, bool animated, unsigned scrollPosition);
    void deselectItem(const IndexPath& ip, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const;

    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);

    // --- the window's input path ---
    void userHighlightItem(const IndexPath& ip, bool highlighted);
    // A tap ended on the item: asks shouldSelect, selects, tells didSelect.
    void userSelectItem(const IndexPath& ip);

    // Every cell this view has made (for tests of reuse).
    std::size_t cellsCreated() const { return cellsCreated_; }
    std::size_t reusePoolSize() const;

    void layoutSubviews() override;

private:
    friend class CollectionViewLayout;

protected:
    void didScroll() override;
    void boundsSizeChanged(Size oldSize) override;

private:
    void loadCountsIfNeeded();
    void prepareLayoutIfNeeded();
    void updateVisibleCells();
    void recycle(const IndexPath& ip, const std::shared_ptr<CollectionViewCell>& cell);
    void recycleAll();
    std::shared_ptr<CollectionViewCell> makeCell(const IndexPath& ip);
    bool isRightToLeft() const;
    ItemSelection::Hooks selectionHooks(const std::shared_ptr<CollectionViewDelegate>& d);

    std::shared_ptr<CollectionViewLayout> layout_;
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    std::unordered_map<std::string, CellFactory> factories_;
    std::unordered_map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::vector<int> counts_;
    bool countsValid_ = false;
    bool layoutValid_ = false;
    bool initialOffsetApplied_ = false;
    bool updating_ = false;
    ItemSelection selection_;
    std::shared_ptr<View> backgroundView_;
    std::size_t cellsCreated_ = 0;
};

}  // namespace zv::ui
