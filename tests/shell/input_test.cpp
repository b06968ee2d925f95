// Mouse, wheel and keyboard events through the shell's loop into the
// window's input path, rotation, waking the loop, closing and minimising.
#include <atomic>
#include <chrono>
#include <thread>

#include "fixture.h"

namespace zv::shell::testing {
namespace {

using ui::Point;
using ui::Rect;

// Converts the view's centre from its own bounds into window coordinates, which is what the click
// helpers expect.
ui::Point centerOf(const std::shared_ptr<ui::View>& v) { return v->convertPointTo(v->bounds().center(), nullptr); }

TEST_F(ShellTest, LeftClicksOnAButtonFireItsAction) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::system, Rect{100, 200, 120, 44});
    button->setTitle("OK", ui::ControlStates::normal);
    int fired = 0;
    button->addAction([&](ui::Object*) { ++fired; }, ui::ControlEvent::touchUpInside);
    root->view()->addSubview(button);
    pump();

    struct Case {
        const char* name;
        Point at;
        Uint8 button;
        int fires;
    };
    // The button spans x 100 to 220 and y 200 to 244: the first point is its centre, the second
    // two points inside its top-left corner, the last far outside it.
    const Case cases[] = {
        {"left click on it", {160, 222}, SDL_BUTTON_LEFT, 1},
        {"left click near its corner", {102, 202}, SDL_BUTTON_LEFT, 1},
        {"right click on it", {160, 222}, SDL_BUTTON_RIGHT, 0},
        {"left click beside it", {300, 500}, SDL_BUTTON_LEFT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fired = 0;
        click(c.at, c.button);
        EXPECT_EQ(fired, c.fires);
    }
    // Pressed on it, dragged far away and released there: no action.
    fired = 0;
    // Starts on the button's centre and ends well below its bottom edge at y 244, so the release
    // happens outside it.
    mouseDrag({160, 222}, {160, 600});
    EXPECT_EQ(fired, 0);
}

class NumberCell : public ui::CollectionViewCell {
public:
    ZV_CLASS(NumberCell)
};

// Serves as both data source and delegate: one section of 60 items, each 190 by 100, so two fit
// across the 390-point-wide grid.
class Grid : public ui::Object, public ui::CollectionViewDataSource, public ui::CollectionViewDelegateFlowLayout {
public:
    int numberOfSections(ui::CollectionView&) override { return 1; }
    int numberOfItemsInSection(ui::CollectionView&, int) override { return 60; }
    std::shared_ptr<ui::CollectionViewCell> cellForItemAt(ui::CollectionView& cv, const ui::IndexPath& ip) override {
        return cv.dequeueReusableCell("n", ip);
    }
    std::optional<ui::Size> sizeForItemAt(ui::CollectionView&, ui::CollectionViewLayout&, const ui::IndexPath&) override {
        return ui::Size{190, 100};
    }
    // Records each selection in order, so a test can check both which item was picked and how many
    // were.
    void didSelectItemAt(ui::CollectionView&, const ui::IndexPath& ip) override { selected.push_back(ip); }
    std::vector<ui::IndexPath> selected;
};

class GridTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // In window points the grid covers y 100 to 600.
        grid = std::make_shared<ui::CollectionView>(Rect{0, 100, 390, 500});
        grid->flowLayout()->setMinimumLineSpacing(10);
        grid->flowLayout()->setMinimumInteritemSpacing(0);
        // Registered under the same identifier that cellForItemAt dequeues.
        grid->registerClass<NumberCell>("n");
        grid->setDataSource(source);
        grid->setDelegate(source);
        root->view()->addSubview(grid);
        pump();
    }
    std::shared_ptr<Grid> source = std::make_shared<Grid>();
    std::shared_ptr<ui::CollectionView> grid;
};

