// Collection views: what they ask their data source and delegate, cell
// reuse, flow-layout frames, bounded cells for huge counts and selection
// through the input path.
#include <algorithm>
#include <set>

#include "fixture.h"

namespace zv::ui::testing {
namespace {

class NumberCell : public CollectionViewCell {
public:
    ZV_CLASS(NumberCell)
    NumberCell() {
        label = std::make_shared<Label>(Rect{0, 0, 40, 20});
        contentView()->addSubview(label);
    }
    void prepareForReuse() override {
        CollectionViewCell::prepareForReuse();
        ++reuses;
    }
    std::shared_ptr<Label> label;
    int reuses = 0;
};

// Data source and flow delegate that records what it is asked.
class Source : public Object, public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
public:
    std::vector<int> counts{10};
    std::optional<Size> size;  // nullopt: the layout's item size
    std::function<std::optional<Size>(const IndexPath&)> sizeFor;
    std::optional<EdgeInsets> inset;
    std::optional<double> lineSpacing;
    std::optional<double> interSpacing;
    Log asked;
    std::vector<IndexPath> cellsAsked;
    std::vector<IndexPath> selected;
    std::vector<IndexPath> displayed;
    long sizeQueries = 0;
    bool allowSelect = true;

    int numberOfSections(CollectionView&) override {
        asked.push_back("sections");
        return static_cast<int>(counts.size());
    }
    int numberOfItemsInSection(CollectionView&, int s) override {
        asked.push_back("items:" + std::to_string(s));
        return counts[s];
    }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, const IndexPath& ip) override {
        cellsAsked.push_back(ip);
        auto cell = std::static_pointer_cast<NumberCell>(cv.dequeueReusableCell("num", ip));
        cell->label->setText(std::to_string(ip.section) + "/" + std::to_string(ip.item));
        return cell;
    }
    std::optional<Size> sizeForItemAt(CollectionView&, CollectionViewLayout&, const IndexPath& ip) override {
        ++sizeQueries;
        if (sizeFor) return sizeFor(ip);
        return size;
    }
    std::optional<EdgeInsets> insetForSectionAt(CollectionView&, CollectionViewLayout&, int) override { return inset; }
    std::optional<double> minimumLineSpacingForSectionAt(CollectionView&, CollectionViewLayout&, int) override {
        return lineSpacing;
    }
    std::optional<double> minimumInteritemSpacingForSectionAt(CollectionView&, CollectionViewLayout&, int) override {
        return interSpacing;
    }
    bool shouldSelectItemAt(CollectionView&, const IndexPath&) override { return allowSelect; }
    void didSelectItemAt(CollectionView&, const IndexPath& ip) override {
        selected.push_back(ip);
        told.push_back("select " + std::to_string(ip.item));
    }
    void didDeselectItemAt(CollectionView&, const IndexPath& ip) override {
        told.push_back("deselect " + std::to_string(ip.item));
    }
    Log told;  // selections and deselections, in order
    void willDisplay(CollectionView&, CollectionViewCell&, const IndexPath& ip) override { displayed.push_back(ip); }
};

class CollectionTest : public ViewModelTest {
protected:
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<CollectionView> cv;

    // A collection view on screen, laid out.
    void makeGrid(const Rect& frame, std::function<void(CollectionViewFlowLayout&)> configure = {}) {
        auto vc = std::make_shared<ViewController>();
        show(vc);
        cv = std::make_shared<CollectionView>(frame);
        if (configure) configure(*cv->flowLayout());
        cv->registerClass<NumberCell>("num");
        cv->setDataSource(source);
        cv->setDelegate(source);
        vc->view()->addSubview(cv);
        window->layoutIfNeeded();
    }
    std::set<IndexPath> visible() {
        auto v = cv->indexPathsForVisibleItems();
        return {v.begin(), v.end()};
    }
};

