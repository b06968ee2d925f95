// Cells from storyboard prototypes and from nibs, dequeued by a collection
// view on screen, arrive with their content and outlets.
#include "fixture.h"

namespace zv::ui::sbtest {
namespace {

class CellsTest : public StoryboardTest {
protected:
    Storyboard board = Storyboard::load(fixture("basic.storyboard.json"));

    // The showcase on screen with its grid showing `count` cells of `reuseId`.
    std::shared_ptr<ShowcaseController> showGrid(const std::string& reuseId, int count,
                                                 const std::function<void(CollectionView&)>& prepare = {}) {
        auto vc = board.instantiateAs<ShowcaseController>("showcase");
        vc->reuseId = reuseId;
        vc->count = count;
        vc->loadViewIfNeeded();
        auto grid = vc->grid.lock();
        if (prepare) prepare(*grid);
        show(vc);
        grid->reloadData();
        window->layoutIfNeeded();
        return vc;
    }

    static void expectTile(const std::shared_ptr<CollectionViewCell>& c, const std::string& caption) {
        auto cell = std::dynamic_pointer_cast<TileCell>(c);
        ASSERT_TRUE(cell) << (c ? c->className() : "no cell");
        auto label = cell->caption.lock();
        auto picture = cell->picture.lock();
        ASSERT_TRUE(label);
        ASSERT_TRUE(picture);
        EXPECT_EQ(label->text(), caption);
        EXPECT_TRUE(label->isDescendantOf(cell->contentView().get()));
        EXPECT_TRUE(picture->isDescendantOf(cell->contentView().get()));
        EXPECT_EQ(cell->frame().size, (Size{180, 100})) << "sized by the flow layout";
    }
};

TEST_F(CellsTest, PrototypeCellsAreBuiltPerDequeueWithTheirOutlets) {
    auto vc = showGrid("tile", 4);
    auto cells = vc->grid.lock()->visibleCells();
    ASSERT_EQ(cells.size(), 4u);
    for (auto& c : cells) expectTile(c, "prototype");
    // Every cell has its own subviews.
    auto a = std::dynamic_pointer_cast<TileCell>(cells[0]);
    auto b = std::dynamic_pointer_cast<TileCell>(cells[1]);
    EXPECT_NE(a->caption.lock(), b->caption.lock());
}

TEST_F(CellsTest, NibCellsRegisteredByNameHaveTheirOutlets) {
    auto vc = showGrid("nibTile", 3, [](CollectionView& grid) {
        auto nib = Nib::named("TileCell");
        ASSERT_TRUE(nib);
        grid.registerNib(nib, "nibTile");
    });
    auto cells = vc->grid.lock()->visibleCells();
    ASSERT_EQ(cells.size(), 3u);
    for (auto& c : cells) {
        expectTile(c, "nib");
        auto picture = std::dynamic_pointer_cast<TileCell>(c)->picture.lock();
        EXPECT_EQ(picture->image().name(), "dot.png");
        EXPECT_TRUE(picture->image().pixels());
    }
    EXPECT_EQ(cells[0]->backgroundColor(), Color::hex(0x101010));
}

TEST_F(CellsTest, ANibReadFromItsFileBuildsFreshObjectsEachTime) {
    auto nib = loadNib(fixture("nibs/TileCell.nib.json"));
    EXPECT_EQ(nib->name(), "TileCell");
    auto first = nib->instantiateFirst<TileCell>();
    auto second = nib->instantiateFirst<TileCell>();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_NE(first->caption.lock(), second->caption.lock());
}

}  // namespace
}  // namespace zv::ui::sbtest
