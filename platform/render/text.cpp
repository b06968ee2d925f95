/*
 * Lays out and measures text with Pango on a private fontconfig setup, serving both drawing and
 * the view model's label sizing. A process-wide TextSystem builds the font configuration, a Pango
 * font map and two contexts, one per base direction, a single time. FontManifest maps application
 * font names to Pango descriptions and names the latin, arabic and emoji fallback families that
 * describe appends. layout turns TextParams into a PangoLayout held in a bounded LRU, reusing
 * cached font descriptions and steering emoji byte ranges to the emoji family. measure and the
 * PangoMeasurer set up by installMeasurer read line extents from those layouts; setManifest clears
 * both caches.
 */
#include "platform/render/text.h"

#include "platform/uikit/display_list.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/uikit/controls.h"

namespace zv::render::detail {

namespace {

// Number of layouts kept before the least recently used one is unreffed. A pointer returned by
// layout stays valid only while its entry is still cached.
constexpr std::size_t kLayoutCacheSize = 4096;

// Only these folders: other installed fonts must not change a screenshot.
const char* const kFontDirs[] = {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto"};

// Only folders that exist are listed, so a machine with neither folder still gets a config, just
// one without fonts. A parse or build failure destroys the config and throws.
FcConfig* makeFontConfig() {
    std::string xml = "<?xml version=\"1.0\"?><fontconfig>";
    for (const char* dir : kFontDirs)
        if (std::filesystem::is_directory(dir)) xml += std::string("<dir>") + dir + "</dir>";
    // Read the system's caches of those folders (written by fc-cache when the
    // packages were installed); without them every start scans 300 fonts.
    xml += "<cachedir>/var/cache/fontconfig</cachedir>";
    // Hinting stays on in the pattern: Cairo turns embedded bitmaps off for
    // a pattern without hinting, and colour emoji are nothing but bitmaps.
    // Outlines are still drawn unhinted: the Pango context's Cairo font
    // options ask for no hinting and no hinted metrics.
    xml +=
        "<match target=\"pattern\">"
        "<edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>"
        "<edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>"
        "</match>"
        // Colour emoji are bitmaps of one size: scale them to the size asked
        // for (what the system's bitmap-scaling rule does).
        "<match target=\"font\"><test name=\"outline\" compare=\"eq\"><bool>false</bool></test>"
        "<edit name=\"pixelsizefixupfactor\" mode=\"assign\"><divide>"
        "<name target=\"pattern\">pixelsize</name><name target=\"font\">pixelsize</name>"
        "</divide></edit></match>"
        "<match target=\"font\"><test name=\"outline\" compare=\"eq\"><bool>false</bool></test>"
        "<test name=\"pixelsizefixupfactor\" compare=\"not_eq\"><double>1.0</double></test>"
        "<edit name=\"matrix\" mode=\"assign\"><times><name>matrix</name><matrix>"
        "<name>pixelsizefixupfactor</name><double>0</double><double>0</double><name>pixelsizefixupfactor</name>"
        "</matrix></times></edit>"
        "<edit name=\"size\" mode=\"assign\"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>"
        "</match></fontconfig>";
    FcConfig* config = FcConfigCreate();
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        throw std::runtime_error("render: cannot build the font configuration");
    }
    return config;
}

// Pango's scale is offset here: heavy maps to ULTRABOLD and black to HEAVY. A value outside the
// enum falls back to normal.
PangoWeight pangoWeight(ui::FontWeight w) {
    switch (w) {
        case ui::FontWeight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
        case ui::FontWeight::thin: return PANGO_WEIGHT_THIN;
        case ui::FontWeight::light: return PANGO_WEIGHT_LIGHT;
        case ui::FontWeight::regular: return PANGO_WEIGHT_NORMAL;
        case ui::FontWeight::medium: return PANGO_WEIGHT_MEDIUM;
        case ui::FontWeight::semibold: return PANGO_WEIGHT_SEMIBOLD;
        case ui::FontWeight::bold: return PANGO_WEIGHT_BOLD;
        case ui::FontWeight::heavy: return PANGO_WEIGHT_ULTRABOLD;
        case ui::FontWeight::black: return PANGO_WEIGHT_HEAVY;
    }
    return PANGO_WEIGHT_NORMAL;
}

// Mixes v into seed. The shifts of seed make the result depend on the order in which values are
// combined.
void hashCombine(std::size_t& seed, std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

// Decodes one UTF-8 code point at `i` (advancing it); U+FFFD for bad bytes.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    // The lead byte decides the length: from 0xC0 two bytes, from 0xE0 three, from 0xF0 four. A
    // stray continuation byte (0x80 to 0xBF) yields U+FFFD after consuming only itself. Example:
    // C3 A9 gives 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0) return 0xFFFD;
    char32_t cp = b & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // A truncated sequence or a non-continuation byte stops decoding without consuming that
        // byte, so the next call starts on it.
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp;
}

// Only this one contiguous block counts as a pictograph by itself. Other characters become emoji
// only when the presentation selector follows them.
bool isPictographic(char32_t c) { return c >= 0x1F000 && c <= 0x1FAFF; }

// Joins a cluster: presentation selector, joiner, skin tones, keycap, tags.
bool continuesEmoji(char32_t c) {
    return c == 0xFE0F || c == 0x200D || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// Byte ranges of emoji in `text`: pictographs, and anything followed by the
// emoji presentation selector (the warning sign U+26A0 U+FE0F).
std::vector<std::pair<std::size_t, std::size_t>> emojiRanges(const std::string& text) {
    // Ranges are byte offsets, which is the unit Pango attributes use. Example: U+26A0 is not
    // pictographic, but the selector found in the inner loop sets emoji and moves end past it, so
    // the range covers both code points. Touching ranges are merged.
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = nextCodePoint(text, i);
        std::size_t afterFirst = i;
        bool emoji = isPictographic(c);
        std::size_t end = i;
        // Swallow what continues the cluster (and what a joiner joins).
        while (end < text.size()) {
            std::size_t j = end;
            char32_t next = nextCodePoint(text, j);
            if (next == 0xFE0F) emoji = true;
            if (!continuesEmoji(next)) break;
            end = j;
            // A joiner also swallows the code point after it, whatever that is, so a joined
            // sequence stays one range.
            if (next == 0x200D && end < text.size()) nextCodePoint(text, end);
        }
        if (emoji) {
            if (!out.empty() && out.back().second == start)
                out.back().second = end;
            else
                out.emplace_back(start, end);
            i = end;
        } else {
            // A non-emoji start only moves past its first code point, so a joiner or skin tone
            // after it is examined again as a cluster start of its own.
            i = afterFirst;
        }
    }
    return out;
}

}  // namespace

// A file that cannot be opened yields an empty manifest with no error. A readable file that isn't
// JSON, or has a key of the wrong type, throws. Absent keys keep their default-constructed values.
FontManifest FontManifest::load(const std::string& path) {
    FontManifest m;
    std::ifstream in(path);
    if (!in) return m;
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("render: font manifest " + path + " is not JSON: " + e.what());
    }
    if (!j.is_object()) throw std::runtime_error("render: font manifest " + path + " is not an object");
    auto text = [&](const nlohmann::json& obj, const char* key, std::string& out) {
        if (!obj.contains(key)) return;
        if (!obj[key].is_string())
            throw std::runtime_error(std::string("render: font manifest: \"") + key + "\" is not a string");
        out = obj[key].get<std::string>();
    };
    if (j.contains("system")) {
        const auto& s = j["system"];
        if (!s.is_object()) throw std::runtime_error("render: font manifest: \"system\" is not an object");
        text(s, "latin", m.latin);
        text(s, "arabic", m.arabic);
        text(s, "emoji", m.emoji);
    }
    if (j.contains("fonts")) {
        const auto& f = j["fonts"];
        if (!f.is_object()) throw std::runtime_error("render: font manifest: \"fonts\" is not an object");
        // Every entry of "fonts" must be a string, and the first one that isn't aborts the whole
        // load.
        for (auto it = f.begin(); it != f.end(); ++it) {
            if (!it.value().is_string())
                throw std::runtime_error("render: font manifest: font \"" + it.key() + "\" is not a string");
            m.fonts[it.key()] = it.value().get<std::string>();
        }
    }
    return m;
}

