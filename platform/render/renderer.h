#pragma once
// Paints a view tree with Cairo and Pango (namespace zv::render).
//
// The renderer reads the view model as it is and the window's timed
// effects at the time it is given, so a test renders "0.2 s into the fade"
// exactly. Pixels are premultiplied ARGB32 in native byte order (Cairo's
// CAIRO_FORMAT_ARGB32, SDL's SDL_PIXELFORMAT_ARGB8888), `scale` device
// pixels per point.
//
// Creating a renderer installs two hooks of the view model: the text
// measurer (label sizes become exact; create the renderer, or call
// installTextMeasurer, before views are laid out) and the snapshot hook
// that keeps the "before" picture of a transition. Main thread only, like
// the view model.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/window.h"

namespace zv::render {

struct RendererOptions {
    double scale = 2;
    // The font manifest (application font names -> installed fonts); empty:
    // resources/fonts/manifest.json of this source tree.
    std::string fontManifest;
    // Bytes of pre-scaled images kept between frames.
    std::size_t imageCacheBytes = 96u << 20;
};

// A frame inside the renderer; valid until its next render call.
struct FrameView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

struct ImageCacheStats {
    std::size_t entries = 0;
    std::size_t bytes = 0;
    std::size_t hits = 0;    // images drawn from an already scaled copy
    std::size_t misses = 0;  // images scaled
};

class Renderer {
public:
    explicit Renderer(RendererOptions options = {});
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    double scale() const;

    // Lays the window out, draws it as it looks at `now` (on the main
    // queue's clock) and drops effects that ended long ago.
    FrameView renderWindow(ui::Window& window, double now);
    // At the main queue's current time.
    FrameView renderWindow(ui::Window& window);
    // The last frame as a buffer of its own.
    ui::PixelBuffer copyFrame() const;
    bool writePng(ui::Window& window, const std::string& path, double now);
    bool writePng(ui::Window& window, const std::string& path);

    // One view and its subtree, its origin at the top left, on a canvas of
    // `size` points (its own bounds size when empty), over transparency.
    // Effects apply when the view is in a window.
    ui::PixelBuffer renderView(ui::View& view, ui::Size size, double now);
    ui::PixelBuffer renderView(ui::View& view, ui::Size size = {});

    // The view's picture now, as an image at the renderer's scale (what the
    // snapshot hook hands to transitions).
    ui::Image snapshot(ui::View& view);

    // True when the last frame showed something in motion (effects,
    // spinners): the window wants another frame soon.
    bool lastFrameAnimating() const;


    ImageCacheStats imageCacheStats() const;
    void clearImageCache();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Makes label sizes exact without a renderer (the application calls it
// before loading its storyboard).
void installTextMeasurer();

// The Pango font description a font resolves to for left-to-right or
// right-to-left text, after the manifest (e.g. "Noto Sans Arabic UI,
// Noto Sans, Noto Color Emoji Bold 12").
std::string describeFont(const ui::Font& font, bool rightToLeft);

bool writePng(const ui::PixelBuffer& buffer, const std::string& path);
std::optional<ui::PixelBuffer> readPng(const std::string& path);

}  // namespace zv::render
