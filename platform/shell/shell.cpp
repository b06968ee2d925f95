/*
 * Shows a ui::Window in an SDL window and drives it; Shell forwards each call to Impl. The
 * constructor's openWindow starts SDL video, creates the window and renderer, and installs the
 * main-queue wakeup hook and the picture-in-picture observer; closeWindow removes both hooks
 * before releasing SDL in reverse order. Each step works out a sleep from the caller's limit, the
 * next main-queue timer and any due frame, waits in SDL, hands every waiting event to handle, runs
 * the main queue until idle, follows orientation changes and then presents. The dirty flag ties
 * these together: input, queue work, exposure and turns set it, and a successful present clears
 * it. A second SDL window, opened and closed through the observer, shows the picture-in-picture
 * player's frames.
 */
#include "platform/shell/shell.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

#include "platform/avkit/player_view_controller.h"
#include "platform/runloop/runloop.h"
#include "platform/shell/sdl_library.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controller.h"

namespace zv::shell {

namespace {

// Points scrolled per notch of the wheel.
constexpr double kWheelStep = 40;
// Longest sleep of `run` between two looks at the world.
constexpr double kIdleWait = 0.5;

// Fixed phone-sized bounds in points; turn sets the window to one of these, so a rotation drops
// any other size the window had.
constexpr ui::Size kPortrait{390, 844};
constexpr ui::Size kLandscape{844, 390};

// SDL's functions; the first window loads the library (openWindow), so
// everything after it finds it loaded.
const detail::SdlLibrary& sdl() {
    // If loading fails this throws, and the static stays uninitialised, so the next call tries
    // again; sdlLibrary keeps its result, so it throws the same error.
    static const detail::SdlLibrary* lib = [] {
        std::string error;
        const detail::SdlLibrary* l = detail::sdlLibrary(&error);
        if (!l) throw ShellError(error);
        return l;
    }();
    return *lib;
}

// Monotonic seconds, used only in differences such as frame pacing, so the epoch does not matter.
double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Shared with the main queue's wakeup hook, which worker threads call: it
// may outlive the shell by a moment.
struct Wakeup {
    // The first post after a drain sets it and pushes one SDL event; later posts see it set and
    // push nothing until handle clears it, so one event stands for any number of posts.
    std::atomic<bool> pending{false};
    // Set by openWindow from RegisterEvents before the hook that reads it is installed.
    std::uint32_t eventType = 0;
};

// The player view controllers of a controller tree, the top of the
// presentation stack first.
void collectPlayerControllers(const std::shared_ptr<ui::ViewController>& c,
                              std::vector<std::shared_ptr<av::AVPlayerViewController>>& out) {
    if (!c) return;
    // Depth first, each controller before its own children, which are searched even when it is a
    // player controller.
    if (auto p = std::dynamic_pointer_cast<av::AVPlayerViewController>(c)) out.push_back(p);
    for (auto& child : c->children()) collectPlayerControllers(child, out);
}

bool onScreen(const std::shared_ptr<ui::View>& view) {
    // A view is on screen only with a window and with neither itself nor any ancestor hidden.
    if (!view || !view->window()) return false;
    for (ui::View* v = view.get(); v; v = v->superviewRaw())
        if (v->isHidden()) return false;
    return true;
}

}  // namespace

// Holds every SDL handle and all loop state; the public Shell methods only forward here.
struct Shell::Impl {
    ui::Window& window;
    ShellOptions options;
    render::Renderer renderer;

    SDL_Window* sdlWindow = nullptr;
    SDL_Renderer* sdlRenderer = nullptr;
    SDL_Texture* texture = nullptr;
    // The size the texture was made at; present compares each frame with it and rebuilds the
    // texture only when the size changes.
    int textureWidth = 0;
    int textureHeight = 0;

    SDL_Window* pipWindow = nullptr;
    SDL_Renderer* pipRenderer = nullptr;
    SDL_Texture* pipTexture = nullptr;
    std::shared_ptr<av::AVPlayerViewController> pipController;
    // Makes the next presentPictureInPicture draw even without a new player frame, as after
    // opening or an expose.
    bool pipDirty = false;

