/*
 * Builds a gtest fixture that forces SDL's dummy video driver, resets platform state, and wraps a
 * key, visible window with a white root view controller in a Shell at scale kScale. Every input
 * helper builds an SDL event in pixels by multiplying point coordinates by kScale and tags it with
 * the shell's window id. Most helpers then pump a few zero-timeout turns so the event is handled
 * before the test checks anything. TearDown releases the shell before the window and root, then
 * resets platform state again.
 */
#pragma once
// A shell on SDL's dummy video driver around a window on the virtual clock.
// Events are pushed into SDL's queue and the loop is stepped a bounded
// number of turns that never wait.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/runloop/runloop.h"
#include "platform/shell/shell.h"
#include "platform/uikit/uikit.h"
#include "tests/support/platform_reset.h"

namespace zv::shell::testing {

// Used both as the shell's scale and to turn points into event pixels, so the point (160, 222) is
// sent as pixel (320, 444).
inline constexpr double kScale = 2;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the platform reset and the Shell are created, since SDL reads the driver
        // variable when video starts; the 1 overwrites any value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        test_support::resetPlatform();
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        root->view()->setBackgroundColor(ui::Color::white());
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        ShellOptions options;
        options.scale = kScale;
        options.frameInterval = 0;
        shell = std::make_unique<Shell>(*window, options);
    }
    void TearDown() override {
        // The Shell was built from *window, so it goes first while the window it was given still
        // exists.
        shell.reset();
        window.reset();
        root.reset();
        test_support::resetPlatform();
    }

    // A few turns of the loop; none waits.
    void pump(int turns = 3) {
        // The ASSERT only returns from this helper; a false step means the loop has ended, which
        // pump treats as a failure.
        for (int i = 0; i < turns; ++i) ASSERT_TRUE(shell->step(0));
    }

    // SDL_PushEvent returns 1 when queued, 0 when a filter dropped the event and a negative value
    // on error.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

    SDL_Event mouseButton(Uint32 type, ui::Point p, Uint8 button = SDL_BUTTON_LEFT) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = shell->windowId();
        e.button.button = button;
        // Down events are pressed and every other type is released, matching the type the caller
        // passes.
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<Sint32>(p.x * kScale);
        e.button.y = static_cast<Sint32>(p.y * kScale);
        return e;
    }
    SDL_Event mouseMotion(ui::Point p) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = shell->windowId();
        // Reports the left button as held, since these motions only come between mouseDrag's press
        // and release.
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = static_cast<Sint32>(p.x * kScale);
        e.motion.y = static_cast<Sint32>(p.y * kScale);
        return e;
    }
    // A left click at a point (in points).
    void click(ui::Point p, Uint8 button = SDL_BUTTON_LEFT) {
        push(mouseButton(SDL_MOUSEBUTTONDOWN, p, button));
        push(mouseButton(SDL_MOUSEBUTTONUP, p, button));
        // Press and release are both queued before any turn runs, so they are handled together.
        pump();
    }
    // Left button down at `from`, `steps` moves, up at `to`.
    void mouseDrag(ui::Point from, ui::Point to, int steps = 8) {
        push(mouseButton(SDL_MOUSEBUTTONDOWN, from));
        for (int i = 1; i <= steps; ++i) {
            // f runs from 1/steps up to exactly 1, so the last move lands on `to`; a drag from y
            // 222 to 600 in 8 steps moves 47.25 points each time.
            double f = static_cast<double>(i) / steps;
            push(mouseMotion({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}));
        }
        push(mouseButton(SDL_MOUSEBUTTONUP, to));
        pump();
    }
    void wheel(ui::Point at, int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = shell->windowId();
        e.wheel.x = x;
        e.wheel.y = y;
        e.wheel.preciseX = static_cast<float>(x);
        e.wheel.preciseY = static_cast<float>(y);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        // The pointer position lets the shell pick the view under the wheel.
        e.wheel.mouseX = static_cast<Sint32>(at.x * kScale);
        e.wheel.mouseY = static_cast<Sint32>(at.y * kScale);
        push(e);
        pump();
    }
    void key(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.windowID = shell->windowId();
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        push(e);
        // Reusing e keeps the same sym, mod and window id for the release.
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        push(e);
        pump();
    }
    void text(const std::string& utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = shell->windowId();
        // Copying at most size-1 bytes leaves the zeroed last byte, so the text always ends in a
        // terminator; longer input is cut off.
        std::strncpy(e.text.text, utf8.c_str(), sizeof e.text.text - 1);
        push(e);
        pump();
    }
    // No pump here, so a test can call step itself and look at its return value.
    void windowEvent(Uint8 event, std::uint32_t windowId) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = windowId;
        e.window.event = event;
        push(e);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::unique_ptr<Shell> shell;
};

}  // namespace zv::shell::testing