TEST_F(CollectionTest, AsksCountsThenCellsForTheVisibleItemsOnly) {
    source->counts = {100, 3};
    source->size = Size{180, 100};
    makeGrid({0, 0, 375, 500}, [](CollectionViewFlowLayout& l) {
        l.setMinimumLineSpacing(10);
        l.setMinimumInteritemSpacing(0);
    });
    EXPECT_EQ(source->asked, (Log{"sections", "items:0", "items:1"}));
    // One size question per item, as the flow layout prepares.
    EXPECT_EQ(source->sizeQueries, 103);
    // Rows of two, 110 points apart: rows 0..4 meet a 500-point window.
    std::set<IndexPath> expected;
    for (int i = 0; i < 10; ++i) expected.insert({0, i});
    EXPECT_EQ(visible(), expected);
    EXPECT_EQ(std::set<IndexPath>(source->cellsAsked.begin(), source->cellsAsked.end()), expected);
    EXPECT_EQ(source->cellsAsked.size(), 10u);
    EXPECT_EQ(source->displayed.size(), 10u);
    EXPECT_EQ(cv->contentSize(), (Size{375, 5490 + 210}));
    // Nothing is asked again without a reason.
    source->asked.clear();
    source->cellsAsked.clear();
    window->layoutIfNeeded();
    EXPECT_TRUE(source->asked.empty());
    EXPECT_TRUE(source->cellsAsked.empty());
    // reloadData asks everything again at the next layout.
    cv->reloadData();
    window->layoutIfNeeded();
    EXPECT_EQ(source->asked, (Log{"sections", "items:0", "items:1"}));
    EXPECT_EQ(source->cellsAsked.size(), 10u);
}

TEST_F(CollectionTest, ScrolledOutCellsAreReusedAfterPrepareForReuse) {
    source->counts = {60};
    source->size = Size{180, 100};
    makeGrid({0, 0, 375, 500}, [](CollectionViewFlowLayout& l) { l.setMinimumInteritemSpacing(0); });
    std::size_t created = cv->cellsCreated();
    EXPECT_EQ(created, 10u);
    source->cellsAsked.clear();
    cv->setContentOffset({0, 1100});  // rows 10.. now
    EXPECT_EQ(cv->cellsCreated(), created);
    int reused = 0;
    for (auto& c : cv->visibleCells()) reused += std::static_pointer_cast<NumberCell>(c)->reuses;
    EXPECT_EQ(reused, 10);
    EXPECT_EQ(cv->cellForItem({0, 20})->isDescendantOf(cv.get()), true);
    EXPECT_EQ(std::static_pointer_cast<NumberCell>(cv->cellForItem({0, 20}))->label->text(), "0/20");
    EXPECT_EQ(cv->cellForItem({0, 0}), nullptr);
}

