// Broken storyboards and nibs: each fault is reported with its file and the
// place in it, when the file is read, when the scene's view is built, or by
// the checker; the checker lists every one.
#include <algorithm>
#include <functional>

#include "fixture.h"

namespace zv::ui::sbtest {
namespace {

enum class Stage {
    load,   // Storyboard::load refuses the file
    view,   // the file loads; building the initial scene's view throws
    check,  // loads and builds; only the checker finds it
    nib,    // loadNib refuses the nib
};

struct BadCase {
    const char* file;  // under fixtures/bad/
    Stage stage;
    const char* place;
    const char* message;
};

const BadCase kCases[] = {
    {"unknown_class.storyboard.json", Stage::load, "/scenes/0/view/children/0/class (scene \"home\")",
     "unknown class \"Lable\""},
    {"unknown_controller.storyboard.json", Stage::load, "/scenes/0/class (scene \"home\")",
     "unknown class \"HomeControler\""},
    {"bad_destination.storyboard.json", Stage::load, "/scenes/0/segues/0/destination (scene \"home\")",
     "no scene \"nowhere\""},
    {"malformed.storyboard.json", Stage::load, "line 4, column 10", "malformed JSON"},
    {"number_overflow.storyboard.json", Stage::load, "/", "malformed JSON: number overflow"},
    {"unknown_key.storyboard.json", Stage::load, "/scenes/0/view/children/0/backgroudColor (scene \"home\")",
     "unknown key \"backgroudColor\""},
    {"unknown_tab_bar_key.storyboard.json", Stage::load, "/scenes/0/tabBar/barTint (scene \"home\")",
     "unknown key \"barTint\""},
    {"dangling_reference.storyboard.json", Stage::load, "/scenes/0/outlets/caption (scene \"home\")",
     "no object with id \"nope\" in scene \"home\""},
    {"loop.storyboard.json", Stage::load, "/scenes/1/root (scene \"b\")",
     "relationships and embeds lead back to scene \"a\" in a loop"},
    {"undeclared_outlet.storyboard.json", Stage::view, "/scenes/0/outlets/subtitle (scene \"home\")",
     "DetailController declares no outlet \"subtitle\""},
    {"unknown_action.storyboard.json", Stage::view, "/scenes/0/view/children/1/actions/touchUpInside (scene \"home\")",
     "DetailController declares no action \"fly:\""},
    {"wrong_outlet_type.storyboard.json", Stage::view, "/scenes/0/outlets/caption (scene \"home\")",
     "outlet \"caption\" of DetailController cannot hold a Button (\"button\")"},
    {"bad_value.storyboard.json", Stage::view, "/scenes/0/view/children/0/alpha (scene \"home\")",
     "expected a number, found a string"},
    {"wrong_class_property.storyboard.json", Stage::view, "/scenes/0/view/children/0/placeholder (scene \"home\")",
     "\"placeholder\" belongs to TextField, not to Label"},
    // A property a test class declares for itself (properties_test.cpp).
    {"own_property_wrong_class.storyboard.json", Stage::view, "/scenes/0/view/children/0/level (scene \"home\")",
     "\"level\" belongs to GaugeView, not to Label"},
    {"table_without_table.storyboard.json", Stage::view, "/scenes/0/view/class (scene \"home\")",
     "FormController is a table view controller: its view must be a TableView"},
    {"missing_outlet.storyboard.json", Stage::check, "/scenes/0 (scene \"home\")",
     "outlet \"caption\" of DetailController is not connected"},
    {"unconnected_action.storyboard.json", Stage::check, "/scenes/0 (scene \"home\")",
     "action \"go:\" of ActionController is not connected"},
    {"missing_image.storyboard.json", Stage::check, "/scenes/0/view/children/0/image (scene \"home\")",
     "no image \"nothing.png\" in images/"},
    {"nibs/Broken.nib.json", Stage::nib, "/objects/0/class (nib \"Broken\")", "unknown class \"Cel\""},
};

class BadFileTest : public StoryboardTest, public ::testing::WithParamInterface<BadCase> {};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_P(BadFileTest, ReportsTheFileThePlaceAndTheFault) {
    const BadCase& c = GetParam();
    std::string path = fixture(std::string("bad/") + c.file);
    // `step` must fail with an error naming the file, the place and the fault.
    auto expectError = [&](const std::function<void()>& step, const char* otherwise) {
        try {
            step();
            ADD_FAILURE() << otherwise;
        } catch (const StoryboardError& e) {
            EXPECT_EQ(e.file(), path);
            EXPECT_EQ(e.place(), c.place);
            EXPECT_PRED2(contains, e.what(), c.message);
        }
    };
    switch (c.stage) {
        case Stage::load:
            expectError([&] { Storyboard::load(path); }, "loaded");
            break;
        case Stage::view: {
            auto vc = Storyboard::load(path).instantiateInitialViewController();
            expectError([&] { vc->loadViewIfNeeded(); }, "the view was built");
            break;
        }
        case Stage::check: {
            auto vc = Storyboard::load(path).instantiateInitialViewController();
            EXPECT_NO_THROW(vc->loadViewIfNeeded());
            break;
        }
        case Stage::nib:
            expectError([&] { loadNib(path); }, "loaded");
            break;
    }
    // The checker reports it too, on one line that names file and place.
    std::string storyboard = c.stage == Stage::nib ? fixture("bad/missing_outlet.storyboard.json") : path;
    auto problems = checkStoryboard(storyboard);
    std::string expected = path + ": " + c.place + ": ";
    bool found = std::any_of(problems.begin(), problems.end(), [&](const std::string& line) {
        return line.rfind(expected, 0) == 0 && contains(line, c.message);
    });
    std::string all;
    for (auto& p : problems) all += "\n  " + p;
    EXPECT_TRUE(found) << "expected a line starting with " << expected << " about " << c.message
                       << "; the checker said:" << all;
}

INSTANTIATE_TEST_SUITE_P(Storyboard, BadFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(name.rfind('/') + 1);
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

class CheckerTest : public StoryboardTest {};

TEST_F(CheckerTest, AFaultlessStoryboardHasNoProblemsAndRunsNoControllerCode) {
    auto problems = checkStoryboard(fixture("basic.storyboard.json"));
    std::string all;
    for (auto& p : problems) all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << all;
    EXPECT_GT(DetailController::made, 0) << "the scenes were made";
    EXPECT_EQ(DetailController::loaded, 0) << "viewDidLoad is never called by the checker";
}

TEST_F(CheckerTest, ListsEveryProblemWhereLoadingStopsAtTheFirst) {
    std::string path = fixture("bad/two_faults.storyboard.json");
    try {
        Storyboard::load(path);
        FAIL() << "loaded";
    } catch (const StoryboardError& e) {
        EXPECT_PRED2(contains, e.what(), "unknown class \"Lable\"");
        EXPECT_PRED2(contains, e.what(), "(and 1 more; checkStoryboard lists them all)");
    }
    auto problems = checkStoryboard(path);
    std::string all;
    for (auto& p : problems) all += "\n  " + p;
    // The two faults of the file and the broken nib beside it.
    ASSERT_EQ(problems.size(), 3u) << all;
    EXPECT_PRED2(contains, problems[0], "unknown class \"Lable\"");
    EXPECT_PRED2(contains, problems[1], "no scene \"nowhere\"");
    EXPECT_PRED2(contains, problems[2], "Broken.nib.json");
}

TEST_F(CheckerTest, AnUnreadableFileIsAProblemNotACrash) {
    auto problems = checkStoryboard(fixture("bad/absent.storyboard.json"));
    ASSERT_FALSE(problems.empty());
    EXPECT_PRED2(contains, problems[0], "absent.storyboard.json: /: cannot read the file");
}

}  // namespace
}  // namespace zv::ui::sbtest