std::size_t TextSystem::FontKeyHash::operator()(const FontKey& k) const {
    std::size_t h = std::hash<std::string>()(k.family);
    hashCombine(h, std::hash<double>()(k.size));
    // weight * 2 + rtl gives each pair of non-negative weight and direction its own number: for
    // example, 3 left-to-right is 6 and 3 right-to-left is 7.
    hashCombine(h, static_cast<std::size_t>(k.weight) * 2 + (k.rtl ? 1 : 0));
    return h;
}

std::size_t TextSystem::ParamsHash::operator()(const TextParams& p) const {
    std::size_t h = std::hash<std::string>()(p.text);
    hashCombine(h, std::hash<std::string>()(p.font.family));
    hashCombine(h, std::hash<double>()(p.font.size));
    hashCombine(h, static_cast<std::size_t>(p.font.weight));
    hashCombine(h, static_cast<std::size_t>(p.width));
    hashCombine(h, static_cast<std::size_t>(p.height));
    // Packs wrap, ellipsize and align as fields of 16, 4 and 1. A collision only costs the map an
    // equality comparison, since lookups still compare whole TextParams.
    hashCombine(h, static_cast<std::size_t>(p.wrap) * 16 + static_cast<std::size_t>(p.ellipsize) * 4 +
                       static_cast<std::size_t>(p.align));
    hashCombine(h, (p.justify ? 2 : 0) + (p.rtlBase ? 1 : 0));
    return h;
}

