// View geometry: hit testing, coordinate conversion, autoresizing and
// layout passes.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class GeometryTest : public ViewModelTest {};

TEST_F(GeometryTest, HitTestingSkipsViewsThatCannotTakeTheTouch) {
    struct Case {
        const char* name;
        std::function<void(View& parent, View& child)> setup;
        bool childHit;   // else the parent
        bool parentHit;  // else nothing
    };
    const Case cases[] = {
        {"plain", [](View&, View&) {}, true, true},
        {"hidden child", [](View&, View& c) { c.setHidden(true); }, false, true},
        {"nearly transparent child", [](View&, View& c) { c.setAlpha(0.009); }, false, true},
        {"faint but visible child", [](View&, View& c) { c.setAlpha(0.01); }, true, true},
        {"child takes no touches", [](View&, View& c) { c.setUserInteractionEnabled(false); }, false, true},
        {"parent takes no touches", [](View& p, View&) { p.setUserInteractionEnabled(false); }, false, false},
        {"hidden parent", [](View& p, View&) { p.setHidden(true); }, false, false},
        // A point outside the parent misses its subviews even unclipped.
        {"child outside an unclipped parent",
         [](View& p, View& c) {
             p.setClipsToBounds(false);
             c.setFrame({150, 10, 40, 40});
         },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<View>(Rect{0, 0, 400, 400});
        auto parent = std::make_shared<View>(Rect{100, 100, 100, 100});
        auto child = std::make_shared<View>(Rect{10, 10, 40, 40});
        root->addSubview(parent);
        parent->addSubview(child);
        c.setup(*parent, *child);
        // The child's centre in root coordinates (for the "outside" case, a
        // point beyond the parent's right edge).
        Point p = child->convertPointTo(child->bounds().center(), root.get());
        auto hit = root->hitTest(p);
        if (c.childHit)
            EXPECT_EQ(hit, child);
        else if (c.parentHit)
            EXPECT_EQ(hit, parent);
        else
            EXPECT_EQ(hit, root);
    }
}

TEST_F(GeometryTest, ConversionFollowsScrollOffsetsAndScale) {
    auto root = std::make_shared<View>(Rect{0, 0, 400, 800});
    auto scroller = std::make_shared<ScrollView>(Rect{0, 100, 400, 300});
    scroller->setContentSize({400, 2000});
    auto item = std::make_shared<View>(Rect{50, 500, 100, 100});
    root->addSubview(scroller);
    scroller->addSubview(item);
    scroller->setContentOffset({0, 450});
    EXPECT_EQ(item->convertPointTo({0, 0}, root.get()), (Point{50, 150}));
    EXPECT_EQ(root->convertPointTo({60, 160}, item.get()), (Point{10, 10}));
    EXPECT_EQ(item->convertRectTo(item->bounds(), nullptr), (Rect{50, 150, 100, 100}));
    EXPECT_EQ(root->hitTest({60, 160}), item);

    // Scaled about its centre: the corners move in.
    item->setTransform(Transform::scale(0.5, 0.5));
    EXPECT_EQ(item->convertPointTo({0, 0}, root.get()), (Point{75, 175}));
    EXPECT_EQ(root->hitTest({60, 160}), scroller);
    EXPECT_EQ(root->hitTest({80, 180}), item);
}

TEST_F(GeometryTest, AutoresizingFollowsTheMask) {
    using namespace Autoresizing;
    struct Case {
        const char* name;
        unsigned mask;
        Rect expected;  // child starts at {20, 30, 100, 50} in 300 x 400, then 400 x 600
    };
    const Case cases[] = {
        {"fixed", none, {20, 30, 100, 50}},
        {"flexible size", flexibleSize, {20, 30, 200, 250}},
        {"pinned right", flexibleLeftMargin, {120, 30, 100, 50}},
        {"pinned bottom", flexibleTopMargin, {20, 230, 100, 50}},
        {"centred", flexibleLeftMargin | flexibleRightMargin | flexibleTopMargin | flexibleBottomMargin,
         // Margins grow in proportion: 20:180 share 100, 30:320 share 200.
         {30, 30 + 200 * 30.0 / 350, 100, 50}},
        {"width and right margin", flexibleWidth | flexibleRightMargin,
         // Width 100 and margin 180 share the 100 in proportion.
         {20, 30, 100 + 100 * 100.0 / 280, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<View>(Rect{0, 0, 300, 400});
        auto child = std::make_shared<View>(Rect{20, 30, 100, 50});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 400, 600});
        EXPECT_TRUE(nearlyEqual(child->frame(), c.expected, 1e-9))
            << child->frame().x() << "," << child->frame().y() << " " << child->frame().width() << "x"
            << child->frame().height();
    }
    // Turned off on the parent, nothing moves.
    auto parent = std::make_shared<View>(Rect{0, 0, 300, 400});
    auto child = std::make_shared<View>(Rect{20, 30, 100, 50});
    child->setAutoresizingMask(flexibleSize);
    parent->setAutoresizesSubviews(false);
    parent->addSubview(child);
    parent->setFrame({0, 0, 400, 600});
    EXPECT_EQ(child->frame(), (Rect{20, 30, 100, 50}));
}

class CountingView : public View {
public:
    using View::View;
    int layouts = 0;
    void layoutSubviews() override { ++layouts; }
};

TEST_F(GeometryTest, LayoutRunsOncePerRequestOnTheMainQueue) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    auto v = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    vc->view()->addSubview(v);
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(v->layouts, 1);
    v->setNeedsLayout();
    v->setNeedsLayout();
    EXPECT_EQ(v->layouts, 1);
    MainQueue::main().runUntilIdle();
    EXPECT_EQ(v->layouts, 2);
    v->setFrame({0, 0, 20, 10});  // a new size asks for layout
    window->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 3);
}

TEST_F(GeometryTest, HierarchyEditsKeepLinksAndOrder) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    b->setTag(7);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubviewBelow(c, a.get());
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(root->subviews().back(), c);
    EXPECT_EQ(root->viewWithTag(7), b);
    // Moving a view to another parent leaves the first.
    a->addSubview(b);
    EXPECT_EQ(b->superview(), a);
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_TRUE(b->isDescendantOf(root.get()));
    // A view cannot contain its ancestor.
    b->addSubview(root);
    EXPECT_EQ(root->superview(), nullptr);
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(root->viewWithTag(7), nullptr);
}

TEST_F(GeometryTest, AHeightConstraintResizesItsView) {
    auto cell = std::make_shared<TableViewCell>(Rect{0, 0, 390, 100});
    auto grid = std::make_shared<View>(Rect{0, 40, 390, 10});
    cell->contentView()->addSubview(grid);
    auto height = std::make_shared<LayoutConstraint>(grid, LayoutConstraint::Attribute::height, 10);
    height->setConstant(std::ceil(5 / 2.0) * 170);
    EXPECT_EQ(grid->frame().height(), 510);
    EXPECT_EQ(cell->fittingHeight(), 550);
}

}  // namespace
}  // namespace zv::ui::testing