TEST_F(CollectionTest, FlowLayoutFrames) {
    struct Case {
        const char* name;
        Rect frame;
        CollectionViewFlowLayout::ScrollDirection direction;
        int count;
        std::optional<Size> size;
        EdgeInsets inset;
        double line;
        double inter;
        bool rtl;
        std::vector<std::pair<int, Rect>> expected;
    };
    using SD = CollectionViewFlowLayout::ScrollDirection;
    const Case cases[] = {
        // The series grid: (375 - 7) x 0.5 wide, frame height / 2.5 high;
        // lines are justified, a lone item is centred.
        {"two columns", {0, 0, 375, 500}, SD::vertical, 3, Size{184, 200}, {}, 10, 0, false,
         {{0, {0, 0, 184, 200}}, {1, {191, 0, 184, 200}}, {2, {95.5, 210, 184, 200}}}},
        {"section insets", {0, 0, 300, 400}, SD::vertical, 4, Size{100, 50}, {10, 20, 5, 20}, 8, 10, false,
         {{0, {20, 10, 100, 50}}, {1, {180, 10, 100, 50}}, {2, {20, 68, 100, 50}}, {3, {180, 68, 100, 50}}}},
        {"three to a row", {0, 0, 320, 400}, SD::vertical, 4, Size{100, 40}, {}, 0, 5, false,
         {{0, {0, 0, 100, 40}}, {1, {110, 0, 100, 40}}, {2, {220, 0, 100, 40}}, {3, {110, 40, 100, 40}}}},
        {"layout item size", {0, 0, 200, 400}, SD::vertical, 2, std::nullopt, {}, 10, 10, false,
         {{0, {0, 0, 50, 50}}, {1, {150, 0, 50, 50}}}},
        {"horizontal strip", {0, 0, 390, 50}, SD::horizontal, 4, Size{390 / 3.5, 50}, {}, 0, 0, false,
         {{0, {0, 0, 390 / 3.5, 50}}, {1, {390 / 3.5, 0, 390 / 3.5, 50}}}},
        {"right-to-left strip", {0, 0, 300, 50}, SD::horizontal, 2, Size{100, 50}, {}, 10, 0, true,
         {{0, {200, 0, 100, 50}}, {1, {90, 0, 100, 50}}}},
        {"right-to-left grid", {0, 0, 300, 400}, SD::vertical, 3, Size{140, 60}, {}, 0, 10, true,
         {{0, {160, 0, 140, 60}}, {1, {0, 0, 140, 60}}, {2, {80, 60, 140, 60}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source = std::make_shared<Source>();
        source->counts = {c.count};
        source->size = c.size;
        makeGrid(c.frame, [&](CollectionViewFlowLayout& l) {
            l.setScrollDirection(c.direction);
            l.setSectionInset(c.inset);
            l.setMinimumLineSpacing(c.line);
            l.setMinimumInteritemSpacing(c.inter);
        });
        if (c.rtl) {
            cv->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
            cv->collectionViewLayout()->invalidateLayout();
            window->layoutIfNeeded();
        }
        for (auto& [item, rect] : c.expected) {
            auto f = cv->layoutFrameForItem({0, item});
            ASSERT_TRUE(f.has_value());
            EXPECT_TRUE(nearlyEqual(*f, rect, 1e-9))
                << "item " << item << ": " << f->x() << "," << f->y() << " " << f->width() << "x" << f->height();
        }
    }
}

TEST_F(CollectionTest, DelegateOverridesOfInsetsAndSpacingWin) {
    source->counts = {3};
    source->size = Size{100, 40};
    source->inset = EdgeInsets{4, 4, 4, 4};
    source->lineSpacing = 2;
    source->interSpacing = 1;
    makeGrid({0, 0, 209, 300}, [](CollectionViewFlowLayout& l) {
        l.setSectionInset({50, 50, 50, 50});
        l.setMinimumLineSpacing(30);
    });
    EXPECT_EQ(*cv->layoutFrameForItem({0, 1}), (Rect{105, 4, 100, 40}));
    EXPECT_EQ(*cv->layoutFrameForItem({0, 2}), (Rect{54.5, 46, 100, 40}));
    EXPECT_EQ(cv->contentSize().height, 4 + 40 + 2 + 40 + 4);
}

TEST_F(CollectionTest, TheContentInsetNarrowsLinesWithoutMovingFrames) {
    source->counts = {3};
    source->size = Size{120, 40};
    auto vc = std::make_shared<ViewController>();
    show(vc);
    cv = std::make_shared<CollectionView>(Rect{0, 0, 300, 400});
    cv->flowLayout()->setMinimumInteritemSpacing(10);
    cv->setContentInset({10, 20, 0, 20});
    cv->registerClass<NumberCell>("num");
    cv->setDataSource(source);
    cv->setDelegate(source);
    vc->view()->addSubview(cv);
    window->layoutIfNeeded();
    // 260 points for the line: two items, justified inside it.
    EXPECT_EQ(*cv->layoutFrameForItem({0, 1}), (Rect{140, 0, 120, 40}));
    EXPECT_EQ(cv->contentSize().width, 260);
    EXPECT_EQ(cv->minContentOffset(), (Point{-20, -10}));
    cv->setContentOffset(cv->minContentOffset());
    window->tap(Point{25, 15});
    EXPECT_EQ(source->selected, (std::vector<IndexPath>{{0, 0}}));
}

TEST_F(CollectionTest, RightToLeftStripStartsScrolledToItsFirstItem) {
    source->counts = {10};
    source->size = Size{100, 50};
    auto vc = std::make_shared<ViewController>();
    show(vc);
    cv = std::make_shared<CollectionView>(Rect{0, 0, 300, 50});
    cv->flowLayout()->setScrollDirection(CollectionViewFlowLayout::ScrollDirection::horizontal);
    cv->flowLayout()->setMinimumLineSpacing(0);
    cv->setSemanticContentAttribute(SemanticContentAttribute::forceRightToLeft);
    cv->registerClass<NumberCell>("num");
    cv->setDataSource(source);
    cv->setDelegate(source);
    vc->view()->addSubview(cv);
    window->layoutIfNeeded();
    EXPECT_EQ(cv->contentOffset().x, 700);
    EXPECT_EQ(visible(), (std::set<IndexPath>{{0, 0}, {0, 1}, {0, 2}}));
    // The first item is at the right; dragging right reveals later items.
    window->tap(Point{290, 25});
    EXPECT_EQ(source->selected, (std::vector<IndexPath>{{0, 0}}));
    window->drag({100, 25}, {300, 25});
    EXPECT_EQ(cv->contentOffset().x, 500);
    EXPECT_TRUE(visible().count({0, 4}));
}

TEST_F(CollectionTest, AMillionItemsKeepABoundedNumberOfCells) {
    source->counts = {1000000};
    source->size = Size{180, 100};
    makeGrid({0, 0, 375, 700}, [](CollectionViewFlowLayout& l) { l.setMinimumInteritemSpacing(0); });
    EXPECT_EQ(cv->contentSize().height, 500000 * 110 - 10);
    std::size_t maxVisible = 0;
    // Drags through the input path, wheel scrolls, and jumps.
    for (int i = 0; i < 40; ++i) {
        window->drag({200, 650}, {200, 50});
        window->scroll({200, 300}, 0, 5000);
        maxVisible = std::max(maxVisible, cv->visibleCells().size());
    }
    cv->scrollToItem({0, 999999}, ScrollPosition::bottom, false);
    EXPECT_TRUE(cv->cellForItem({0, 999999}) != nullptr);
    cv->scrollToItem({0, 500001}, ScrollPosition::centeredVertically, false);
    EXPECT_TRUE(cv->cellForItem({0, 500001}) != nullptr);
    maxVisible = std::max(maxVisible, cv->visibleCells().size());
    EXPECT_LE(maxVisible, 16u);
    // Cells made: what one screen needs plus a row in flight, not millions.
    EXPECT_LE(cv->cellsCreated(), 20u);
    EXPECT_LE(cv->subviews().size(), 20u);
    EXPECT_LE(cv->reusePoolSize(), 20u);
}

TEST_F(CollectionTest, ATapSelectsTheItemUnderThePoint) {
    source->counts = {20};
    source->size = Size{180, 100};
    makeGrid({0, 100, 375, 500}, [](CollectionViewFlowLayout& l) { l.setMinimumInteritemSpacing(0); });
    // Row 1, right column; the label inside takes no touches so the cell does.
    window->tap(Point{300, 100 + 110 + 50});
    EXPECT_EQ(source->selected, (std::vector<IndexPath>{{0, 3}}));
    EXPECT_TRUE(cv->cellForItem({0, 3})->isSelected());
    // Tapping a cell's label by view goes through the same path.
    auto cell = std::static_pointer_cast<NumberCell>(cv->cellForItem({0, 4}));
    EXPECT_TRUE(window->tap(cell->label));
    EXPECT_EQ(source->selected.back(), (IndexPath{0, 4}));
    EXPECT_FALSE(cv->cellForItem({0, 3})->isSelected());
    // A drag that scrolls selects nothing; a refused selection neither.
    window->drag({100, 500}, {100, 300});
    EXPECT_EQ(source->selected.size(), 2u);
    source->allowSelect = false;
    window->tap(Point{100, 150});
    EXPECT_EQ(source->selected.size(), 2u);
}

TEST_F(CollectionTest, ReloadItemsAsksForTheVisibleItemAgain) {
    source->counts = {30};
    source->size = Size{180, 100};
    makeGrid({0, 0, 375, 300}, [](CollectionViewFlowLayout& l) { l.setMinimumInteritemSpacing(0); });
    source->cellsAsked.clear();
    long sizesBefore = source->sizeQueries;
    cv->reloadItems({{0, 1}, {0, 25}});
    // Only the visible one gets a new cell; the layout asks sizes again.
    EXPECT_EQ(source->cellsAsked, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(source->sizeQueries - sizesBefore, 30);
    EXPECT_EQ(std::static_pointer_cast<NumberCell>(cv->cellForItem({0, 1}))->label->text(), "0/1");
}

TEST_F(CollectionTest, CellsComeFromRegisteredFactoriesAndNibs) {
    Nib::setProvider([](const std::string& name) -> std::shared_ptr<Nib> {
        if (name != "OneItemCell") return nullptr;
        return std::make_shared<Nib>(name, [] {
            return std::vector<std::shared_ptr<Object>>{std::make_shared<NumberCell>()};
        });
    });
    auto view = std::make_shared<CollectionView>(Rect{0, 0, 100, 100});
    view->registerNib(Nib::named("OneItemCell"), "oneitem");
    auto cell = view->dequeueReusableCell("oneitem", {0, 0});
    EXPECT_NE(std::dynamic_pointer_cast<NumberCell>(cell), nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "oneitem");
    EXPECT_THROW(view->dequeueReusableCell("unknown", {0, 0}), std::invalid_argument);
    EXPECT_EQ(Nib::named("Missing"), nullptr);
    Nib::setProvider(nullptr);
}

TEST_F(CollectionTest, ProgrammaticSelectionTellsTheDelegateNothing) {
    source->counts = {10};
    source->size = Size{100, 100};
    makeGrid({0, 0, 375, 300});
    cv->selectItem(IndexPath{0, 2}, false, ScrollPosition::none);
    EXPECT_TRUE(source->selected.empty());
    EXPECT_TRUE(cv->cellForItem({0, 2})->isSelected());
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 2}}));
    cv->selectItem(std::nullopt, false, ScrollPosition::none);
    EXPECT_FALSE(cv->cellForItem({0, 2})->isSelected());
}

