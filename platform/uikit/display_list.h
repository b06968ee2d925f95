#pragma once
// What a view draws, as a list of backend-neutral commands in the view's
// own coordinates (points). A view class fills the list in its draw
// methods; the renderer executes it. The renderer also measures text for
// the view layer through the TextMeasurer declared here.
//
// Thread: main thread only, like the rest of the view layer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/geometry.h"

namespace zv::ui {

class View;

// Text laid out inside a box: wrapped, truncated, aligned and shrunk as a
// label does.
struct TextRun {
    std::string text;
    Font font;
    Color color;
    TextAlignment alignment = TextAlignment::natural;
    int lines = 1;  // 0: unlimited
    LineBreakMode mode = LineBreakMode::byTruncatingTail;
    bool rtlBase = false;  // direction of text with no strong character
    bool shrink = false;   // one line: shrink the font to fit the width
    double minimumScale = 0;
};

enum class DrawOp : std::uint8_t {
    fillRect,
    strokeRect,
    fillRoundedRect,
    strokeRoundedRect,
    fillCircle,   // rect: the circle's bounding square
    strokeLine,   // from p0 to p1
    text,         // run in rect
    textLine,     // one unwrapped line, its layout's top-left at p0
    image,        // image fitted into rect by contentMode, tinted when tint is set
    symbol,       // a system symbol fitted into rect
    pushClip,     // rect rounded by radius; until the matching pop
    pushTransform,  // translate by p0, then scale by p1
    pop,          // ends the innermost clip or transform
    ownPixels     // the view's drawPixels hook fills its bounds
};

struct DrawCommand {
    DrawOp op = DrawOp::fillRect;
    bool roundCap = false;
    Rect rect;
    double radius = 0;
    double lineWidth = 1;
    Color color;
    Point p0, p1;
    ContentMode contentMode = ContentMode::scaleToFill;
    std::optional<Color> tint;
    Image image;
    TextRun run;  // text, textLine (text, font, rtlBase); symbol (text: the name)
};

class DisplayList {
public:
    // The drawing pass's facts a view may need.
    double hairline() const { return hairline_; }  // one device pixel, in points
    double now() const { return now_; }            // the frame's time on the main clock
    // The view changes with time (a spinner): draw another frame.
    void requestNextFrame() { nextFrame_ = true; }

    void fillRect(const Rect& r, const Color& c);
    void strokeRect(const Rect& r, const Color& c, double lineWidth);
    void fillRoundedRect(const Rect& r, double radius, const Color& c);
    void strokeRoundedRect(const Rect& r, double radius, const Color& c, double lineWidth);
    void fillCircle(Point center, double radius, const Color& c);
    void strokeLine(Point from, Point to, const Color& c, double lineWidth, bool roundCap);
    // One-device-pixel lines.
    void hline(double x0, double x1, double y, const Color& c);
    void vline(double x, double y0, double y1, const Color& c);
    void text(TextRun run, const Rect& box);
    void textLine(const std::string& text, const Font& font, bool rtlBase, Point topLeft, const Color& c);
    void image(const Image& image, const Rect& box, ContentMode mode, std::optional<Color> tint);
    void symbol(const std::string& name, const Rect& rect, const Color& c);
    void pushClip(const Rect& r, double radius = 0);
    void pushTransform(Point translate, Point scale);
    void pop();
    void ownPixels();

    const std::vector<DrawCommand>& commands() const { return commands_; }
    bool empty() const { return commands_.empty(); }

    // --- for the renderer ---
    void begin(double hairline, double now);
    void clear() { commands_.clear(); }
    bool nextFrameRequested() const { return nextFrame_; }

private:
    DrawCommand& add(DrawOp op);
    std::vector<DrawCommand> commands_;
    double hairline_ = 0.5;
    double now_ = 0;
    bool nextFrame_ = false;
};

// One unwrapped line of text as laid out: where its ink box starts, its
// size, and where the caret stands after its last character.
struct LineMetrics {
    double x = 0;
    double width = 0;
    double height = 0;
    double caretAtEnd = 0;
};

// Text measuring for the view layer; the renderer installs the real one.
// Without it, an estimate: each code point 0.55 x font size wide, lines
// 1.2 x font size high.
class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;
    // A label's size for at most maxLines (0: any) within maxWidth (0: any).
    virtual Size measure(const std::string& text, const Font& font, double maxWidth, int maxLines) = 0;
    virtual LineMetrics measureLine(const std::string& text, const Font& font, bool rtlBase) = 0;
    // The direction of the first strong character; `fallback` when none.
    virtual bool isRightToLeft(const std::string& text, bool fallback) = 0;
};
// nullptr puts the estimate back.
void setTextMeasurer(std::shared_ptr<TextMeasurer> m);
TextMeasurer& textMeasurer();
Size measureText(const std::string& text, const Font& font, double maxWidth, int maxLines);

// Where text of an alignment sits on the page: 0 left, 1 centre, 2 right;
// natural and justified follow the paragraph's direction.
inline int physicalAlignment(TextAlignment a, bool rtlParagraph) {
    switch (a) {
        case TextAlignment::center: return 1;
        case TextAlignment::left: return 0;
        case TextAlignment::right: return 2;
        case TextAlignment::justified:
        case TextAlignment::natural: break;
    }
    return rtlParagraph ? 2 : 0;
}

}  // namespace zv::ui
