// Static tables: row heights from the delegate, the design height or the
// cell's content, selection through the input path, row reloads.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

// Heights by mode, as the sign-in screen's table has them.
class FormController : public TableViewController {
public:
    // accountMode decides which of rows 1 and 2 collapses to height 0. The tests flip it between
    // the first layout and the reload, so the two rows trade places in the layout.
    bool accountMode = false;
    std::vector<IndexPath> selected;
    int heightQueries = 0;
    // The height for each row is fixed by its index and the mode. With accountMode false, rows 0
    // to 4 get 180, 0, 60, 100 and 0. Row 4 reaches the default case, which returns 0.
    std::optional<double> heightForRowAt(TableView&, const IndexPath& ip) override {
        ++heightQueries;
        switch (ip.row()) {
            case 0: return 180;
            case 1: return accountMode ? 150 : 0;
            case 2: return accountMode ? 0 : 60;
            case 3: return 100;
            default: return 0;
        }
    }
    // Only the delegate path fills these vectors. Selecting in code leaves them alone, which the
    // second test checks through their sizes.
    void didSelectRowAt(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    void didDeselectRowAt(TableView&, const IndexPath& ip) override { deselected.push_back(ip); }
    std::vector<IndexPath> deselected;
};

// The fixture makes five 390 x 44 cells labelled "row 0" to "row 4". It loads the controller's
// view, installs the cells as one static section and then shows the controller. This order lets
// the first layout see every row.
class TableTest : public ViewModelTest {
protected:
    std::shared_ptr<FormController> form = std::make_shared<FormController>();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    void SetUp() override {
        ViewModelTest::SetUp();
        for (int i = 0; i < 5; ++i) {
            auto c = std::make_shared<TableViewCell>(Rect{0, 0, 390, 44});
            c->textLabel()->setText("row " + std::to_string(i));
            cells.push_back(c);
        }
        form->loadViewIfNeeded();
        form->tableView()->setStaticSections({cells});
        show(form);
    }
};

TEST_F(TableTest, RowHeightsFollowTheDelegate) {
    auto tv = form->tableView();
    struct Row {
        int row;
        double y;
        double height;
    };
    // Each y is the running sum of the heights above it: 0, 180, 180 + 0, 180 + 60 = 240, 240 +
    // 100 = 340. The last row has height 0, so it sits at 340, which is also the content height.
    const Row playlist[] = {{0, 0, 180}, {1, 180, 0}, {2, 180, 60}, {3, 240, 100}, {4, 340, 0}};
    for (auto& r : playlist) EXPECT_EQ(tv->rectForRow({0, r.row}), (Rect{0, r.y, 390, r.height})) << r.row;
    EXPECT_EQ(tv->contentSize().height, 340);

    // A mode switch: reload a row, then the table.
    form->accountMode = true;
    // The row reload records the fade on row 2's cell. reloadData then asks the delegate for every
    // height again, and layoutIfNeeded applies the new frames.
    tv->reloadRows({{0, 2}}, TableRowAnimation::fade);
    tv->reloadData();
    window->layoutIfNeeded();
    // In account mode the heights are 180, 150, 0 and 100, so y runs 0, 180, 330 and 330. Row 4 is
    // not checked.
    const Row account[] = {{0, 0, 180}, {1, 180, 150}, {2, 330, 0}, {3, 330, 100}};
    for (auto& r : account) EXPECT_EQ(tv->rectForRow({0, r.row}), (Rect{0, r.y, 390, r.height})) << r.row;
    // The fade was recorded on the reloaded row's cell.
    bool faded = false;
    // The effect's view is a weak reference, so it is locked before it is compared with cells[2].
    for (auto& e : window->effects())
        if (e.kind == EffectKind::transition && e.view.lock() == cells[2]) faded = true;
    EXPECT_TRUE(faded);
}

TEST_F(TableTest, TapsSelectRowsButRowsOfHeightZeroTakeNoTouch) {
    // Row 1 has height 0 at y 180: a tap there lands on row 2.
    window->tap(Point{100, 185});
    EXPECT_EQ(form->selected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(cells[2]->isSelected());
    // The point at y 250 falls in row 3 (240 to 340). Selecting row 3 deselects row 2, so at most
    // one row is selected at a time.
    window->tap(Point{100, 250});
    EXPECT_EQ(form->selected.back(), (IndexPath{0, 3}));
    EXPECT_EQ(form->deselected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_FALSE(cells[2]->isSelected());
    EXPECT_EQ(form->tableView()->indexPathForSelectedRow(), (IndexPath{0, 3}));
    // A cell of height zero offers nothing to hit, so tap() returns false.
    EXPECT_FALSE(window->tap(cells[1]));

    // In code: the delegate hears nothing, and nullopt clears.
    form->tableView()->selectRow(IndexPath{0, 0}, false);
    EXPECT_TRUE(cells[0]->isSelected());
    EXPECT_FALSE(cells[3]->isSelected());
    form->tableView()->selectRow(std::nullopt, false);
    EXPECT_FALSE(cells[0]->isSelected());
    EXPECT_EQ(form->tableView()->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(form->selected.size(), 2u);
    EXPECT_EQ(form->deselected.size(), 1u);
}

TEST_F(TableTest, DesignHeightsAndSelfSizingRows) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 390, 844}, TableViewStyle::plain);
    auto designed = std::make_shared<TableViewCell>(Rect{0, 0, 390, 72});
    designed->setDesignHeight(72);
    auto sizing = std::make_shared<TableViewCell>(Rect{0, 0, 390, 44});
    auto grid = std::make_shared<View>(Rect{0, 30, 390, 340});
    sizing->contentView()->addSubview(grid);
    sizing->setContentBottomPadding(8);
    // An automatic height comes from the content. The grid's bottom is 30 + 340 = 370, and the
    // 8-point padding brings it to 378.
    sizing->setDesignHeight(TableView::automaticDimension);
    auto plain = std::make_shared<TableViewCell>();
    // Each section has a 20-point header. Row (0,0) starts at 20 and row (0,1) at 20 + 72 = 92,
    // ending at 470. The next header brings section 1's row to 490, and a cell with no design
    // height gets 44.
    table->setStaticSections({{designed, sizing}, {plain}});
    table->setSectionHeaderHeight(20);
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 0}), (Rect{0, 20, 390, 72}));
    EXPECT_EQ(table->rectForRow({0, 1}), (Rect{0, 92, 390, 378}));
    EXPECT_EQ(table->rectForRow({1, 0}), (Rect{0, 490, 390, 44}));
    EXPECT_EQ(table->numberOfSections(), 2);
    // The grid grows: the row follows after a reload.
    grid->setFrame({0, 30, 390, 510});
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 548);
}

TEST_F(TableTest, TheBackgroundViewStaysBehindTheRowsWhileScrolling) {
    auto tv = form->tableView();
    auto bg = std::make_shared<ImageView>(Image::named("bg.png"));
    tv->setBackgroundView(bg);
    window->layoutIfNeeded();
    // The background is kept as the first subview, so it draws behind every row.
    EXPECT_EQ(tv->subviews().front(), bg);
    EXPECT_EQ(bg->frame(), tv->bounds());
    EXPECT_EQ(bg->image().name(), "bg.png");
    tv->setContentSize({390, 2000});
    // Scrolling moves the bounds origin to y 300. The background's frame follows the bounds rather
    // than the content.
    tv->setContentOffset({0, 300});
    EXPECT_EQ(bg->frame(), tv->bounds());
    EXPECT_EQ(bg->frame().y(), 300);
}

}  // namespace
}  // namespace zv::ui::testing
