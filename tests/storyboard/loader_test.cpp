// Building scenes: view trees with their frames and properties, outlets,
// constraints, static tables, bundled images, and where resources are found.
#include <cstdlib>

#include "fixture.h"

namespace zv::ui::sbtest {
namespace {

class LoaderTest : public StoryboardTest {
protected:
    Storyboard board = Storyboard::load(fixture("basic.storyboard.json"));
};

// A 2 x 1 PNG: opaque red, then blue at alpha 128. Premultiplied ARGB32 in
// native order is B, G, R, A per pixel on this little-endian host.
void expectDotPixels(const Image& img) {
    ASSERT_TRUE(img.pixels());
    const auto& px = *img.pixels();
    ASSERT_EQ(px.width, 2);
    ASSERT_EQ(px.height, 1);
    ASSERT_GE(px.pixels.size(), 8u);
    EXPECT_EQ((std::vector<int>{px.pixels[0], px.pixels[1], px.pixels[2], px.pixels[3]}),
              (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ((std::vector<int>{px.pixels[4], px.pixels[5], px.pixels[6], px.pixels[7]}),
              (std::vector<int>{128, 0, 0, 128}));
}

TEST_F(LoaderTest, BuildsTheTreeWithFramesAndProperties) {
    auto vc = board.instantiateAs<ShowcaseController>("showcase");
    ASSERT_TRUE(vc);
    EXPECT_FALSE(vc->isViewLoaded()) << "the tree is built when the view loads, not before";
    EXPECT_EQ(vc->title(), "Showcase");
    auto root = vc->view();
    EXPECT_EQ(root->frame(), Rect(0, 0, 390, 844));
    EXPECT_EQ(root->autoresizingMask(), Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    EXPECT_EQ(root->backgroundColor(), Color::hex(0x202030));
    ASSERT_EQ(root->subviews().size(), 8u);

    auto title = std::dynamic_pointer_cast<Label>(root->subviews()[0]);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->frame(), Rect(20, 60, 350, 40));
    EXPECT_EQ(title->autoresizingMask(), Autoresizing::flexibleWidth);
    EXPECT_EQ(title->text(), "Hello");
    EXPECT_EQ(title->font(), (Font{"Noto Sans", 28, FontWeight::bold}));
    EXPECT_EQ(title->textColor(), Color::hex(0xFF0000, 128 / 255.0));
    EXPECT_EQ(title->textAlignment(), TextAlignment::center);
    EXPECT_EQ(title->numberOfLines(), 2);
    EXPECT_EQ(title->accessibilityIdentifier(), "showcase.title");

    auto heart = std::dynamic_pointer_cast<Button>(root->subviews()[1]);
    ASSERT_TRUE(heart);
    EXPECT_EQ(heart->buttonType(), ButtonType::custom);
    EXPECT_EQ(heart->tag(), 7);
    EXPECT_EQ(heart->title(ControlStates::normal), "Like");
    EXPECT_EQ(heart->title(ControlStates::selected), "Liked");
    EXPECT_EQ(heart->titleColor(ControlStates::normal), Color::white());
    EXPECT_EQ(heart->image(ControlStates::normal).systemName(), "suit.heart");
    EXPECT_EQ(heart->image(ControlStates::selected).systemName(), "suit.heart.fill");
    EXPECT_EQ(std::dynamic_pointer_cast<Button>(root->subviews()[2])->buttonType(), ButtonType::system);

    auto poster = std::dynamic_pointer_cast<ImageView>(root->subviews()[3]);
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->contentMode(), ContentMode::scaleAspectFit);
    EXPECT_EQ(poster->cornerRadius(), 6);
    EXPECT_TRUE(poster->clipsToBounds());
    EXPECT_EQ(poster->alpha(), 0.5);
    EXPECT_EQ(poster->image().name(), "dot.png");
    EXPECT_EQ(poster->image().scale(), 1);
    expectDotPixels(poster->image());
    // "badge.png" is found as its @2x file: same pixels, half the points.
    auto badge = std::dynamic_pointer_cast<ImageView>(root->subviews()[4]);
    EXPECT_EQ(badge->image().scale(), 2);
    EXPECT_EQ(badge->image().size(), (Size{1, 0.5}));

    auto field = std::dynamic_pointer_cast<TextField>(root->subviews()[5]);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholder(), "Search");
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(field->keyboardType(), KeyboardType::webSearch);
    EXPECT_EQ(field->semanticContentAttribute(), SemanticContentAttribute::forceRightToLeft);

    auto grid = std::dynamic_pointer_cast<CollectionView>(root->subviews()[7]);
    ASSERT_TRUE(grid);
    auto flow = grid->flowLayout();
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->itemSize(), (Size{180, 100}));
    EXPECT_EQ(flow->minimumLineSpacing(), 4);
    EXPECT_EQ(flow->minimumInteritemSpacing(), 2);
    EXPECT_EQ(flow->sectionInset(), (EdgeInsets{0, 5, 0, 5}));
    EXPECT_EQ(grid->dataSource().get(), static_cast<CollectionViewDataSource*>(vc.get()))
        << "\"owner\" in a view's outlets is the scene's controller";
}

TEST_F(LoaderTest, ConnectsOutletsToTheViewsTheyName) {
    auto vc = board.instantiateAs<ShowcaseController>("showcase");
    auto root = vc->view();
    EXPECT_EQ(vc->titleLabel.lock(), root->subviews()[0]);
    EXPECT_EQ(vc->heartButton.lock(), root->subviews()[1]);
    EXPECT_EQ(vc->poster.lock(), root->subviews()[3]);
    EXPECT_EQ(vc->field.lock(), root->subviews()[5]);
    EXPECT_EQ(vc->grid.lock(), root->subviews()[7]);
    for (auto& name : vc->outletNames()) EXPECT_TRUE(vc->isOutletConnected(name)) << name;
}

TEST_F(LoaderTest, ConstraintsAreKeptByTheirViewAndDriveItsSize) {
    auto vc = board.instantiateAs<ShowcaseController>("showcase");
    vc->loadViewIfNeeded();
    auto grid = vc->grid.lock();
    auto height = vc->gridHeight.lock();
    ASSERT_TRUE(height) << "the weak outlet still holds: the view keeps the constraint";
    EXPECT_EQ(height->firstItem(), grid);
    EXPECT_EQ(height->attribute(), LayoutConstraint::Attribute::height);
    EXPECT_EQ(grid->frame().height(), 280) << "the constant applies when the scene is built";
    height->setConstant(170);
    EXPECT_EQ(grid->frame(), Rect(0, 420, 390, 170));
}

TEST_F(LoaderTest, StaticTableRowsCarryTheirHeightsContentAndConnections) {
    auto vc = board.instantiateAs<FormController>("form");
    ASSERT_TRUE(vc);
    show(vc);
    auto table = vc->tableView();
    ASSERT_TRUE(table) << "the scene's table is the controller's view";
    EXPECT_EQ(table->style(), TableViewStyle::grouped);
    ASSERT_EQ(table->staticSectionCount(), 2);
    ASSERT_EQ(table->staticRowCount(0), 2);
    ASSERT_EQ(table->staticRowCount(1), 1);
    EXPECT_EQ(table->staticCell({0, 0})->designHeight(), 80);
    EXPECT_EQ(table->staticCell({0, 1})->designHeight(), TableView::automaticDimension);
    EXPECT_EQ(table->staticCell({0, 1})->contentBottomPadding(), 8);
    EXPECT_EQ(table->staticCell({1, 0})->selectionStyle(), TableViewCell::SelectionStyle::none);

    auto field = vc->nameField.lock();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isDescendantOf(table->staticCell({0, 0})->contentView().get()));
    EXPECT_EQ(field->placeholder(), "Name");
    // The self-sizing row is as tall as its content: label bottom 40 + 8.
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 0}).height(), 80);
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 48);

    auto save = std::dynamic_pointer_cast<Button>(table->staticCell({1, 0})->contentView()->subviews()[0]);
    ASSERT_TRUE(save);
    ASSERT_TRUE(window->tap(save));
    EXPECT_EQ(vc->saves, 1) << "a control in a static row sends to the scene's controller";
}

