#include "platform/uikit/display_list.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/controls.h"

namespace zv::ui {

// --- DisplayList ---

void DisplayList::begin(double hairline, double now) {
    commands_.clear();
    hairline_ = hairline;
    now_ = now;
    nextFrame_ = false;
}

DrawCommand& DisplayList::add(DrawOp op) {
    DrawCommand& c = commands_.emplace_back();
    c.op = op;
    return c;
}

void DisplayList::fillRect(const Rect& r, const Color& c) {
    auto& d = add(DrawOp::fillRect);
    d.rect = r;
    d.color = c;
}

void DisplayList::strokeRect(const Rect& r, const Color& c, double lineWidth) {
    auto& d = add(DrawOp::strokeRect);
    d.rect = r;
    d.color = c;
    d.lineWidth = lineWidth;
}

void DisplayList::fillRoundedRect(const Rect& r, double radius, const Color& c) {
    auto& d = add(DrawOp::fillRoundedRect);
    d.rect = r;
    d.radius = radius;
    d.color = c;
}

void DisplayList::strokeRoundedRect(const Rect& r, double radius, const Color& c, double lineWidth) {
    auto& d = add(DrawOp::strokeRoundedRect);
    d.rect = r;
    d.radius = radius;
    d.color = c;
    d.lineWidth = lineWidth;
}

void DisplayList::fillCircle(Point center, double radius, const Color& c) {
    auto& d = add(DrawOp::fillCircle);
    d.rect = {center.x - radius, center.y - radius, 2 * radius, 2 * radius};
    d.radius = radius;
    d.p0 = center;
    d.color = c;
}

void DisplayList::strokeLine(Point from, Point to, const Color& c, double lineWidth, bool roundCap) {
    auto& d = add(DrawOp::strokeLine);
    d.p0 = from;
    d.p1 = to;
    d.color = c;
    d.lineWidth = lineWidth;
    d.roundCap = roundCap;
}

void DisplayList::hline(double x0, double x1, double y, const Color& c) { fillRect({x0, y, x1 - x0, hairline_}, c); }

void DisplayList::vline(double x, double y0, double y1, const Color& c) { fillRect({x, y0, hairline_, y1 - y0}, c); }

void DisplayList::text(TextRun run, const Rect& box) {
    if (run.text.empty() || run.color.a <= 0 || box.width() <= 0) return;
    auto& d = add(DrawOp::text);
    d.rect = box;
    d.color = run.color;
    d.run = std::move(run);
}

void DisplayList::textLine(const std::string& text, const Font& font, bool rtlBase, Point topLeft, const Color& c) {
    if (text.empty()) return;
    auto& d = add(DrawOp::textLine);
    d.run.text = text;
    d.run.font = font;
    d.run.rtlBase = rtlBase;
    d.p0 = topLeft;
    d.color = c;
}

void DisplayList::image(const Image& image, const Rect& box, ContentMode mode, std::optional<Color> tint) {
    if (image.isNull() || box.isEmpty()) return;
    auto& d = add(DrawOp::image);
    d.image = image;
    d.rect = box;
    d.contentMode = mode;
    d.tint = tint;
}

void DisplayList::symbol(const std::string& name, const Rect& rect, const Color& c) {
    auto& d = add(DrawOp::symbol);
    d.run.text = name;
    d.rect = rect;
    d.color = c;
}

void DisplayList::pushClip(const Rect& r, double radius) {
    auto& d = add(DrawOp::pushClip);
    d.rect = r;
    d.radius = radius;
}

void DisplayList::pushTransform(Point translate, Point scale) {
    auto& d = add(DrawOp::pushTransform);
    d.p0 = translate;
    d.p1 = scale;
}

void DisplayList::pop() { add(DrawOp::pop); }

void DisplayList::ownPixels() { add(DrawOp::ownPixels); }

// --- text measuring ---

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    auto c = static_cast<unsigned char>(s[i++]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (; extra > 0 && i < s.size() && isContinuation(static_cast<unsigned char>(s[i])); --extra)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

// Good enough where no renderer is installed (model tests): sizes in
// proportion to the text, directions from the Hebrew and Arabic blocks.
class EstimatingMeasurer : public TextMeasurer {
public:
    Size measure(const std::string& text, const Font& font, double maxWidth, int maxLines) override {
        double charW = 0.55 * font.size;
        double lineH = std::ceil(1.2 * font.size);
        if (text.empty()) return {0, 0};
        double width = 0;
        int lines = 0;
        std::size_t start = 0;
        for (;;) {
            std::size_t nl = text.find('\n', start);
            std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            double w = utf8Length(para) * charW;
            int l = 1;
            if (maxWidth > 0 && w > maxWidth && maxLines != 1) {
                l = static_cast<int>(std::ceil(w / maxWidth));
                w = maxWidth;
            }
            width = std::max(width, w);
            lines += l;
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        if (maxLines > 0) lines = std::min(lines, maxLines);
        if (maxWidth > 0) width = std::min(width, maxWidth);
        return {std::ceil(width), lines * lineH};
    }

    LineMetrics measureLine(const std::string& text, const Font& font, bool rtlBase) override {
        LineMetrics m;
        m.width = utf8Length(text) * 0.55 * font.size;
        m.height = std::ceil(1.2 * font.size);
        m.caretAtEnd = isRightToLeft(text, rtlBase) ? 0 : m.width;
        return m;
    }

    bool isRightToLeft(const std::string& text, bool fallback) override {
        std::size_t i = 0;
        while (i < text.size()) {
            char32_t c = nextCodePoint(text, i);
            bool rtl = (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
            if (rtl) return true;
            bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F);
            if (letter) return false;
        }
        return fallback;
    }
};

std::shared_ptr<TextMeasurer>& installed() {
    static std::shared_ptr<TextMeasurer> m;
    return m;
}

}  // namespace

void setTextMeasurer(std::shared_ptr<TextMeasurer> m) { installed() = std::move(m); }

TextMeasurer& textMeasurer() {
    static EstimatingMeasurer estimate;
    if (auto& m = installed()) return *m;
    return estimate;
}

Size measureText(const std::string& text, const Font& font, double maxWidth, int maxLines) {
    return textMeasurer().measure(text, font, maxWidth, maxLines);
}

}  // namespace zv::ui