    std::shared_ptr<Wakeup> wakeup = std::make_shared<Wakeup>();
    // Token from addPictureInPictureObserver, given back in closeWindow.
    std::uint64_t pipObserver = 0;

    bool open = true;
    // Starts true so the first step presents a frame.
    bool dirty = true;
    bool tracking = false;
    bool minimized = false;
    bool landscape = false;
    // The device's orientation-write count already dealt with; followOrientation acts only when
    // the device's count differs, and turn stores its own write here so it is not taken for a
    // request.
    int seenOrientationWrites = 0;
    // Far in the past, so the first wanted frame is due at once.
    double lastPresent = -1e9;
    std::uint64_t frames = 0;
    std::uint64_t wakeups = 0;

    Impl(ui::Window& w, ShellOptions o) : window(w), options(std::move(o)), renderer(rendererOptions(options)) {}

    static render::RendererOptions rendererOptions(const ShellOptions& o) {
        render::RendererOptions r;
        r.scale = o.scale;
        return r;
    }

    // Points to device pixels, rounded: 390 points at scale 2 give 780; 0.5 points at scale 3 give
    // 1.5, which lround makes 2.
    int pixels(double points) const { return static_cast<int>(std::lround(points * options.scale)); }

    void openWindow() {
        // The click that focuses the window is a touch too, as on a phone.
        sdl().SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Each failure below releases what was made before it: a constructor that throws never
        // reaches closeWindow.
        if (sdl().InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            throw ShellError(std::string("cannot start SDL video: ") + sdl().GetError());
        // One custom event type for main-queue wakeups; handle recognises wakeups by this number.
        wakeup->eventType = sdl().RegisterEvents(1);
        ui::Size size = window.bounds().size;
        // Orientation is taken from the window's current bounds, not from the device.
        landscape = size.width > size.height;
        sdlWindow = sdl().CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     pixels(size.width), pixels(size.height), SDL_WINDOW_SHOWN);
        if (!sdlWindow) {
            std::string error = sdl().GetError();
            sdl().QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            throw ShellError("cannot open the window: " + error);
        }
        sdlRenderer = sdl().CreateRenderer(sdlWindow, -1, 0);
        if (!sdlRenderer) {
            std::string error = sdl().GetError();
            sdl().DestroyWindow(sdlWindow);
            sdl().QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            throw ShellError("cannot draw into the window: " + error);
        }
        sdl().StartTextInput();
        // Orientation writes made before the window opened count as already seen.
        seenOrientationWrites = ui::Device::current().orientationWrites();

        MainQueue::main().setWakeupHook([w = wakeup] {
            // exchange returns the old value, so of several concurrent posts only the one that
            // flipped it from false pushes the event.
            if (w->pending.exchange(true)) return;
            SDL_Event e{};
            e.type = w->eventType;
            sdl().PushEvent(&e);
        });
        // The observer gets a reference; weak_from_this recovers a shared owner to keep, and a
        // controller with no owner gets no window.
        pipObserver = av::AVPlayerViewController::addPictureInPictureObserver(
            [this](av::AVPlayerViewController& c, bool active) {
                if (active) {
                    if (auto owned = std::static_pointer_cast<av::AVPlayerViewController>(c.weak_from_this().lock()))
                        openPictureInPicture(std::move(owned));
                }
                else if (pipController.get() == &c)
                    closePictureInPicture();
            });
    }

