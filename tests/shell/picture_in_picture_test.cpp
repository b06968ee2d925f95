// Picture in picture in the desktop shell: its own window while active,
// started by Ctrl+P or by minimising during inline playback, stopped by
// Ctrl+P or by closing its window. Plays the sample media of
// zorivel-service on 127.0.0.1.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/avkit/player_view_controller.h"
#include "platform/shell/shell.h"
#include "platform/uikit/uikit.h"
#include "tests/avkit/served_media.h"

namespace zv::shell::testing {
namespace {

class PictureInPictureTest : public av::testing::ServedMediaTest {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        av::testing::ServedMediaTest::SetUp();
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        ShellOptions options;
        options.frameInterval = 0;
        shell = std::make_unique<Shell>(*window, options);

        // The player screen's shape: a full-screen host embedding the
        // player view controller.
        host = std::make_shared<ui::ViewController>();
        host->setModalPresentationStyle(ui::ModalPresentationStyle::fullScreen);
        controller = std::make_shared<av::AVPlayerViewController>();
        host->addChild(controller);
        host->view()->addSubview(controller->view());
        controller->didMove(host.get());
        root->present(host, false);
        player = readySeriesPlayer();
        controller->setPlayer(player);
        ASSERT_TRUE(loopUntil([&] { return root->presentedViewController() == host; }));
    }
    void TearDown() override {
        shell.reset();
        controller.reset();
        host.reset();
        player.reset();
        window.reset();
        root.reset();
        av::testing::ServedMediaTest::TearDown();
    }

    // Turns of the shell's loop until `done`, within a generous wall-time limit.
    bool loopUntil(const std::function<bool()>& done) {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            if (!shell->step(0.05)) return false;
        }
        return true;
    }
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void ctrlP() {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = shell->windowId();
        e.key.keysym.sym = SDLK_p;
        e.key.keysym.mod = KMOD_LCTRL;
        push(e);
    }
    void windowEvent(Uint8 event, std::uint32_t id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = id;
        e.window.event = event;
        push(e);
    }
    bool pipWindowExists(std::uint32_t id) const { return id != 0 && SDL_GetWindowFromID(id) != nullptr; }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::unique_ptr<Shell> shell;
    std::shared_ptr<ui::ViewController> host;
    std::shared_ptr<av::AVPlayerViewController> controller;
    std::shared_ptr<av::Player> player;
};

TEST_F(PictureInPictureTest, CtrlPOpensItsWindowAndCtrlPOrClosingTheWindowEndsIt) {
    player->play();
    EXPECT_EQ(shell->pictureInPictureWindowId(), 0u);

    struct Case {
        const char* name;
        bool byClosingTheWindow;
    };
    for (const Case& c : {Case{"Ctrl+P again", false}, Case{"the window's close button", true}}) {
        SCOPED_TRACE(c.name);
        // The platform's default dismisses the player screen at the start;
        // bring it back for the next round.
        if (root->presentedViewController() != host) {
            root->present(host, false);
            ASSERT_TRUE(loopUntil([&] { return root->presentedViewController() == host; }));
        }
        ctrlP();
        ASSERT_TRUE(loopUntil([&] { return controller->isPictureInPictureActive(); }));
        const auto id = shell->pictureInPictureWindowId();
        ASSERT_TRUE(pipWindowExists(id));
        EXPECT_NE(id, shell->windowId());
        EXPECT_EQ(shell->pictureInPictureController(), controller);
        int w = 0, h = 0;
        SDL_GetWindowSize(SDL_GetWindowFromID(id), &w, &h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 360);
        EXPECT_TRUE(SDL_GetWindowFlags(SDL_GetWindowFromID(id)) & SDL_WINDOW_ALWAYS_ON_TOP);
        // The main window stays; the loop keeps running with both.
        ASSERT_TRUE(loopUntil([&] { return root->presentedViewController() == nullptr; }));
        ASSERT_TRUE(shell->step(0));

        if (c.byClosingTheWindow)
            windowEvent(SDL_WINDOWEVENT_CLOSE, id);
        else
            ctrlP();
        ASSERT_TRUE(shell->step(0));
        EXPECT_FALSE(controller->isPictureInPictureActive());
        EXPECT_FALSE(pipWindowExists(id));
        EXPECT_EQ(shell->pictureInPictureWindowId(), 0u);
        EXPECT_EQ(shell->pictureInPictureController(), nullptr);
        EXPECT_TRUE(shell->isOpen());  // closing the small window is not closing the application
    }
}

TEST_F(PictureInPictureTest, MinimisingDuringInlinePlaybackStartsItWhenAllowed) {
    struct Case {
        const char* name;
        bool automatic;
        bool playing;
        bool starts;
    };
    const Case cases[] = {
        {"not allowed to start by itself", false, true, false},
        {"paused", true, false, false},
        {"allowed and playing", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->setCanStartPictureInPictureAutomaticallyFromInline(c.automatic);
        if (c.playing)
            player->play();
        else
            player->pause();
        windowEvent(SDL_WINDOWEVENT_MINIMIZED, shell->windowId());
        ASSERT_TRUE(shell->step(0));
        EXPECT_EQ(ui::Application::shared().applicationState(), ui::Application::State::background);
        EXPECT_EQ(controller->isPictureInPictureActive(), c.starts);
        EXPECT_EQ(pipWindowExists(shell->pictureInPictureWindowId()), c.starts);
        windowEvent(SDL_WINDOWEVENT_RESTORED, shell->windowId());
        ASSERT_TRUE(shell->step(0));
        EXPECT_EQ(ui::Application::shared().applicationState(), ui::Application::State::active);
    }
    // A player view controller that goes away stops what it showed.
    controller->stopPictureInPicture();
    EXPECT_EQ(shell->pictureInPictureWindowId(), 0u);
}

}  // namespace
}  // namespace zv::shell::testing