TextSystem& TextSystem::shared() {
    static TextSystem* system = new TextSystem();  // never destroyed: Pango objects outlive static teardown
    return *system;
}

TextSystem::TextSystem() {
    FcConfig* config = makeFontConfig();
    // Pango's font map (made after this) and Cairo both ask the current
    // configuration.
    FcConfigSetCurrent(config);
    FcConfigDestroy(config);  // the current-config slot holds it
    fontMap_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!fontMap_) throw std::runtime_error("render: no FreeType font map");

    // Both contexts get grey antialiasing, no hinting and unhinted metrics, so glyph positions and
    // measured widths don't snap to the pixel grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    // contexts_[0] has a left-to-right base direction and contexts_[1] right-to-left, and layout
    // picks between them by rtlBase. Resolution 72 and unrounded glyph positions keep advances
    // fractional.
    for (int i = 0; i < 2; ++i) {
        contexts_[i] = pango_font_map_create_context(fontMap_);
        pango_cairo_context_set_font_options(contexts_[i], options);
        pango_cairo_context_set_resolution(contexts_[i], 72);
        pango_context_set_round_glyph_positions(contexts_[i], FALSE);
        pango_context_set_base_dir(contexts_[i], i == 0 ? PANGO_DIRECTION_LTR : PANGO_DIRECTION_RTL);
    }
    cairo_font_options_destroy(options);
}

void TextSystem::setManifest(FontManifest manifest) {
    // Descriptions and layouts built under the old manifest would keep its families, so both
    // caches are dropped.
    manifest_ = std::move(manifest);
    clearCaches();
}

void TextSystem::clearCaches() {
    // Unrefs every cached layout, so every PangoLayout pointer handed out earlier becomes invalid.
    for (auto& e : lru_) g_object_unref(e.layout);
    lru_.clear();
    index_.clear();
    for (auto& [k, d] : descriptions_) pango_font_description_free(d);
    descriptions_.clear();
}

