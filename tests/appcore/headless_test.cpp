// The headless driver: its script language on a window of its own, and the
// real zorivel program run headless against zorivel-service.
#include "app/headless.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

#include "platform/render/renderer.h"
#include "tests/appcore/program.h"
#include "tests/appcore/support.h"

// The screenshot command's renderer keeps fontconfig's caches for the
// process; LeakSanitizer cannot follow their encoded offsets and calls them
// lost (the renderer's own tests suppress the same).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zv::appcore_test {
namespace {

using json = nlohmann::json;

// A screenshot of the whole 390 x 844 point window at scale 2, showing
// something (not one flat colour). Returns why not, or empty.
std::string checkScreenshot(const fs::path& file) {
    // Reads the file back through the renderer's own PNG reader; a missing or undecodable file
    // gives an empty result, which is returned as the reason.
    auto png = render::readPng(file.string());
    if (!png) return "no PNG at " + file.string();
    // 780 x 1688 is the 390 x 844 point window at scale 2; any other size is returned as "WxH" so
    // the failure shows what was actually written.
    if (png->width != 780 || png->height != 1688)
        return "size " + std::to_string(png->width) + "x" + std::to_string(png->height);
    // The first pixel's four bytes are the reference colour; memcpy reads them from the byte
    // buffer without assuming alignment.
    std::uint32_t first;
    std::memcpy(&first, png->pixels.data(), 4);
    // Rows are addressed through stride, not width * 4, so padding at the end of a row is never
    // compared; the first differing pixel ends the scan with an empty result, and only a
    // completely flat image reaches the final return.
    for (int y = 0; y < png->height; ++y)
        for (int x = 0; x < png->width; ++x)
            if (std::memcmp(png->pixels.data() + static_cast<std::size_t>(y) * png->stride + x * 4, &first, 4) != 0)
                return {};
    return "every pixel has one colour";
}

// --- the script language, in process ---

class ScriptTest : public ::testing::Test {
protected:
    // Each test gets a fresh application and a window with one screen holding a visible label, a
    // button "start", a text field "query" and a hidden label, so scripts can find things by text,
    // by #identifier and by @controller class.
    void SetUp() override {
        resetApplication();
        window = std::make_shared<ui::Window>();
        screen = std::make_shared<ui::ViewController>();
        auto view = screen->view();
        auto label = std::make_shared<ui::Label>(ui::Rect{20, 100, 350, 40});
        label->setText("مرحبا بكم");
        view->addSubview(label);
        button = std::make_shared<ui::Button>(ui::ButtonType::system, ui::Rect{20, 160, 200, 44});
        button->setTitle("ابدأ الآن", ui::ControlStates::normal);
        button->setAccessibilityIdentifier("start");
        // The button's and the field's actions only count, so a test can tell how many taps and
        // returns a script caused.
        button->addAction([this](ui::Object*) { ++taps; }, ui::ControlEvent::touchUpInside);
        view->addSubview(button);
        field = std::make_shared<ui::TextField>(ui::Rect{20, 220, 350, 40});
        field->setAccessibilityIdentifier("query");
        field->addAction([this](ui::Object*) { ++returns; }, ui::ControlEvent::editingDidEndOnExit);
        view->addSubview(field);
        hidden = std::make_shared<ui::Label>(ui::Rect{20, 300, 350, 40});
        hidden->setText("مخفي");
        // Hidden so that waiting for its text must fail: only visible views are searched.
        hidden->setHidden(true);
        view->addSubview(hidden);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    // The window is released before resetApplication so the reset runs with no window from this
    // test still alive.
    void TearDown() override {
        window.reset();
        resetApplication();
    }
    // Both streams are cleared first so each call's output stands alone; the driver reports a
    // failure as "test.zvs:LINE: message" using the name passed here and returns 0 on success, 1
    // on a failed line.
    int run(const std::string& script) {
        out.str({});
        err.str({});
        app::HeadlessDriver driver(*window, out, err);
        return driver.run(script, "test.zvs");
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::TextField> field;
    std::shared_ptr<ui::Label> hidden;
    int taps = 0;
    int returns = 0;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(ScriptTest, CommandsDriveTheWindow) {
    TempDir dir;
    const fs::path dump = dir.path() / "screen.json";
    // The script covers a comment, a blank line, quoted Arabic text, #identifiers, an @controller
    // class, escaped quotes inside type, and a tap after quit that must never run, which is why
    // taps ends at 2 and not 3.
    const std::string script = "# a comment, then a blank line\n\n"
                               "wait-for \"مرحبا بكم\" 1\n"
                               "wait-for @ViewController\n"
                               "tap #start\n"
                               "tap \"ابدأ الآن\"\n"
                               "tap #query\n"
                               "type \"كلمة \\\"بحث\\\"\"\n"
                               "return\n"
                               "wait 0.5\n"
                               "dump " + dump.string() + "\n"
                               "screenshot " + (dir.path() / "shot.png").string() + "\n"
                               "permissions deny\n"
                               "quit\n"
                               "tap #start\n";
    // wait advances the main queue's virtual clock instead of sleeping, so the elapsed time comes
    // out at exactly 0.5 s.
    double before = MainQueue::main().now();
    ASSERT_EQ(run(script), 0) << err.str();
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(field->text(), "كلمة \"بحث\"");
    EXPECT_EQ(returns, 1);
    EXPECT_DOUBLE_EQ(MainQueue::main().now() - before, 0.5);
    // A script that succeeds writes nothing to its output stream.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(checkScreenshot(dir.path() / "shot.png"), "");
    EXPECT_EQ(PermissionStore::shared().policy(), PromptPolicy::deny);
    // The written dump must equal the in-process view-tree dump of the same window.
    EXPECT_EQ(json::parse(readText(dump)), ui::dumpViewTree(*window));
}

TEST_F(ScriptTest, ErrorsNameTheLineAndStopTheScript) {
    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"wait 0\nfrobnicate now\ntap #start\n", "test.zvs:2: unknown command \"frobnicate\""},
        {"tap \"open quote\n", "test.zvs:1: unterminated quote"},
        {"\n\nwait soon\n", "test.zvs:3: not a number of seconds: soon"},
        {"wait-for \"مخفي\" 0.2\n", "test.zvs:1: nothing visible shows \"مخفي\" after 0.2 s"},
        {"wait-for @OneViewController 0.2\n", "test.zvs:1: nothing visible shows \"@OneViewController\" after 0.2 s"},
        {"tap #nowhere\n", "test.zvs:1: nothing visible shows \"#nowhere\""},
        {"type abc\n", "test.zvs:1: no text field is being edited"},
        {"tap \"ابدأ الآن\" twice\n", "test.zvs:1: usage: tap WHAT"},
        {"permissions maybe\n", "test.zvs:1: usage: permissions grant|deny"},
        {"dump " + (fs::path("/nonexistent-dir") / "x.json").string() + "\n",
         "test.zvs:1: cannot write /nonexistent-dir/x.json"},
        {"screenshot /nonexistent-dir/x.png\n", "test.zvs:1: cannot write /nonexistent-dir/x.png"},
        {"screenshot\n", "test.zvs:1: usage: screenshot FILE.png"},
        {"drag 1 2 3\n", "test.zvs:1: usage: drag X1 Y1 X2 Y2"},
        {"drag 1 2 x 4\n", "test.zvs:1: not a coordinate: x"},
        {"wait-playing 1 0.2\n", "test.zvs:1: no player on screen after 0.2 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(run(c.script), 1);
        EXPECT_EQ(err.str(), c.message + "\n");
        // taps is never reset between cases; it stays 0 only because no case reaches a successful
        // tap.
        EXPECT_EQ(taps, 0);
    }
}

TEST_F(ScriptTest, WaitSettledWaitsForAnimationsToEnd) {
    struct Case {
        double duration;
        std::string script;
        int status;
    };
    // A 0.5 s animation settles well within a 5 s limit; a 3 s animation cannot settle within 0.5
    // s, so that script fails with status 1.
    const Case cases[] = {{0.5, "wait-settled 5\n", 0}, {3, "wait-settled 0.5\n", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const double start = MainQueue::main().now();
        // A change each time: an animation that changes nothing records nothing.
        ui::View::animate(c.duration, [this] { button->setAlpha(button->alpha() == 1 ? 0.5 : 1); });
        EXPECT_EQ(run(c.script), c.status) << err.str();
        if (c.status == 0) {
            // On success the clock has moved on at least the animation's length and no effect is
            // still active at the new time.
            EXPECT_GE(MainQueue::main().now() - start, c.duration);
            EXPECT_TRUE(window->activeEffects(MainQueue::main().now()).empty());
        } else {
            EXPECT_EQ(err.str(), "test.zvs:1: the screen is still changing after 0.5 s\n");
        }
        // Runs the rest of the animation out so the next case starts with nothing in motion.
        MainQueue::main().advance(c.duration);
    }
}

TEST_F(ScriptTest, ADragFromASheetsTopEdgeClosesIt) {
    auto sheet = std::make_shared<ui::ViewController>();
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::pageSheet);
    screen->present(sheet, false);
    // The sheet's bounds converted to window coordinates give the y of its top edge.
    const ui::Rect f = sheet->view()->convertRectTo(sheet->view()->bounds(), nullptr);
    std::ostringstream script;
    // For example, with the sheet's top at y = 60 the drag runs from (100, 65) to (100, 360): it
    // starts 5 points inside the top edge and pulls down 295 points, then waits up to 30 s for the
    // dismissal to finish.
    script << "drag 100 " << f.y() + 5 << " 100 " << f.y() + 300 << "\nwait-settled 30\n";
    ASSERT_EQ(run(script.str()), 0) << err.str();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(ScriptTest, OnlyScreensInSightAreSearched) {
    auto cover = std::make_shared<ui::ViewController>();
    cover->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
    auto label = std::make_shared<ui::Label>(ui::Rect{20, 400, 350, 40});
    label->setText("شاشة فوقها");
    cover->view()->addSubview(label);
    screen->present(cover, false);
    // Lets the presentation finish on the virtual clock before any search.
    MainQueue::main().advance(1);
    // An opaque full-screen cover hides its presenter, so only the cover's label and controllers
    // are found, while the first screen's label and button cannot be waited for or tapped.
    EXPECT_EQ(run("wait-for \"شاشة فوقها\" 0.2\nwait-for @ViewController 0.2\n"), 0) << err.str();
    EXPECT_EQ(run("wait-for \"مرحبا بكم\" 0.2\n"), 1);
    EXPECT_EQ(run("tap #start\n"), 1);

    // A presentation that leaves its presenter in sight.
    auto over = std::make_shared<ui::ViewController>();
    over->setModalPresentationStyle(ui::ModalPresentationStyle::overFullScreen);
    over->view()->setBackgroundColor(ui::Color::clear());
    cover->present(over, false);
    MainQueue::main().advance(1);
    // Over the clear overlay the cover, its presenter, is still found, while the first screen
    // under the opaque cover stays out of reach.
    EXPECT_EQ(run("wait-for \"شاشة فوقها\" 0.2\n"), 0) << err.str();
    EXPECT_EQ(run("wait-for \"مرحبا بكم\" 0.2\n"), 1);
}

// --- the program ---

// Every node of a dump, depth first.
void collect(const json& node, std::vector<const json*>& out) {
    // Pre-order: each node before its children; the vector holds pointers into the tree, so the
    // tree must outlive it.
    out.push_back(&node);
    if (node.contains("children"))
        for (const auto& child : node["children"]) collect(child, out);
}

TEST_F(ProgramTest, TheDumpShowsTheFrontEndTheServiceChose) {
    std::vector<std::string> seriesTitles;
    {
        // Tabs 5 to 9 of a fresh storyboard instance give the titles expected on the series front
        // end's tab bar.
        auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(mainStoryboard().instantiateViewController("tabs"));
        for (int i = 5; i < 10; ++i) seriesTitles.push_back(tabs->viewControllers().at(i)->tabBarItem()->title());
    }
    struct Case {
        bool back;
        std::string screen;
        std::vector<std::string> titles;
    };
    // With back true the service chooses the series tabs with those titles; with back false the
    // program stops at the sign-in screen, which has no tab bar buttons.
    const Case cases[] = {{true, "MyTabViewController", seriesTitles}, {false, "LoginViewController", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        // Removing the data folder makes each case a first launch, so state stored by the previous
        // case cannot pick the front end.
        fs::remove_all(dir.path() / "data");
        server->setBack(c.back);
        const fs::path dump = dir.path() / "screen.json";
        const fs::path script = dir.path() / "front-end.zvs";
        // Removed first so the screenshot check cannot pass on a picture left by the previous
        // case.
        fs::remove(dir.path() / "shot.png");
        // A relative path: from the folder the program runs in.
        writeText(script, "wait-for @" + c.screen + " 60\ndump " + dump.string() + "\nscreenshot shot.png\nquit\n");

        // runZorivel runs the program in dir to completion, so the relative shot.png lands in dir.
        Outcome run = runZorivel(headless(script), dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(checkScreenshot(dir.path() / "shot.png"), "");

        std::vector<const json*> nodes;
        json tree = json::parse(readText(dump));
        collect(tree, nodes);
        std::vector<std::string> controllers, tabTitles;
        for (const json* n : nodes) {
            if (n->contains("controller")) controllers.push_back((*n)["controller"]);
            // value("text", "") gives an empty title for a tab button whose node has no text key.
            if ((*n)["class"] == "TabBarButton") tabTitles.push_back((*n).value("text", ""));
        }
        EXPECT_NE(std::find(controllers.begin(), controllers.end(), c.screen), controllers.end());
        EXPECT_EQ(tabTitles, c.titles);
        // The program kept its state where it was told to.
        EXPECT_TRUE(fs::exists(dir.path() / "data" / "defaults.json"));
    }
}

// A headless first launch up to the series home maps neither the window's
// libraries, nor the secret service's, nor the player's: each is loaded
// when first needed.
TEST_F(ProgramTest, AHeadlessLaunchLeavesTheWindowSecretAndVideoLibrariesUnloaded) {
    const fs::path shown = dir.path() / "home.json";
    const fs::path script = dir.path() / "home.zvs";
    // Holds the program at the home (the second wait fails only after a
    // minute) while its mappings are read.
    writeText(script, "wait-for @OneViewController 60\ndump " + shown.string() + "\nwait-for @NoSuchScreen 60\nquit\n");
    // Started rather than run to completion, so the test can read the running process's memory map
    // while the script holds it at the home screen.
    const pid_t pid = startZorivel(headless(script), dir.path());
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    // Polls every 20 ms until the dump appears, the minute passes or the child exits; waitpid with
    // WNOHANG returns 0 only while the child is still running.
    while (!fs::exists(shown, ec) && std::chrono::steady_clock::now() < deadline && ::waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Read before the kill so the map is that of the live process; the child is then killed and
    // reaped so it leaves no zombie.
    const std::string maps = readText("/proc/" + std::to_string(pid) + "/maps");
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(fs::exists(shown)) << readText(dir.path() / "stderr.txt");

    // libcairo being present proves the map was really read, so the absences checked below mean
    // something.
    EXPECT_NE(maps.find("libcairo"), std::string::npos) << "the mappings were not read";
    for (const char* library : {"libSDL2", "libsecret-1", "libmpv", "libwpe"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped at the series home";
}

TEST_F(ProgramTest, AFailingScriptLineEndsTheRunWithItsNumber) {
    const fs::path script = dir.path() / "broken.zvs";
    writeText(script, "wait-for @MyTabViewController 60\ntap \"لا يوجد\"\nquit\n");
    Outcome run = runZorivel(headless(script), dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(script.string() + ":2: nothing visible shows \"لا يوجد\""), std::string::npos) << run.err;
}

TEST_F(ProgramTest, WithoutAWindowItTellsHowToRunHeadless) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // Without --headless and a readable --script the program exits with status 2 and names what is
    // missing or wrong; --version alone succeeds with status 0.
    const Case cases[] = {
        {{}, 2, "--headless"},
        {{"--headless"}, 2, "--script"},
        {{"--headless", "--script", (dir.path() / "missing.zvs").string()}, 2, "cannot read"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--version"}, 0, "zorivel "},
    };
    for (const auto& c : cases) {
        Outcome run = runZorivel(c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    }
    // None of these runs may create the defaults file under the XDG data directory.
    EXPECT_FALSE(fs::exists(dir.path() / "xdg-data" / "zorivel" / "defaults.json"));
}

}  // namespace
}  // namespace zv::appcore_test