    void closeWindow() {
        // Both hooks are removed first so no callback reaches this Impl while it is torn down.
        av::AVPlayerViewController::removePictureInPictureObserver(pipObserver);
        MainQueue::main().setWakeupHook({});
        closePictureInPicture();
        sdl().StopTextInput();
        if (texture) sdl().DestroyTexture(texture);
        if (sdlRenderer) sdl().DestroyRenderer(sdlRenderer);
        if (sdlWindow) sdl().DestroyWindow(sdlWindow);
        texture = nullptr;
        sdlRenderer = nullptr;
        sdlWindow = nullptr;
        sdl().QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    // --- frames ---

    void present() {
        if (!sdlRenderer) return;
        // Drawn at options.scale; a frame without pixels leaves dirty set, so a later step tries
        // again.
        auto frame = renderer.renderWindow(window);
        if (!frame.pixels) return;
        if (!texture || textureWidth != frame.width || textureHeight != frame.height) {
            if (texture) sdl().DestroyTexture(texture);
            // A failed creation leaves texture null, so the next present tries again even at the
            // same size.
            texture = sdl().CreateTexture(sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        frame.width, frame.height);
            textureWidth = frame.width;
            textureHeight = frame.height;
            if (!texture) {
                std::cerr << "zorivel: cannot make a texture: " << sdl().GetError() << "\n";
                return;
            }
            // A window manager may give the window another size than asked
            // (a screen smaller than the phone): SDL then scales the frame
            // and maps mouse positions back to its pixels.
            sdl().RenderSetLogicalSize(sdlRenderer, frame.width, frame.height);
        }
        sdl().UpdateTexture(texture, nullptr, frame.pixels, frame.stride);
        sdl().RenderClear(sdlRenderer);
        sdl().RenderCopy(sdlRenderer, texture, nullptr, nullptr);
        sdl().RenderPresent(sdlRenderer);
        ++frames;
        // Cleared only after a frame has been shown; an early return above keeps the window
        // wanting a frame.
        dirty = false;
        lastPresent = wallSeconds();
    }

    ui::PixelBuffer readBack() {
        ui::PixelBuffer out;
        if (!sdlRenderer || !texture) return out;
        // The texture drawn again into the back buffer: what a present shows,
        // on renderers that keep nothing after presenting too.
        sdl().RenderClear(sdlRenderer);
        sdl().RenderCopy(sdlRenderer, texture, nullptr, nullptr);
        int w = 0, h = 0;
        // Read at the renderer's output size, which can differ from the texture's when the window
        // manager gave the window another size.
        sdl().GetRendererOutputSize(sdlRenderer, &w, &h);
        out.width = w;
        out.height = h;
        out.stride = w * 4;
        out.pixels.resize(static_cast<std::size_t>(out.stride) * h);
        // Four bytes per ARGB8888 pixel, hence stride w*4; a failed read returns an empty buffer.
        if (sdl().RenderReadPixels(sdlRenderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.pixels.data(), out.stride) != 0)
            return {};
        return out;
    }

    std::vector<std::shared_ptr<av::AVPlayerViewController>> visiblePlayerControllers() const {
        std::vector<std::shared_ptr<av::AVPlayerViewController>> all, out;
        auto stack = window.presentationStack();
        // The stack is walked from its end so the top presented controller's players come first.
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) collectPlayerControllers(*it, all);
        for (auto& c : all)
            if (onScreen(c->viewIfLoaded())) out.push_back(c);
        return out;
    }

    bool playerPlaying() const {
        for (auto& c : visiblePlayerControllers())
            if (c->player() && c->player()->timeControlStatus() == av::TimeControlStatus::playing) return true;
        return false;
    }

    bool wantsFrame() const {
        if (minimized) return false;
        // A minimised window never wants a frame; otherwise new input or work, an animation in the
        // last frame or a visible playing player does.
        return dirty || renderer.lastFrameAnimating() || playerPlaying();
    }

    // --- picture in picture ---

