#pragma once
// Text for the renderer: a private font set (only the Noto fonts, so that
// screenshots do not change with whatever else is installed), the font
// manifest that maps application font names to installed fonts, Pango
// layouts (cached: shaping Arabic every frame would dominate a frame) and
// the measurer that makes label sizes exact.
//
// Layouts are made at an identity matrix with hinting off and unrounded
// glyph positions, so a measured width is exactly the drawn width at any
// scale factor.
//
// Threads: main thread only, like the renderer (the caches are not locked).
#include <pango/pangocairo.h>

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/uikit/geometry.h"

namespace zv::render::detail {

struct FontManifest {
    std::string latin = "Noto Sans";
    std::string arabic = "Noto Sans Arabic UI";
    std::string emoji = "Noto Color Emoji";
    // Application font name -> Pango font description ("Noto Sans Arabic UI Bold").
    std::unordered_map<std::string, std::string> fonts;

    // Defaults when the file is missing; throws std::runtime_error for a
    // file that is there but not a manifest.
    static FontManifest load(const std::string& path);
};

// What a layout is made from; equal parameters give the same cached layout.
struct TextParams {
    std::string text;
    ui::Font font;
    int width = -1;   // Pango units; -1: no width
    int height = -1;  // Pango units (> 0), or -lines; only with an ellipsis
    PangoWrapMode wrap = PANGO_WRAP_WORD_CHAR;
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    bool justify = false;
    bool rtlBase = false;  // direction of text with no strong character
    bool operator==(const TextParams&) const = default;
};

class TextSystem {
public:
    // Built on first use; lives for the process (fontconfig and Pango keep
    // their own global state anyway).
    static TextSystem& shared();

    void setManifest(FontManifest manifest);
    const FontManifest& manifest() const { return manifest_; }

    // The family list and weight for a font, as a Pango description string
    // ("Noto Sans Arabic UI, Noto Sans, Noto Color Emoji Bold 12").
    std::string describe(const ui::Font& font, bool rtl) const;

    // A cached layout; owned by the cache, valid until the next call.
    PangoLayout* layout(const TextParams& params);

    // The label measurer: exact sizes in points, rounded up.
    ui::Size measure(const std::string& text, const ui::Font& font, double maxWidth, int maxLines);

    // The direction of the first strong character; `fallback` when none.
    static bool isRightToLeft(const std::string& text, bool fallback);

    std::size_t cachedLayouts() const { return lru_.size(); }

private:
    TextSystem();
    PangoFontDescription* description(const ui::Font& font, bool rtl);
    void clearCaches();

    FontManifest manifest_;
    PangoFontMap* fontMap_ = nullptr;
    PangoContext* contexts_[2] = {nullptr, nullptr};  // base direction LTR, RTL

    struct FontKey {
        std::string family;
        double size;
        int weight;
        bool rtl;
        bool operator==(const FontKey&) const = default;
    };
    struct FontKeyHash {
        std::size_t operator()(const FontKey& k) const;
    };
    std::unordered_map<FontKey, PangoFontDescription*, FontKeyHash> descriptions_;

    struct ParamsHash {
        std::size_t operator()(const TextParams& p) const;
    };
    struct Entry {
        TextParams params;
        PangoLayout* layout;
    };
    std::list<Entry> lru_;
    std::unordered_map<TextParams, std::list<Entry>::iterator, ParamsHash> index_;
};

// Installs TextSystem::shared().measure as the view model's text measurer.
void installMeasurer();

}  // namespace zv::render::detail
