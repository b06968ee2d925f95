#pragma once
// The desktop window (namespace zv::shell): shows a ui::Window in an SDL2
// window at a scale factor and turns mouse, wheel and keyboard events into
// the window's input path. Only this library and the renderer know SDL.
//
// The loop sleeps in SDL until an event arrives, a main-queue timer falls
// due or a worker thread posts to the main queue (the queue's wakeup hook
// pushes an SDL event). A frame is drawn after input or main-queue work,
// and at a capped rate while something moves (effects, spinners, a playing
// player).
//
// Keys: Ctrl+R turns the window between portrait and landscape when the
// application allows it; Ctrl+P starts or stops picture in picture of the
// player on screen. Minimising the window sends the application to the
// background; picture in picture shows in a small window of its own, on top
// of the others, and closing that window stops it.
//
// One shell at a time; main thread only. SDL_VIDEODRIVER=dummy runs the
// same code with no display.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/render/renderer.h"
#include "platform/uikit/window.h"

namespace zv::av {
class AVPlayerViewController;
}

namespace zv::shell {

struct ShellError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ShellOptions {
    // Device pixels per point.
    double scale = 2;
    std::string title = "Zorivel";
    // Shortest time between two frames while something moves.
    double frameInterval = 1.0 / 60;
    // The picture-in-picture window, in points.
    ui::Size pictureInPictureSize{320, 180};
};

class Shell {
public:
    // Opens the window for `window` (which must outlive the shell). Throws
    // ShellError when SDL cannot open it.
    explicit Shell(ui::Window& window, ShellOptions options = {});
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs until the window is closed; 0.
    int run();
    // One turn of the loop: waits at most `maxWait` seconds for something
    // to do, handles every waiting event, runs the main queue until idle and
    // presents a frame when one is due. False once the window is closed.
    bool step(double maxWait);
    bool isOpen() const;

    // Draws the window now and shows it.
    void present();
    render::Renderer& renderer();

    // The SDL window id of the main window (events carry it).
    std::uint32_t windowId() const;
    // The window's size in device pixels.
    int pixelWidth() const;
    int pixelHeight() const;
    // What the window shows, read back from SDL after the last present.
    ui::PixelBuffer readBack();
    std::uint64_t framesPresented() const;
    // Wakeup events the loop received from main-queue posts.
    std::uint64_t wakeups() const;

    // --- orientation ---
    bool isLandscape() const;
    // What Ctrl+R does: turns to the other orientation when the application
    // supports it; true when it turned.
    bool rotate();

    // --- picture in picture ---
    // What Ctrl+P does: stops the running picture in picture, else starts
    // it for the player view controller on screen. True when either happened.
    bool togglePictureInPicture();
    // 0 when no picture-in-picture window is open.
    std::uint32_t pictureInPictureWindowId() const;
    std::shared_ptr<av::AVPlayerViewController> pictureInPictureController() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whether there is a display to open a window on: DISPLAY or
// WAYLAND_DISPLAY set, or a video driver named in SDL_VIDEODRIVER.
bool displayAvailable();

}  // namespace zv::shell