    void openPictureInPicture(std::shared_ptr<av::AVPlayerViewController> controller) {
        // One picture-in-picture window at a time: a new one replaces the old.
        closePictureInPicture();
        pipController = std::move(controller);
        int w = pixels(options.pictureInPictureSize.width);
        int h = pixels(options.pictureInPictureSize.height);
        pipWindow = sdl().CreateWindow("Picture in picture", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                     SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
        // Each step runs only if the one before succeeded; on any failure one line is logged,
        // pipTexture stays null and presentPictureInPicture draws nothing, while pipController
        // stays set.
        if (pipWindow) pipRenderer = sdl().CreateRenderer(pipWindow, -1, 0);
        if (pipRenderer)
            pipTexture =
                sdl().CreateTexture(pipRenderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!pipTexture) std::cerr << "zorivel: cannot open the picture-in-picture window: " << sdl().GetError() << "\n";
        pipDirty = true;
    }

    void closePictureInPicture() {
        if (pipTexture) sdl().DestroyTexture(pipTexture);
        if (pipRenderer) sdl().DestroyRenderer(pipRenderer);
        if (pipWindow) sdl().DestroyWindow(pipWindow);
        pipTexture = nullptr;
        pipRenderer = nullptr;
        pipWindow = nullptr;
        pipController.reset();
    }

    void presentPictureInPicture() {
        if (!pipTexture || !pipController) return;
        auto player = pipController->player();
        // Draws only when forced or when the player has a new frame.
        if (!pipDirty && !(player && player->frameAvailable())) return;
        pipDirty = false;
        void* px = nullptr;
        int pitch = 0;
        bool drawn = false;
        if (sdl().LockTexture(pipTexture, nullptr, &px, &pitch) == 0) {
            int w = 0, h = 0;
            sdl().QueryTexture(pipTexture, nullptr, nullptr, &w, &h);
            // The player writes straight into the locked texture at the texture's size and pitch;
            // if locking or rendering fails the window is still cleared to black and presented.
            drawn = player && player->renderFrame(w, h, static_cast<std::uint8_t*>(px), pitch);
            sdl().UnlockTexture(pipTexture);
        }
        sdl().SetRenderDrawColor(pipRenderer, 0, 0, 0, 255);
        sdl().RenderClear(pipRenderer);
        if (drawn) sdl().RenderCopy(pipRenderer, pipTexture, nullptr, nullptr);
        sdl().RenderPresent(pipRenderer);
    }

    bool togglePictureInPicture() {
        if (pipController && pipController->isPictureInPictureActive()) {
            pipController->stopPictureInPicture();
            return true;
        }
        for (auto& c : visiblePlayerControllers())
            if (c->startPictureInPicture()) return true;
        return false;
    }

    // --- orientation ---

    static bool allows(unsigned mask, bool toLandscape) {
        return mask & (toLandscape ? ui::InterfaceOrientationMask::landscape : ui::InterfaceOrientationMask::portrait);
    }

    void turn(bool toLandscape) {
        landscape = toLandscape;
        // The frame is set in points from the fixed sizes and the SDL window follows in pixels,
        // e.g. 844 by 390 points at scale 2 give 1688 by 780.
        ui::Size size = toLandscape ? kLandscape : kPortrait;
        window.setFrame({0, 0, size.width, size.height});
        window.layoutIfNeeded();
        ui::Device::current().setOrientation(toLandscape ? ui::DeviceOrientation::landscapeLeft
                                                         : ui::DeviceOrientation::portrait);
        seenOrientationWrites = ui::Device::current().orientationWrites();
        if (sdlWindow) sdl().SetWindowSize(sdlWindow, pixels(size.width), pixels(size.height));
        dirty = true;
    }

    bool rotate() {
        unsigned mask = ui::Application::shared().supportedInterfaceOrientations(&window);
        // The mask is asked afresh on each call, so the application can forbid a turn at any time.
        if (!allows(mask, !landscape)) return false;
        turn(!landscape);
        return true;
    }

    // The application may set the device's orientation or narrow what it
    // supports; the window follows when it may.
    void followOrientation() {
        unsigned mask = ui::Application::shared().supportedInterfaceOrientations(&window);
        auto& device = ui::Device::current();
        if (device.orientationWrites() != seenOrientationWrites) {
            seenOrientationWrites = device.orientationWrites();
            auto o = device.orientation();
            bool wantLandscape =
                o == ui::DeviceOrientation::landscapeLeft || o == ui::DeviceOrientation::landscapeRight;
            bool wantPortrait = o == ui::DeviceOrientation::portrait;
            // Only a change is acted on; an orientation that is neither landscape nor portrait
            // sets neither flag and leaves the window as it is.
            if ((wantLandscape && !landscape) || (wantPortrait && landscape))
                if (allows(mask, wantLandscape)) turn(wantLandscape);
        }
        // Even with no new write, the window leaves an orientation the mask no longer allows, but
        // only when the other is allowed; a mask allowing neither leaves it in place.
        if (!allows(mask, landscape) && allows(mask, !landscape)) turn(!landscape);
    }

    // --- events ---

    ui::Point toPoints(double x, double y) const { return {x / options.scale, y / options.scale}; }

    // 0 stands for no window; the event handlers compare against these.
    std::uint32_t mainId() const { return sdlWindow ? sdl().GetWindowID(sdlWindow) : 0; }
    std::uint32_t pipId() const { return pipWindow ? sdl().GetWindowID(pipWindow) : 0; }

    void enterBackground() {
        // Guarded so repeated minimise events notify the application once; enterForeground undoes
        // it.
        if (minimized) return;
        minimized = true;
        auto& application = ui::Application::shared();
        application.resignActive();
        // Players hear of the background between resignActive and enterBackground.
        for (auto& c : visiblePlayerControllers()) c->applicationDidEnterBackground();
        application.enterBackground();
    }

    void enterForeground() {
        if (!minimized) return;
        minimized = false;
        auto& application = ui::Application::shared();
        if (auto d = application.delegate()) d->willEnterForeground(application);
        application.becomeActive();
        dirty = true;
    }

    void handleWindowEvent(const SDL_WindowEvent& e) {
        // Checking for 0 first keeps an event with id 0 from matching when no picture-in-picture
        // window exists and pipId is 0 too.
        if (e.windowID != 0 && e.windowID == pipId()) {
            if (e.event == SDL_WINDOWEVENT_CLOSE) {
                // A copy keeps the controller alive across stopPictureInPicture even if
                // pipController is reset meanwhile.
                auto c = pipController;
                if (c && c->isPictureInPictureActive())
                    c->stopPictureInPicture();
                else
                    closePictureInPicture();
            } else if (e.event == SDL_WINDOWEVENT_EXPOSED) {
                pipDirty = true;
            }
            return;
        }
        if (e.windowID != mainId()) return;
        switch (e.event) {
            case SDL_WINDOWEVENT_CLOSE: open = false; break;
            case SDL_WINDOWEVENT_MINIMIZED: enterBackground(); break;
            case SDL_WINDOWEVENT_RESTORED:
            // SHOWN and RESTORED both bring the application back; enterForeground ignores them
            // unless it was minimised.
            case SDL_WINDOWEVENT_SHOWN: enterForeground(); break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: dirty = true; break;
            default: break;
        }
    }

    void handleKey(const SDL_KeyboardEvent& e) {
        // Key events with id 0 count as the main window's.
        if (e.windowID != 0 && e.windowID != mainId()) return;
        const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
        switch (e.keysym.sym) {
            case SDLK_r:
                if (ctrl) rotate();
                break;
            case SDLK_p:
                if (ctrl) togglePictureInPicture();
                break;
            case SDLK_BACKSPACE: window.deleteBackward(); break;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: window.pressReturn(); break;
            default: break;
        }
    }

    void handle(const SDL_Event& e) {
        if (e.type == wakeup->eventType) {
            // Cleared on the main thread, so the next post pushes a fresh event.
            wakeup->pending = false;
            ++wakeups;
            return;
        }
        switch (e.type) {
            case SDL_QUIT: open = false; return;
            case SDL_WINDOWEVENT: handleWindowEvent(e.window); return;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button != SDL_BUTTON_LEFT || e.button.windowID != mainId()) return;
                tracking = true;
                window.touchDown(toPoints(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                // Motion counts only while the left button is held, so only drags become
                // touchMoved.
                if (!tracking || e.motion.windowID != mainId()) return;
                window.touchMoved(toPoints(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                // A release is taken from any window, so a drag that ends outside still ends the
                // touch.
                if (e.button.button != SDL_BUTTON_LEFT || !tracking) return;
                tracking = false;
                window.touchUp(toPoints(e.button.x, e.button.y));
                break;
            case SDL_MOUSEWHEEL: {
                if (e.wheel.windowID != mainId()) return;
                // The precise values carry fractions of a notch; when zero, the whole counts are
                // used. One notch up, y=1, scrolls by -40 points vertically.
                double dx = e.wheel.preciseX != 0 ? e.wheel.preciseX : e.wheel.x;
                double dy = e.wheel.preciseY != 0 ? e.wheel.preciseY : e.wheel.y;
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                    dx = -dx;
                    dy = -dy;
                }
                // Positive y turns the wheel away from the user: the content
                // moves down, showing what is above.
                window.scroll(toPoints(e.wheel.mouseX, e.wheel.mouseY), dx * kWheelStep, -dy * kWheelStep);
                break;
            }
            case SDL_TEXTINPUT:
                if (e.text.windowID != 0 && e.text.windowID != mainId()) return;
                window.typeText(e.text.text);
                break;
            case SDL_KEYDOWN: handleKey(e.key); break;
            // Unhandled types return without marking the window dirty; handled ones, even keys
            // handleKey ignores, fall through to it.
            default: return;
        }
        dirty = true;
    }

    bool step(double maxWait) {
        if (!open) return false;
        auto& queue = MainQueue::main();
        double wait = std::max(0.0, maxWait);
        double timer = queue.nextTimerDelay();
        // Timer delays are ignored when the queue uses a virtual clock.
        if (timer >= 0 && !queue.usesVirtualClock()) wait = std::min(wait, timer);
        // With maxWait 0.5, a timer due in 0.1 s, frameInterval 1/60 and the last present 0.01 s
        // ago: wait = min(0.5, 0.1, 0.0067) = 0.0067 s.
        if (wantsFrame()) wait = std::min(wait, std::max(0.0, lastPresent + options.frameInterval - wallSeconds()));
        // A playing picture-in-picture player caps the sleep at one frame interval so its frames
        // are fetched.
        if (pipController && pipController->player() &&
            pipController->player()->timeControlStatus() == av::TimeControlStatus::playing)
            wait = std::min(wait, options.frameInterval);

        SDL_Event e;
        // Rounded up to whole milliseconds, at least 1: 0.0067 s becomes 7 ms; a wait of zero
        // polls without blocking.
        int ms = wait <= 0 ? 0 : std::max(1, static_cast<int>(std::ceil(wait * 1000)));
        bool got = ms > 0 ? sdl().WaitEventTimeout(&e, ms) : sdl().PollEvent(&e);
        // Every waiting event is handled before any queue work or drawing.
        while (got) {
            handle(e);
            got = sdl().PollEvent(&e);
        }
        // Main-queue work may change the UI, so any work forces a frame.
        if (queue.runUntilIdle() > 0) dirty = true;
        followOrientation();
        // A close seen among the events ends the step before drawing.
        if (!open) return false;
        // Frames are capped at one per frameInterval; a frame not yet due is left to a later step,
        // whose sleep was shortened to reach it.
        if (wantsFrame() && wallSeconds() - lastPresent >= options.frameInterval) present();
        presentPictureInPicture();
        return open;
    }
};

Shell::Shell(ui::Window& window, ShellOptions options) : impl_(std::make_unique<Impl>(window, std::move(options))) {
    impl_->openWindow();
}

Shell::~Shell() { impl_->closeWindow(); }

int Shell::run() {
    // Each turn sleeps at most kIdleWait seconds, so the loop wakes at least twice a second even
    // when idle.
    while (step(kIdleWait)) {
    }
    return 0;
}

bool Shell::step(double maxWait) { return impl_->step(maxWait); }
bool Shell::isOpen() const { return impl_->open; }
void Shell::present() { impl_->present(); }
render::Renderer& Shell::renderer() { return impl_->renderer; }
std::uint32_t Shell::windowId() const { return impl_->mainId(); }

int Shell::pixelWidth() const {
    int w = 0, h = 0;
    // Asks SDL for the window's current size, which a window manager may have made differ from the
    // size asked for.
    sdl().GetWindowSize(impl_->sdlWindow, &w, &h);
    return w;
}

int Shell::pixelHeight() const {
    int w = 0, h = 0;
    sdl().GetWindowSize(impl_->sdlWindow, &w, &h);
    return h;
}

ui::PixelBuffer Shell::readBack() { return impl_->readBack(); }
std::uint64_t Shell::framesPresented() const { return impl_->frames; }
std::uint64_t Shell::wakeups() const { return impl_->wakeups; }
bool Shell::isLandscape() const { return impl_->landscape; }
bool Shell::rotate() { return impl_->rotate(); }
bool Shell::togglePictureInPicture() { return impl_->togglePictureInPicture(); }
std::uint32_t Shell::pictureInPictureWindowId() const { return impl_->pipId(); }

std::shared_ptr<av::AVPlayerViewController> Shell::pictureInPictureController() const {
    return impl_->pipController;
}

bool displayAvailable() {
    // Any one of the three set to a non-empty value counts; the value itself is not checked.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace zv::shell
