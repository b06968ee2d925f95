// The JSON picture of a view tree, finders, and the hooks the storyboard
// loader uses: the class registry, outlets and actions by name.
#include "fixture.h"

namespace zv::ui::testing {
namespace {

class SeriesCell : public CollectionViewCell {
public:
    ZV_CLASS(SeriesCell)
    SeriesCell() {
        outlet("portrait", portrait);
        outlet("name", name);
    }
    std::weak_ptr<ImageView> portrait;
    std::weak_ptr<Label> name;
};

class PageController : public ViewController {
public:
    ZV_CLASS(PageController)
    PageController() {
        outlet("fakButton", fakButton);
        action("lik:", &PageController::lik);
        action("back:", &PageController::back);
    }
    void lik(Object* sender) { likes.push_back(sender); }
    void back() { ++*backs; }
    std::weak_ptr<Button> fakButton;
    std::vector<Object*> likes;
    std::shared_ptr<int> backs = std::make_shared<int>(0);
};

class DumpTest : public ViewModelTest {};

TEST_F(DumpTest, TheDumpDescribesClassesFramesAndTexts) {
    auto vc = std::make_shared<PageController>();
    show(vc);
    auto label = std::make_shared<Label>(Rect{10, 20, 100, 30});
    label->setText("الحلقات");
    label->setAccessibilityIdentifier("epis_title");
    auto field = std::make_shared<TextField>(Rect{0, 60, 200, 40});
    field->setPlaceholder("Enter Passcode");
    field->setText("12");
    field->setSecureTextEntry(true);
    auto button = std::make_shared<Button>(ButtonType::system, Rect{0, 120, 80, 40});
    button->setImage(Image::systemNamed("suit.heart"), ControlStates::normal);
    button->setEnabled(false);
    auto hidden = std::make_shared<View>(Rect{0, 0, 1, 1});
    hidden->setHidden(true);
    vc->view()->addSubview(label);
    vc->view()->addSubview(field);
    vc->view()->addSubview(button);
    vc->view()->addSubview(hidden);

    auto json = dumpViewTree(*window);
    EXPECT_EQ(json["class"], "Window");
    auto& root = json["children"][0];
    EXPECT_EQ(root["controller"], "PageController");
    auto& kids = root["children"];
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(kids[0]["class"], "Label");
    EXPECT_EQ(kids[0]["text"], "الحلقات");
    EXPECT_EQ(kids[0]["id"], "epis_title");
    EXPECT_EQ(kids[0]["frame"], nlohmann::json::parse("[10, 20, 100, 30]"));
    EXPECT_EQ(kids[1]["text"], "\u2022\u2022");  // secure entry shows dots
    EXPECT_EQ(kids[1]["placeholder"], "Enter Passcode");
    EXPECT_EQ(kids[2]["image"], "symbol:suit.heart");
    EXPECT_EQ(kids[2]["enabled"], false);
    EXPECT_EQ(kids[3]["hidden"], true);
    EXPECT_EQ(dumpViewTree(*window, {true})["children"][0]["children"].size(), 3u);

    EXPECT_EQ(findViewByIdentifier(window, "epis_title"), label);
    EXPECT_EQ(findViewByText(window, "الحلقات"), label);
    label->setHidden(true);
    EXPECT_EQ(findViewByText(window, "الحلقات"), nullptr);
    EXPECT_EQ(findViewByText(window, "الحلقات", false), label);
    EXPECT_EQ(findViewsOfClass<Button>(window).size(), 1u);
}

TEST_F(DumpTest, TheRegistryMakesClassesByName) {
    auto& registry = ClassRegistry::shared();
    registry.add<SeriesCell>();
    auto cell = registry.createAs<CollectionViewCell>("SeriesCell");
    ASSERT_NE(cell, nullptr);
    EXPECT_STREQ(cell->className(), "SeriesCell");
    EXPECT_NE(registry.createAs<Label>("Label"), nullptr);
    EXPECT_NE(registry.createAs<TabBarController>("TabBarController"), nullptr);
    EXPECT_EQ(registry.create("NoSuchClass"), nullptr);
    EXPECT_EQ(registry.createAs<Label>("Button"), nullptr);
}

TEST_F(DumpTest, OutletsAreConnectedByNameAndTypeChecked) {
    auto cell = std::make_shared<SeriesCell>();
    EXPECT_EQ(cell->outletNames(), (std::vector<std::string>{"portrait", "name"}));
    auto label = std::make_shared<Label>();
    EXPECT_FALSE(cell->setOutlet("portrait", label));  // a label is no image view
    EXPECT_FALSE(cell->isOutletConnected("portrait"));
    EXPECT_TRUE(cell->setOutlet("name", label));
    EXPECT_TRUE(cell->isOutletConnected("name"));
    EXPECT_EQ(cell->name.lock(), label);
    EXPECT_FALSE(cell->setOutlet("unknown", label));
    // Outlets are weak.
    label.reset();
    EXPECT_EQ(cell->name.lock(), nullptr);

    // Collection views take their data source and delegate the same way.
    class Source : public Object, public CollectionViewDataSource {
    public:
        int numberOfItemsInSection(CollectionView&, int) override { return 0; }
        std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView&, const IndexPath&) override { return nullptr; }
    };
    auto source = std::make_shared<Source>();
    auto cv = std::make_shared<CollectionView>();
    EXPECT_TRUE(cv->setOutlet("dataSource", source));
    EXPECT_EQ(cv->dataSource().get(), source.get());
    EXPECT_FALSE(cv->setOutlet("delegate", source));
}

TEST_F(DumpTest, ActionsAreFoundByNameAndSentByControls) {
    auto vc = std::make_shared<PageController>();
    show(vc);
    auto heart = std::make_shared<Button>(ButtonType::custom, Rect{10, 100, 44, 44});
    vc->view()->addSubview(heart);
    ASSERT_TRUE(vc->setOutlet("fakButton", heart));
    EXPECT_EQ(vc->actionNames(), (std::vector<std::string>{"lik:", "back:"}));
    heart->addTarget(std::weak_ptr<Object>(vc), vc->actionForName("lik:"), ControlEvent::touchUpInside);
    heart->addTarget(std::weak_ptr<Object>(vc), vc->actionForName("back:"), ControlEvent::touchUpInside);
    EXPECT_FALSE(vc->actionForName("missing:"));
    window->tap(heart);
    EXPECT_EQ(vc->likes, (std::vector<Object*>{heart.get()}));
    EXPECT_EQ(*vc->backs, 1);
    // The action does nothing once its object is gone.
    auto action = vc->actionForName("back:");
    auto backs = vc->backs;
    action(nullptr);
    EXPECT_EQ(*backs, 2);
    window->setRootViewController(nullptr);
    std::weak_ptr<PageController> gone = vc;
    vc.reset();
    ASSERT_TRUE(gone.expired());
    action(nullptr);
    EXPECT_EQ(*backs, 2);
}

}  // namespace
}  // namespace zv::ui::testing