TEST_F(GridTest, AClickOnACellSelectsIt) {
    // The assertion requires the cell to be laid out already by the pump in SetUp.
    auto cell = grid->cellForItem({0, 3});
    ASSERT_NE(cell, nullptr);
    click(centerOf(cell));
    EXPECT_EQ(source->selected, (std::vector<ui::IndexPath>{{0, 3}}));
    // A drag over the cells scrolls instead of selecting.
    mouseDrag({100, 400}, {100, 250});
    EXPECT_EQ(source->selected.size(), 1u);
    EXPECT_GT(grid->contentOffset().y, 0);
}

TEST_F(GridTest, TheWheelScrollsTheCollectionUnderThePointer) {
    struct Case {
        const char* name;
        Point at;
        int x, y;
        double offsetY;  // after the turn
    };
    // Each case starts from the offset the previous one left. Three notches towards the user give
    // 120, so each notch is 40 points. One notch back gives 80. At y 50 the pointer is above the
    // grid, which starts at 100, so nothing moves. Sideways notches are ignored. Ten notches away
    // would reach -320, which is held at 0.
    const Case cases[] = {
        {"three notches towards the user", {200, 300}, 0, -3, 120},
        {"one notch away from the user", {200, 300}, 0, 1, 80},
        {"over a part of the screen with nothing to scroll", {200, 50}, 0, -3, 80},
        {"sideways over a grid that only scrolls vertically", {200, 300}, 2, 0, 80},
        {"far away from the user, past the top", {200, 300}, 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wheel(c.at, c.x, c.y);
        EXPECT_EQ(grid->contentOffset(), (Point{0, c.offsetY}));
    }
}

TEST_F(ShellTest, TypedTextGoesToTheFocusedFieldOneCodePointAtATime) {
    auto field = std::make_shared<ui::TextField>(Rect{20, 120, 350, 40});
    auto other = std::make_shared<ui::TextField>(Rect{20, 200, 350, 40});
    int returns = 0;
    field->addAction([&](ui::Object*) { ++returns; }, ui::ControlEvent::editingDidEndOnExit);
    root->view()->addSubview(field);
    root->view()->addSubview(other);
    pump();

    // Text while no field is first responder is dropped.
    text("x");  // nothing is focused yet
    EXPECT_EQ(field->text(), "");
    click(centerOf(field));
    ASSERT_EQ(window->firstResponder(), field);

    // Five Arabic letters, each two bytes in UTF-8, so a backspace must remove two bytes, not one.
    text("مرحبا");
    EXPECT_EQ(field->text(), "مرحبا");
    key(SDLK_BACKSPACE);
    EXPECT_EQ(field->text(), "مرحب");  // one letter of two bytes
    // Gives "مرحب 7é"; the two backspaces take off é (two bytes) and then 7, leaving the space.
    text(" 7é");
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(field->text(), "مرحب ");
    EXPECT_EQ(other->text(), "");
    // Return ends editing on the focused field, which fires its editingDidEndOnExit action once.
    key(SDLK_RETURN);
    EXPECT_EQ(returns, 1);
}

class EdgeWatcher : public ui::ViewController {
public:
    std::vector<ui::GestureRecognizer::State> states;
    // Stores the recognizer's state at each callback, so the test can check the first and last.
    void edgePanned(ui::Object* sender) { states.push_back(static_cast<ui::GestureRecognizer*>(sender)->state()); }
};

TEST_F(ShellTest, ADragFromTheLeftEdgeReachesAScreenEdgePan) {
    using S = ui::GestureRecognizer::State;
    auto screen = std::make_shared<EdgeWatcher>();
    // Replaces the fixture's root controller; the fixture still holds `root`, but it is no longer
    // shown.
    window->setRootViewController(screen);
    auto edge = std::make_shared<ui::ScreenEdgePanGestureRecognizer>(screen, &EdgeWatcher::edgePanned);
    edge->setEdges(ui::RectEdge::left);
    screen->view()->addGestureRecognizer(edge);
    pump();

    // Starting at x 3 puts the press on the left edge; the second drag starts at x 100 and fails.
    mouseDrag({3, 400}, {200, 400});
    ASSERT_FALSE(screen->states.empty());
    EXPECT_EQ(screen->states.front(), S::began);
    EXPECT_EQ(screen->states.back(), S::ended);

    // The same movement away from the edge is no edge pan.
    screen->states.clear();
    mouseDrag({100, 400}, {300, 400});
    EXPECT_TRUE(screen->states.empty());
    EXPECT_EQ(edge->state(), S::failed);
}

class MaskDelegate : public ui::ApplicationDelegate {
public:
    // Returned each time the delegate is asked, so a test can change it between turns.
    unsigned mask = ui::InterfaceOrientationMask::allButUpsideDown;
    std::optional<unsigned> supportedInterfaceOrientations(ui::Application&, ui::Window*) override { return mask; }
};

TEST_F(ShellTest, CtrlRTurnsTheWindowOnlyWhenTheApplicationAllowsIt) {
    namespace M = ui::InterfaceOrientationMask;
    auto delegate = std::make_shared<MaskDelegate>();
    ui::Application::shared().setDelegate(delegate);
    struct Case {
        const char* name;
        unsigned mask;
        Uint16 mod;
        bool turns;
    };
    // Portrait is 390 by 844 points and landscape swaps them; at scale 2 that is 780 by 1688
    // pixels or the reverse.
    const Case cases[] = {
        {"every orientation but upside down", M::allButUpsideDown, KMOD_LCTRL, true},
        {"every orientation, right Ctrl", M::all, KMOD_RCTRL, true},
        {"portrait only", M::portrait, KMOD_LCTRL, false},
        {"R without Ctrl", M::all, KMOD_NONE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->mask = c.mask;
        ASSERT_FALSE(shell->isLandscape());
        key(SDLK_r, c.mod);
        EXPECT_EQ(shell->isLandscape(), c.turns);
        ui::Size points = c.turns ? ui::Size{844, 390} : ui::Size{390, 844};
        EXPECT_EQ(window->bounds().size, points);
        EXPECT_EQ(root->view()->frame().size, points);
        EXPECT_EQ(shell->pixelWidth(), static_cast<int>(points.width * kScale));
        EXPECT_EQ(shell->pixelHeight(), static_cast<int>(points.height * kScale));
        if (c.turns) {
            EXPECT_EQ(ui::Device::current().orientation(), ui::DeviceOrientation::landscapeLeft);
            // Each case that turns the window turns it back, so the next case starts in portrait
            // as its first assertion requires.
            key(SDLK_r, c.mod);  // and back
            EXPECT_FALSE(shell->isLandscape());
            EXPECT_EQ(root->view()->frame().size, (ui::Size{390, 844}));
        }
    }
}

TEST_F(ShellTest, TheWindowGoesBackToPortraitWhenTheApplicationLocksIt) {
    auto delegate = std::make_shared<MaskDelegate>();
    ui::Application::shared().setDelegate(delegate);
    key(SDLK_r, KMOD_LCTRL);
    ASSERT_TRUE(shell->isLandscape());
    delegate->mask = ui::InterfaceOrientationMask::portrait;
    // Only a pump follows the mask change, so the shell has to ask the delegate again while it
    // steps.
    pump();
    EXPECT_FALSE(shell->isLandscape());
    EXPECT_EQ(root->view()->frame().size, (ui::Size{390, 844}));
    EXPECT_EQ(shell->pixelHeight(), static_cast<int>(844 * kScale));
    // Setting the device's orientation turns the window when allowed.
    delegate->mask = ui::InterfaceOrientationMask::all;
    // Sets the device's "orientation" by key; the next pump turns the window because the mask now
    // allows it.
    ui::Device::current().setValue(static_cast<long>(ui::DeviceOrientation::landscapeRight), "orientation");
    pump();
    EXPECT_TRUE(shell->isLandscape());
}

TEST_F(ShellTest, APostFromAnotherThreadWakesTheSleepingLoop) {
    pump();  // nothing left over from setting up
    const auto before = shell->wakeups();
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        // The 20 ms delay lets the main thread get into step(60) and block there before the post
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        dispatchMain([&] { ran = true; });
    });
    // Each turn may sleep a minute: only the post can end it early.
    for (int i = 0; i < 3 && !ran; ++i) ASSERT_TRUE(shell->step(60));
    // Joined before the checks so the worker has finished posting.
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_GT(shell->wakeups(), before);
}

