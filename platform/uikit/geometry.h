#pragma once
// Value types of the view model: geometry in points (doubles), colours,
// fonts, image handles and index paths. Plain structs so that the renderer
// and the storyboard loader can read and build them freely.
//
// Threads: any; plain values (an Image shares its pixels read-only).
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zv::ui {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}
    friend bool operator==(const Rect&, const Rect&) = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open, as on the original platform: the max edges are outside.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() &&
               minY() < r.maxY() && r.minY() < maxY();
    }
    Rect intersection(const Rect& r) const;
    Rect unionWith(const Rect& r) const;
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect inset(const EdgeInsets& i) const {
        return {origin.x + i.left, origin.y + i.top, size.width - i.left - i.right,
                size.height - i.top - i.bottom};
    }
};

bool nearlyEqual(double a, double b, double eps = 1e-9);
bool nearlyEqual(const Rect& a, const Rect& b, double eps = 1e-9);

// Affine transform limited to scale and translation (what the screens use:
// the tab item's bounce). Applied about the view's centre, as on the original platform.
struct Transform {
    double sx = 1;
    double sy = 1;
    double tx = 0;
    double ty = 0;
    static Transform identity() { return {}; }
    static Transform scale(double x, double y) { return {x, y, 0, 0}; }
    static Transform translation(double x, double y) { return {1, 1, x, y}; }
    bool isIdentity() const { return sx == 1 && sy == 1 && tx == 0 && ty == 0; }
    friend bool operator==(const Transform&, const Transform&) = default;
};

struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 0;
    friend bool operator==(const Color&, const Color&) = default;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // 0xRRGGBB
    static Color hex(std::uint32_t rgb, double alpha = 1);
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }

    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color green() { return {0, 1, 0, 1}; }
    static Color blue() { return {0, 0, 1, 1}; }
    static Color yellow() { return {1, 1, 0, 1}; }
    static Color orange() { return {1, 0.5, 0, 1}; }
    // The system palette of the light appearance.
    static Color systemGray() { return hex(0x8E8E93); }
    static Color systemBlue() { return hex(0x007AFF); }
    static Color systemRed() { return hex(0xFF3B30); }
    static Color systemGreen() { return hex(0x34C759); }
    static Color label() { return black(); }
    static Color secondaryLabel() { return hex(0x3C3C43, 0.6); }
    static Color placeholderText() { return hex(0x3C3C43, 0.3); }
    static Color separator() { return hex(0x3C3C43, 0.29); }
    static Color systemBackground() { return white(); }
};

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

struct Font {
    // Empty family means the system font; the renderer maps it to its UI font.
    std::string family;
    double size = 17;
    FontWeight weight = FontWeight::regular;
    friend bool operator==(const Font&, const Font&) = default;

    static Font system(double size, FontWeight w = FontWeight::regular) { return {"", size, w}; }
    static Font boldSystem(double size) { return {"", size, FontWeight::bold}; }
    static Font named(std::string family, double size) {
        return {std::move(family), size, FontWeight::regular};
    }
    bool isSystem() const { return family.empty(); }
};

// A decoded bitmap: premultiplied ARGB32 in native byte order (Cairo's
// CAIRO_FORMAT_ARGB32), `stride` bytes per row. Immutable once shared.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
};

// An image handle: shared decoded pixels, or the name of a system symbol the
// renderer draws itself ("suit.heart"), or the name of a bundled image
// ("bg.png") that a resource hook resolves. Copies share the pixels.
class Image {
public:
    Image() = default;
    explicit Image(std::shared_ptr<const PixelBuffer> pixels, double scale = 1);

    // A system symbol, drawn by the renderer (nothing is decoded here).
    static Image systemNamed(std::string symbol);
    // A bundled image by name, through the hook installed by the resources
    // layer; without a hook (or for an unknown name) an image that carries
    // only the name and no pixels.
    static Image named(const std::string& name);
    using NamedImageProvider = std::function<Image(const std::string& name)>;
    static void setNamedImageProvider(NamedImageProvider provider);

    bool isNull() const { return !pixels_ && systemName_.empty() && name_.empty(); }
    explicit operator bool() const { return !isNull(); }
    const std::shared_ptr<const PixelBuffer>& pixels() const { return pixels_; }
    const std::string& systemName() const { return systemName_; }
    bool isSymbol() const { return !systemName_.empty(); }
    const std::string& name() const { return name_; }
    double scale() const { return scale_; }
    // Size in points: pixels / scale; symbols have a nominal 24 x 24.
    Size size() const;

    // Same pixels (by identity) and names.
    friend bool operator==(const Image& a, const Image& b) {
        return a.pixels_ == b.pixels_ && a.systemName_ == b.systemName_ && a.name_ == b.name_ &&
               a.scale_ == b.scale_;
    }

private:
    std::shared_ptr<const PixelBuffer> pixels_;
    std::string systemName_;
    std::string name_;
    double scale_ = 1;

public:
    // For the resources hook: attach the bundle name to decoded pixels.
    Image withName(std::string name) const {
        Image c = *this;
        c.name_ = std::move(name);
        return c;
    }
};

struct IndexPath {
    int section = 0;
    int item = 0;
    int row() const { return item; }
    static IndexPath forItem(int item, int section) { return {section, item}; }
    static IndexPath forRow(int row, int section) { return {section, row}; }
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

// The original platform's text alignment values.
enum class TextAlignment { left = 0, center = 1, right = 2, justified = 3, natural = 4 };

enum class LineBreakMode {
    byWordWrapping = 0,
    byCharWrapping = 1,
    byClipping = 2,
    byTruncatingHead = 3,
    byTruncatingTail = 4,
    byTruncatingMiddle = 5
};

enum class ContentMode {
    scaleToFill = 0,
    scaleAspectFit = 1,
    scaleAspectFill = 2,
    redraw = 3,
    center = 4,
    top = 5,
    bottom = 6,
    left = 7,
    right = 8
};

enum class SemanticContentAttribute {
    unspecified = 0,
    playback = 1,
    spatial = 2,
    forceLeftToRight = 3,
    forceRightToLeft = 4
};

enum class LayoutDirection { leftToRight = 0, rightToLeft = 1 };

// Rectangle edges (UIRectEdge values).
namespace RectEdge {
inline constexpr unsigned none = 0;
inline constexpr unsigned top = 1 << 0;
inline constexpr unsigned left = 1 << 1;
inline constexpr unsigned bottom = 1 << 2;
inline constexpr unsigned right = 1 << 3;
inline constexpr unsigned all = top | left | bottom | right;
}  // namespace RectEdge

}  // namespace zv::ui