std::string TextSystem::describe(const ui::Font& font, bool rtl) const {
    // The family order is the font's own family (or its manifest family) unless it is a system
    // font, then the script fallbacks, then emoji; empty names and repeats are dropped. Example: a
    // system font with latin L, arabic A, emoji E and rtl set gives "A,L,E". Only family and
    // weight are read from a manifest entry; the size always comes from font.size.
    std::vector<std::string> families;
    PangoWeight weight = pangoWeight(font.weight);
    auto add = [&](const std::string& f) {
        if (f.empty()) return;
        for (auto& have : families)
            if (have == f) return;
        families.push_back(f);
    };
    if (!font.isSystem()) {
        auto it = manifest_.fonts.find(font.family);
        if (it != manifest_.fonts.end()) {
            PangoFontDescription* d = pango_font_description_from_string(it->second.c_str());
            if (const char* fam = pango_font_description_get_family(d)) add(fam);
            // A manifest entry that names a weight ("... Bold") decides it.
            if (pango_font_description_get_set_fields(d) & PANGO_FONT_MASK_WEIGHT)
                weight = pango_font_description_get_weight(d);
            pango_font_description_free(d);
        } else {
            // A name the manifest doesn't know is passed on as given.
            add(font.family);
        }
    }
    // Each script falls back to its own face; the text's own script first,
    // so spaces and digits in Arabic text come from the Arabic face.
    if (rtl) {
        add(manifest_.arabic);
        add(manifest_.latin);
    } else {
        add(manifest_.latin);
        add(manifest_.arabic);
    }
    add(manifest_.emoji);
    std::string out;
    for (auto& f : families) out += (out.empty() ? "" : ",") + f;
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, out.c_str());
    pango_font_description_set_weight(d, weight);
    pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
    char* s = pango_font_description_to_string(d);
    std::string result = s;
    g_free(s);
    pango_font_description_free(d);
    return result;
}

PangoFontDescription* TextSystem::description(const ui::Font& font, bool rtl) {
    // Cached by family, size, weight and direction. The map owns each description until
    // clearCaches frees it, so callers must not free what this returns.
    FontKey key{font.family, font.size, static_cast<int>(font.weight), rtl};
    auto it = descriptions_.find(key);
    if (it != descriptions_.end()) return it->second;
    PangoFontDescription* d = pango_font_description_from_string(describe(font, rtl).c_str());
    // The string form rounds the size; set it exactly.
    pango_font_description_set_absolute_size(d, font.size * PANGO_SCALE);
    descriptions_.emplace(key, d);
    return d;
}

PangoLayout* TextSystem::layout(const TextParams& p) {
    auto it = index_.find(p);
    if (it != index_.end()) {
        // splice moves the hit to the front without invalidating the list iterator stored in
        // index_.
        lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->layout;
    }
    // rtl, taken from the first strong letter and otherwise from rtlBase, only orders the fallback
    // fonts. The base direction comes from the context chosen by rtlBase, and auto_dir lets the
    // text's strong characters override it.
    bool rtl = isRightToLeft(p.text, p.rtlBase);
    PangoLayout* l = pango_layout_new(contexts_[p.rtlBase ? 1 : 0]);
    pango_layout_set_auto_dir(l, TRUE);
    pango_layout_set_font_description(l, description(p.font, rtl));
    pango_layout_set_text(l, p.text.c_str(), static_cast<int>(p.text.size()));
    // Emoji from the colour font even where the text's own fonts have a
    // plain glyph for the character. Without fallback off, Pango prefers a
    // monochrome symbol font for characters such as U+26A0 even when the
    // presentation selector asks for the emoji.
    auto emoji = emojiRanges(p.text);
    if (!emoji.empty() && !manifest_.emoji.empty()) {
        PangoAttrList* attrs = pango_attr_list_new();
        for (auto [start, end] : emoji) {
            PangoAttribute* a = pango_attr_family_new(manifest_.emoji.c_str());
            a->start_index = static_cast<guint>(start);
            a->end_index = static_cast<guint>(end);
            pango_attr_list_insert(attrs, a);
            PangoAttribute* only = pango_attr_fallback_new(FALSE);
            only->start_index = a->start_index;
            only->end_index = a->end_index;
            pango_attr_list_insert(attrs, only);
        }
        pango_layout_set_attributes(l, attrs);
        pango_attr_list_unref(attrs);
    }
    // A width of -1 leaves lines unwrapped. The height is applied only when ellipsizing.
    pango_layout_set_width(l, p.width);
    pango_layout_set_wrap(l, p.wrap);
    pango_layout_set_ellipsize(l, p.ellipsize);
    if (p.ellipsize != PANGO_ELLIPSIZE_NONE) pango_layout_set_height(l, p.height);
    pango_layout_set_alignment(l, p.align);
    pango_layout_set_justify(l, p.justify);
    // The new entry goes in at the front and eviction works from the back, so the layout just
    // built is never the one evicted.
    lru_.push_front({p, l});
    index_[p] = lru_.begin();
    while (lru_.size() > kLayoutCacheSize) {
        auto& last = lru_.back();
        index_.erase(last.params);
        g_object_unref(last.layout);
        lru_.pop_back();
    }
    return l;
}