TEST_F(ShellTest, ThePresentedFrameShowsTheWindowsColours) {
    root->view()->setBackgroundColor(ui::Color::hex(0x3366CC));
    auto band = std::make_shared<ui::View>(Rect{0, 0, 390, 100});
    band->setBackgroundColor(ui::Color::hex(0xFF0000));
    root->view()->addSubview(band);
    const auto frames = shell->framesPresented();
    pump();
    EXPECT_GT(shell->framesPresented(), frames);

    auto pixel = [](const ui::PixelBuffer& b, int x, int y) {
        std::uint32_t v;
        // stride counts bytes per row and each pixel is 4 bytes, read as a native 32-bit value
        // compared as 0xAARRGGBB.
        std::memcpy(&v, b.pixels.data() + static_cast<std::size_t>(y) * b.stride + x * 4, 4);
        return v;
    };
    auto drawn = shell->renderer().copyFrame();
    auto shown = shell->readBack();
    for (const auto* b : {&drawn, &shown}) {
        // 780 by 1688 is the 390 by 844 point window at scale 2.
        ASSERT_EQ(b->width, 780);
        ASSERT_EQ(b->height, 1688);
        // Pixel (10, 10) is point (5, 5), inside the band, which covers points 0 to 100, that is
        // pixels 0 to 200.
        EXPECT_EQ(pixel(*b, 10, 10), 0xFFFF0000u);      // the band, at the top
        // Pixel (400, 1000) is point (200, 500), below the band; the next check is the very last
        // pixel.
        EXPECT_EQ(pixel(*b, 400, 1000), 0xFF3366CCu);   // the background below it
        EXPECT_EQ(pixel(*b, 779, 1687), 0xFF3366CCu);
    }
}