TEST_F(CollectionTest, TapsFollowTheSelectionRule) {
    struct Case {
        const char* name;
        bool multiple;
        bool allowsSelection;
        bool shouldSelect;
        std::vector<int> taps;
        Log told;
        std::vector<int> selectedAfter;
    };
    const Case cases[] = {
        {"single: a second item replaces the first", false, true, true, {0, 2}, {"select 0", "deselect 0", "select 2"}, {2}},
        {"single: tapping the selected item selects it again", false, true, true, {1, 1}, {"select 1", "select 1"}, {1}},
        {"multiple: items add up, a second tap deselects",
         true, true, true, {0, 2, 0}, {"select 0", "select 2", "deselect 0"}, {2}},
        {"the delegate declines", false, true, false, {0, 2}, {}, {}},
        {"selection is off", true, false, true, {0, 2}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source = std::make_shared<Source>();
        source->counts = {4};
        source->size = Size{100, 100};
        source->allowSelect = c.shouldSelect;
        makeGrid({0, 0, 375, 300});
        cv->setAllowsMultipleSelection(c.multiple);
        cv->setAllowsSelection(c.allowsSelection);
        for (int item : c.taps) window->tap(cv->cellForItem({0, item}));
        EXPECT_EQ(source->told, c.told);
        std::vector<IndexPath> expected;
        for (int item : c.selectedAfter) expected.push_back({0, item});
        EXPECT_EQ(cv->indexPathsForSelectedItems(), expected);
        for (int item = 0; item < 4; ++item) {
            bool shouldBe = std::find(c.selectedAfter.begin(), c.selectedAfter.end(), item) != c.selectedAfter.end();
            EXPECT_EQ(cv->cellForItem({0, item})->isSelected(), shouldBe) << item;
        }
    }
}

}  // namespace
}  // namespace zv::ui::testing
