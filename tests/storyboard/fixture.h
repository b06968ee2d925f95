#pragma once
// Controllers and cells the fixture storyboards name, and a window on the
// virtual clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/runloop.h"
#include "platform/uikit/storyboard.h"
#include "platform/uikit/uikit.h"
#include "tests/support/platform_reset.h"

namespace zv::ui::sbtest {

inline std::string fixture(const std::string& name) { return std::string(ZV_STORYBOARD_FIXTURES) + "/" + name; }

class TileCell : public CollectionViewCell {
public:
    ZV_CLASS(TileCell)
    TileCell() {
        outlet("picture", picture);
        outlet("caption", caption);
    }
    std::weak_ptr<ImageView> picture;
    std::weak_ptr<Label> caption;
};

class DetailController : public ViewController {
public:
    ZV_CLASS(DetailController)
    DetailController() {
        outlet("caption", caption);
        ++made;
    }
    void viewDidLoad() override { ++loaded; }
    std::weak_ptr<Label> caption;
    static inline int made = 0;
    static inline int loaded = 0;
};

class ShowcaseController : public ViewController, public CollectionViewDataSource {
public:
    ZV_CLASS(ShowcaseController)
    ShowcaseController() {
        outlet("titleLabel", titleLabel);
        outlet("heartButton", heartButton);
        outlet("poster", poster);
        outlet("field", field);
        outlet("grid", grid);
        outlet("gridHeight", gridHeight);
        action("heartTapped:", &ShowcaseController::heartTapped);
        action("backgroundTapped", &ShowcaseController::backgroundTapped);
    }
    void heartTapped(Object* sender) {
        ++hearts;
        heartSender = sender;
    }
    void backgroundTapped() { ++backgroundTaps; }
    void prepare(StoryboardSegue& segue, Object* sender) override {
        prepared.push_back(segue.identifier());
        destinationLoadedAtPrepare.push_back(segue.destination()->isViewLoaded());
        destinations.push_back(segue.destination());
    }
    // The grid shows `count` cells of `reuseId`.
    int numberOfItemsInSection(CollectionView&, int) override { return count; }
    std::shared_ptr<CollectionViewCell> cellForItemAt(CollectionView& cv, const IndexPath& ip) override {
        return cv.dequeueReusableCell(reuseId, ip);
    }

    std::weak_ptr<Label> titleLabel;
    std::weak_ptr<Button> heartButton;
    std::weak_ptr<ImageView> poster;
    std::weak_ptr<TextField> field;
    std::weak_ptr<CollectionView> grid;
    std::weak_ptr<LayoutConstraint> gridHeight;
    int hearts = 0;
    Object* heartSender = nullptr;
    int backgroundTaps = 0;
    std::vector<std::string> prepared;
    std::vector<bool> destinationLoadedAtPrepare;
    std::vector<std::weak_ptr<ViewController>> destinations;
    int count = 0;
    std::string reuseId = "tile";
};

class FormController : public TableViewController {
public:
    ZV_CLASS(FormController)
    FormController() {
        outlet("nameField", nameField);
        outlet("rowLabel", rowLabel);
        action("save:", &FormController::save);
    }
    void save(Object*) { ++saves; }
    std::weak_ptr<TextField> nameField;
    std::weak_ptr<Label> rowLabel;
    int saves = 0;
};

class ActionController : public ViewController {
public:
    ZV_CLASS(ActionController)
    ActionController() { action("go:", &ActionController::go); }
    void go(Object*) {}
};

inline void registerFixtureClasses() {
    auto& r = ClassRegistry::shared();
    r.add<TileCell>();
    r.add<DetailController>();
    r.add<ShowcaseController>();
    r.add<FormController>();
    r.add<ActionController>();
}

class StoryboardTest : public ::testing::Test {
protected:
    // Before the fixtures' members load their storyboards.
    StoryboardTest() { registerFixtureClasses(); }
    void SetUp() override {
        test_support::resetPlatform();
        window = std::make_shared<Window>();
        DetailController::made = 0;
        DetailController::loaded = 0;
    }
    void TearDown() override {
        window.reset();
        test_support::resetPlatform();
    }
    void show(const std::shared_ptr<ViewController>& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void advance(double seconds) { MainQueue::main().advance(seconds); }

    std::shared_ptr<Window> window;
};

}  // namespace zv::ui::sbtest

namespace zv::ui {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << "}";
}
}  // namespace zv::ui