TEST_F(ShellTest, NothingIsDrawnAgainWhileNothingChanges) {
    // Draws anything left over from setting up, so the count below starts from a settled window.
    pump();
    const auto frames = shell->framesPresented();
    pump(5);
    EXPECT_EQ(shell->framesPresented(), frames);
    click({200, 400});
    EXPECT_GT(shell->framesPresented(), frames);
}

TEST_F(ShellTest, MinimisingSendsTheApplicationToTheBackground) {
    using State = ui::Application::State;
    // Makes the starting state known before minimising.
    ui::Application::shared().becomeActive();
    windowEvent(SDL_WINDOWEVENT_MINIMIZED, shell->windowId());
    pump();
    EXPECT_EQ(ui::Application::shared().applicationState(), State::background);
    windowEvent(SDL_WINDOWEVENT_RESTORED, shell->windowId());
    pump();
    EXPECT_EQ(ui::Application::shared().applicationState(), State::active);
}

TEST_F(ShellTest, ClosingTheWindowEndsTheLoop) {
    struct Case {
        const char* name;
        bool quitEvent;
    };
    for (const Case& c : {Case{"the window's close button", false}, Case{"a quit request", true}}) {
        SCOPED_TRACE(c.name);
        // The first case uses the shell from SetUp; the second needs a new one because the first
        // case released it.
        if (!shell) shell = std::make_unique<Shell>(*window, ShellOptions{kScale});
        pump();
        if (c.quitEvent) {
            SDL_Event e{};
            e.type = SDL_QUIT;
            push(e);
        } else {
            windowEvent(SDL_WINDOWEVENT_CLOSE, shell->windowId());
        }
        // step is called directly because pump would assert true and fail here.
        EXPECT_FALSE(shell->step(0));
        EXPECT_FALSE(shell->isOpen());
        // Once closed, run returns 0 without entering the loop again.
        EXPECT_EQ(shell->run(), 0);  // returns at once
        shell.reset();
    }
}

}  // namespace
}  // namespace zv::shell::testing