ui::Size TextSystem::measure(const std::string& text, const ui::Font& font, double maxWidth, int maxLines) {
    // Empty text measures 0 x 0 without building a layout.
    if (text.empty()) return {0, 0};
    TextParams p;
    p.text = text;
    p.font = font;
    // One line is the natural width, cut at the maximum (the label truncates).
    bool wraps = maxWidth > 0 && maxLines != 1;
    // Wrapping needs both a positive width and room for more than one line. Otherwise width -1
    // gives the natural single-line width, which the cap below then cuts.
    p.width = wraps ? static_cast<int>(std::floor(maxWidth * PANGO_SCALE)) : -1;
    PangoLayout* l = layout(p);
    double width = 0, height = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(l);
    int line = 0;
    // Counts only the first maxLines lines, or all of them when maxLines <= 0. Width is the widest
    // counted line and height is the bottom of the last one counted, so lines past the limit add
    // nothing.
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        width = std::max(width, static_cast<double>(logical.width));
        height = logical.y + logical.height;
        ++line;
    } while ((maxLines <= 0 || line < maxLines) && pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    // Rounded up as the original platform does, with slack for float noise.
    auto up = [](double units) { return std::ceil(units / PANGO_SCALE - 1e-3); };
    double w = up(width);
    // Width never exceeds the limit: with maxWidth 100, a one-line natural width of 130 measures
    // 100.
    if (maxWidth > 0) w = std::min(w, std::ceil(maxWidth - 1e-3));
    return {w, up(height)};
}

bool TextSystem::isRightToLeft(const std::string& text, bool fallback) {
    // The first strong letter decides, while digits, spaces and punctuation are skipped. Text with
    // no letter at all takes the fallback. Example: "12 abc" is left-to-right, decided at the a.
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = nextCodePoint(text, i);
        FriBidiCharType type = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
        if (FRIBIDI_IS_LETTER(type)) return FRIBIDI_IS_RTL(type);
    }
    return fallback;
}

namespace {
// Adapts TextSystem to the view model's measurer interface. Every call goes to the shared
// TextSystem, so sizes come from the same fonts and layout cache that drawing uses.
class PangoMeasurer : public ui::TextMeasurer {
public:
    ui::Size measure(const std::string& text, const ui::Font& font, double maxWidth, int maxLines) override {
        return TextSystem::shared().measure(text, font, maxWidth, maxLines);
    }
    ui::LineMetrics measureLine(const std::string& text, const ui::Font& font, bool rtlBase) override {
        // Measures one line with no width set, laid out with the given base direction. caretAtEnd
        // is the strong cursor's x after the last byte, and all values are in points. Empty text
        // returns default metrics without a layout.
        ui::LineMetrics m;
        if (text.empty()) return m;
        TextParams p;
        p.text = text;
        p.font = font;
        p.rtlBase = rtlBase;
        PangoLayout* layout = TextSystem::shared().layout(p);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        PangoRectangle strong;
        pango_layout_get_cursor_pos(layout, static_cast<int>(text.size()), &strong, nullptr);
        m.x = logical.x / double(PANGO_SCALE);
        m.width = logical.width / double(PANGO_SCALE);
        m.height = logical.height / double(PANGO_SCALE);
        m.caretAtEnd = strong.x / double(PANGO_SCALE);
        return m;
    }
    bool isRightToLeft(const std::string& text, bool fallback) override {
        return TextSystem::isRightToLeft(text, fallback);
    }
};
}  // namespace

// Replaces the view model's measurer with a new PangoMeasurer. Sizes measured before this call
// came from whatever measurer was set then.
void installMeasurer() { ui::setTextMeasurer(std::make_shared<PangoMeasurer>()); }

}  // namespace zv::render::detail