TEST_F(LoaderTest, NamedImagesAndNibsComeFromTheStoryboardsFolder) {
    expectDotPixels(Image::named("dot.png"));
    EXPECT_EQ(Image::named("dot.png").name(), "dot.png");
    EXPECT_FALSE(Image::named("absent.png").pixels());
    EXPECT_FALSE(Image::named("../images/dot.png").pixels()) << "names stay inside images/";
    EXPECT_TRUE(Nib::named("TileCell"));
    EXPECT_FALSE(Nib::named("Absent"));
    EXPECT_FALSE(Nib::named("../nibs/TileCell"));
}

TEST_F(LoaderTest, ScenesAreListedAndUnknownOnesRefused) {
    EXPECT_EQ(board.initialSceneIdentifier(), "showcase");
    EXPECT_EQ(board.sceneIdentifiers(),
              (std::vector<std::string>{"showcase", "detail", "navHome", "pusher", "tabs", "form"}));
    EXPECT_TRUE(std::dynamic_pointer_cast<ShowcaseController>(board.instantiateInitialViewController()));
    EXPECT_THROW(board.instantiateViewController("nope"), StoryboardError);
}

TEST(ResourcesDirectory, EnvironmentFirstThenTheSourceTree) {
    ::setenv("ZORIVEL_RESOURCES", "/tmp/elsewhere", 1);
    EXPECT_EQ(Storyboard::resourcesDirectory(), "/tmp/elsewhere");
    ::unsetenv("ZORIVEL_RESOURCES");
    EXPECT_EQ(Storyboard::resourcesDirectory(), ZV_RESOURCES_SOURCE);
}

}  // namespace
}  // namespace zv::ui::sbtest
