#include "platform/render/renderer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/render/effects.h"
#include "platform/render/image_cache.h"
#include "platform/render/symbols.h"
#include "platform/render/text.h"
#include "platform/runloop/runloop.h"
#include "platform/uikit/display_list.h"
#include "platform/uikit/window.h"

#ifndef ZV_RENDER_DEFAULT_FONT_MANIFEST
#define ZV_RENDER_DEFAULT_FONT_MANIFEST ""
#endif

namespace zv::render {

using namespace zv::ui;
using detail::EffectIndex;
using detail::roundedRectPath;
using detail::Presentation;
using detail::TextParams;
using detail::TextSystem;

namespace {

// Ended effects stay this long, so an effect that began while an earlier
// one ran can still start from where that one was.
constexpr double kEffectKeep = 1.0;
// Fraction of the width the covered screen moves during a push or pop.
constexpr double kParallax = 0.3;

void setColor(cairo_t* cr, const Color& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }


// Where an image of natural size `is` goes inside `box` for a content mode.
Rect contentRect(Size is, const Rect& box, ContentMode mode) {
    if (is.width <= 0 || is.height <= 0) return box;
    switch (mode) {
        case ContentMode::scaleAspectFit:
        case ContentMode::scaleAspectFill: {
            double sx = box.width() / is.width, sy = box.height() / is.height;
            double s = mode == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            double w = is.width * s, h = is.height * s;
            return {box.midX() - w / 2, box.midY() - h / 2, w, h};
        }
        case ContentMode::center:
            return {box.midX() - is.width / 2, box.midY() - is.height / 2, is.width, is.height};
        case ContentMode::top:
            return {box.midX() - is.width / 2, box.minY(), is.width, is.height};
        case ContentMode::bottom:
            return {box.midX() - is.width / 2, box.maxY() - is.height, is.width, is.height};
        case ContentMode::left:
            return {box.minX(), box.midY() - is.height / 2, is.width, is.height};
        case ContentMode::right:
            return {box.maxX() - is.width, box.midY() - is.height / 2, is.width, is.height};
        case ContentMode::scaleToFill:
        case ContentMode::redraw:
            break;
    }
    return box;
}

// Pango aligns to the paragraph's start for LEFT and to its end for RIGHT:
// for an Arabic paragraph LEFT is the right edge. Physical left and right
// are therefore swapped for right-to-left text; natural is the start.
PangoAlignment pangoAlignment(TextAlignment a, bool rtlParagraph) {
    switch (a) {
        case TextAlignment::center: return PANGO_ALIGN_CENTER;
        case TextAlignment::left: return rtlParagraph ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
        case TextAlignment::right: return rtlParagraph ? PANGO_ALIGN_LEFT : PANGO_ALIGN_RIGHT;
        case TextAlignment::justified:
        case TextAlignment::natural: break;
    }
    return PANGO_ALIGN_LEFT;
}

bool isTruncating(LineBreakMode m) {
    return m == LineBreakMode::byTruncatingHead || m == LineBreakMode::byTruncatingMiddle ||
           m == LineBreakMode::byTruncatingTail;
}

PangoEllipsizeMode ellipsizeFor(LineBreakMode m) {
    switch (m) {
        case LineBreakMode::byTruncatingHead: return PANGO_ELLIPSIZE_START;
        case LineBreakMode::byTruncatingMiddle: return PANGO_ELLIPSIZE_MIDDLE;
        case LineBreakMode::byTruncatingTail: return PANGO_ELLIPSIZE_END;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

int units(double points) { return static_cast<int>(std::floor(points * PANGO_SCALE + 1e-6)); }

bool rightToLeft(const View& v) { return v.effectiveUserInterfaceLayoutDirection() == LayoutDirection::rightToLeft; }

}  // namespace

// What one drawing pass needs; passed along so that a snapshot taken while
// a frame is drawn does not disturb it.
struct DrawContext {
    cairo_t* cr = nullptr;
    const EffectIndex* effects = nullptr;
    double now = 0;
    bool animating = false;
    // Reused by every view of the pass: each list is executed at once.
    DisplayList list;
    // Views whose background a later opaque view paints over (window frames only).
    const std::unordered_set<const View*>* hiddenBackgrounds = nullptr;
};

namespace {

// Device pixels [x0, x1) x [y0, y1).
struct PixelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(const PixelBox& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
    PixelBox operator&(const PixelBox& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

// The pixels a fill of `r` (points) touches at all, and those it covers whole
// (antialiased edges blend with what is below).
PixelBox touched(const Rect& r, double scale) {
    return {std::floor(r.minX() * scale), std::floor(r.minY() * scale), std::ceil(r.maxX() * scale),
            std::ceil(r.maxY() * scale)};
}
PixelBox covered(const Rect& r, double scale) {
    return {std::ceil(r.minX() * scale), std::ceil(r.minY() * scale), std::floor(r.maxX() * scale),
            std::floor(r.maxY() * scale)};
}

}  // namespace

// Finds, before a window's frame is drawn, which background fills are
// painted over whole by a later opaque background, and whether the frame's
// clear is. Only plainly drawn views take part: a view with a transform, a
// running transition or a dismissal over it, and what is under them, is
// left as it is; a view under a translucent one hides nothing.
class OcclusionPass {
public:
    OcclusionPass(const EffectIndex& effects, double scale) : fx_(effects), scale_(scale) {}

    void run(View& root, int width, int height, std::unordered_set<const View*>& hidden, bool& clearHidden) {
        PixelBox frame{0, 0, double(width), double(height)};
        order_ = 0;
        candidates_.clear();
        covers_.clear();
        visit(root, true, {}, frame, frame, true);
        hidden.clear();
        for (const auto& c : candidates_)
            for (const auto& w : covers_)
                if (w.order > c.order && w.box.contains(c.box)) {
                    hidden.insert(c.view);
                    break;
                }
        clearHidden = false;
        for (const auto& w : covers_) clearHidden = clearHidden || w.box.contains(frame);
    }

private:
    struct Item {
        const View* view;
        std::size_t order;
        PixelBox box;
    };

    // `origin`: where the parent's coordinates start, in points from the
    // frame's corner; `outer` / `inner`: the clip as pixels touched / whole.
    void visit(View& v, bool asRoot, Point origin, PixelBox outer, PixelBox inner, bool canCover) {
        if (v.isHidden()) return;
        Presentation pr = fx_.presentation(v);
        if (pr.alpha <= 0.002 || !pr.transform.isIdentity()) return;
        Point o = asRoot ? origin : origin + pr.frame.origin;
        Rect box{o, pr.frame.size};
        std::size_t mine = order_++;
        PixelBox touches = touched(box, scale_) & outer;
        if (pr.backgroundColor.a > 0 && !touches.empty()) candidates_.push_back({&v, mine, touches});
        bool solid = pr.alpha >= 1 && pr.backgroundColor.a >= 1 && v.cornerRadius() <= 0;
        if (canCover && solid) {
            PixelBox whole = covered(box, scale_) & inner;
            if (!whole.empty()) covers_.push_back({&v, mine, whole});
        }
        if (v.subviews().empty() || fx_.dismissalsOver(&v)) return;
        if (v.clipsToBounds()) {
            outer = outer & touched(box, scale_);
            double r = std::max(0.0, v.cornerRadius());
            Rect in{box.minX() + r, box.minY() + r, box.width() - 2 * r, box.height() - 2 * r};
            inner = inner & covered(in, scale_);
        }
        Point inside = o - pr.boundsOrigin;
        for (const auto& child : v.subviews())
            if (!fx_.transitionOf(child.get())) visit(*child, false, inside, outer, inner, canCover && pr.alpha >= 1);
    }

    const EffectIndex& fx_;
    double scale_;
    std::size_t order_ = 0;
    std::vector<Item> candidates_;
    std::vector<Item> covers_;
};

struct DrawOptions {
    double alpha = 1;
    bool group = false;       // draw through a group even when opaque
    Point offset;             // moves the view (transitions)
    bool asRoot = false;      // at the canvas origin, not at its frame origin
    bool ownLook = true;      // false: without its own alpha and transform (snapshots)
};

struct Renderer::Impl {
    RendererOptions options;
    detail::ImageCache images;
    cairo_surface_t* frame = nullptr;
    bool animating = false;
    // The window's effects for the frame being drawn (the index points into it).
    std::vector<Effect> frameEffects;
    // Kept between frames: a video view asks for one every frame.
    cairo_surface_t* drawerSurface = nullptr;
    // Of the frame being drawn (kept for its storage).
    std::unordered_set<const View*> hiddenBackgrounds;

    explicit Impl(RendererOptions o) : options(std::move(o)), images(options.imageCacheBytes) {}
    ~Impl() {
        if (frame) cairo_surface_destroy(frame);
        if (drawerSurface) cairo_surface_destroy(drawerSurface);
    }

    double scale() const { return options.scale; }
    double hairline() const { return 1 / scale(); }

    // --- the tree ---
    void drawView(DrawContext& dc, View& v, const DrawOptions& o);
    void drawSubviews(DrawContext& dc, View& parent, const Presentation& pr);
    void drawCrossDissolve(DrawContext& dc, View& child, const Effect& e, double p);
    void drawBackground(DrawContext& dc, View& v, const Presentation& pr);
    void drawBorder(DrawContext& dc, View& v, const Presentation& pr);
    // Fills the pass's list by `describe` and executes it.
    template <class Describe>
    void drawList(DrawContext& dc, View& v, Size size, Describe describe);
    void execute(DrawContext& dc, View& v, Size size);

    // --- drawing helpers ---
    // Whole device pixels an image of rect `r` (user space) covers when drawn
    // 1:1; none when the current transform scales other than by the
    // renderer's scale, rotates or flips.
    struct Placement {
        double x, y;
        int width, height;
    };
    std::optional<Placement> devicePlacement(cairo_t* cr, const Rect& r) const;
    // The first thing the view's list draws is an opaque image over every
    // pixel its background would fill.
    bool contentHidesBackground(DrawContext& dc, Size size, const Presentation& pr);
    void drawText(cairo_t* cr, const TextRun& s, const Rect& box);
    void drawImage(cairo_t* cr, const Image& image, const Rect& box, ContentMode mode,
                   const std::optional<Color>& tint);
    void drawOwnPixels(DrawContext& dc, View& v, Size size);

    PixelBuffer draw(View& view, Size size, double now, const DrawOptions& o, bool opaque);
};

// --- the tree ---

void Renderer::Impl::drawView(DrawContext& dc, View& v, const DrawOptions& o) {
    if (v.isHidden()) return;
    cairo_t* cr = dc.cr;
    Presentation pr = dc.effects->presentation(v);
    double alpha = (o.ownLook ? pr.alpha : 1) * o.alpha;
    if (alpha <= 0.002) return;
    Size size = pr.frame.size;
    Point origin = o.asRoot ? Point{} : pr.frame.origin;
    origin = origin + o.offset;

    cairo_save(cr);
    cairo_translate(cr, origin.x, origin.y);
    const Transform& t = pr.transform;
    if (o.ownLook && !t.isIdentity()) {
        if (std::abs(t.sx) < 1e-6 || std::abs(t.sy) < 1e-6) {
            cairo_restore(cr);
            return;
        }
        cairo_translate(cr, size.width / 2 + t.tx, size.height / 2 + t.ty);
        cairo_scale(cr, t.sx, t.sy);
        cairo_translate(cr, -size.width / 2, -size.height / 2);
    }
    bool confined = v.clipsToBounds() || v.subviews().empty();
    if (confined) {
        // Off the visible area: nothing of it can show.
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        if (x1 <= 0 || y1 <= 0 || x0 >= size.width || y0 >= size.height) {
            cairo_restore(cr);
            return;
        }
    }
    if (v.clipsToBounds()) {
        // Its own content too (an aspect-filled image), not only subviews.
        roundedRectPath(cr, 0, 0, size.width, size.height, v.cornerRadius());
        cairo_clip(cr);
    }
    bool group = alpha < 1 || o.group;
    cairo_operator_t op = cairo_get_operator(cr);
    if (group) {
        // A group as large as the view, not the whole frame, where the view
        // cannot draw outside itself.
        if (confined && !v.clipsToBounds()) {
            cairo_rectangle(cr, 0, 0, size.width, size.height);
            cairo_clip(cr);
        }
        cairo_push_group(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    // The view's own list first: an opaque picture over all of it hides its background.
    dc.list.begin(hairline(), dc.now);
    v.draw(dc.list, size);
    if (dc.list.nextFrameRequested()) dc.animating = true;
    if (!contentHidesBackground(dc, size, pr)) drawBackground(dc, v, pr);
    if (!dc.list.empty()) execute(dc, v, size);
    const auto* dismissals = dc.effects->dismissalsOver(&v);
    if (!v.subviews().empty() || dismissals) {
        cairo_save(cr);
        cairo_translate(cr, -pr.boundsOrigin.x, -pr.boundsOrigin.y);
        drawSubviews(dc, v, pr);
        drawList(dc, v, size, [&](DisplayList& l) { v.drawAfterSubviews(l, size); });
        if (dismissals) {
            for (const Effect* e : *dismissals) {
                if (!e->outgoing) continue;
                double p = dc.effects->progress(*e);
                DrawOptions d;
                if (e->fades)
                    d.alpha = 1 - p;
                else
                    d.offset = {0, p * size.height};
                drawView(dc, *e->outgoing, d);
            }
        }
        cairo_restore(cr);
    }
    drawList(dc, v, size, [&](DisplayList& l) { v.drawOverlay(l, size); });
    drawBorder(dc, v, pr);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, op);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

void Renderer::Impl::drawSubviews(DrawContext& dc, View& parent, const Presentation& pr) {
    // A copy: drawing must not be upset by a tree that changes under it.
    auto subviews = parent.subviews();
    for (auto& child : subviews) {
        const Effect* e = dc.effects->transitionOf(child.get());
        if (!e) {
            drawView(dc, *child, {});
            continue;
        }
        double p = dc.effects->progress(*e);
        double dir = rightToLeft(*child) ? -1 : 1;
        double width = pr.frame.width();
        switch (e->kind) {
            case EffectKind::transition:
                drawCrossDissolve(dc, *child, *e, p);
                break;
            case EffectKind::present: {
                DrawOptions d;
                if (e->fades)
                    d.alpha = p;
                else
                    d.offset = {0, (1 - p) * pr.frame.height()};
                drawView(dc, *child, d);
                break;
            }
            case EffectKind::push: {
                if (e->outgoing) {
                    DrawOptions out;
                    out.offset = {-dir * kParallax * width * p, 0};
                    drawView(dc, *e->outgoing, out);
                }
                DrawOptions in;
                in.offset = {dir * width * (1 - p), 0};
                drawView(dc, *child, in);
                break;
            }
            case EffectKind::pop: {
                DrawOptions in;
                in.offset = {-dir * kParallax * width * (1 - p), 0};
                drawView(dc, *child, in);
                if (e->outgoing) {
                    DrawOptions out;
                    out.offset = {dir * width * p, 0};
                    drawView(dc, *e->outgoing, out);
                }
                break;
            }
            default:
                drawView(dc, *child, {});
                break;
        }
    }
}

void Renderer::Impl::drawCrossDissolve(DrawContext& dc, View& child, const Effect& e, double p) {
    cairo_t* cr = dc.cr;
    if ((e.options & AnimationOption::transitionMask) == AnimationOption::transitionNone || p >= 1) {
        drawView(dc, child, {});
        return;
    }
    // old * (1 - p) + new * p, added in a group: a true cross-fade, never
    // darker or more transparent than either picture.
    cairo_operator_t op = cairo_get_operator(cr);
    cairo_save(cr);
    if (child.clipsToBounds() || child.subviews().empty()) {
        // A group as large as the view (a poster fading in), not the whole
        // screen, where the view cannot draw outside itself.
        Presentation pr = dc.effects->presentation(child);
        if (pr.transform.isIdentity()) {
            cairo_rectangle(cr, pr.frame.x(), pr.frame.y(), pr.frame.width(), pr.frame.height());
            cairo_clip(cr);
        }
    }
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (e.snapshot.pixels()) {
        Presentation pr = dc.effects->presentation(child);
        Size is = e.snapshot.size();
        cairo_save(cr);
        cairo_translate(cr, pr.frame.x(), pr.frame.y());
        cairo_scale(cr, 1 / e.snapshot.scale(), 1 / e.snapshot.scale());
        if (cairo_surface_t* s = detail::surfaceFor(*e.snapshot.pixels())) {
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_rectangle(cr, 0, 0, is.width * e.snapshot.scale(), is.height * e.snapshot.scale());
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, 1 - p);
            cairo_surface_destroy(s);
        }
        cairo_restore(cr);
    } else if (e.outgoing) {
        DrawOptions out;
        out.alpha = 1 - p;
        drawView(dc, *e.outgoing, out);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    DrawOptions in;
    in.alpha = p;
    in.group = true;
    drawView(dc, child, in);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, op);
    cairo_paint(cr);
    cairo_restore(cr);
}

void Renderer::Impl::drawBackground(DrawContext& dc, View& v, const Presentation& pr) {
    const Color& c = pr.backgroundColor;
    if (c.a <= 0) return;
    if (dc.hiddenBackgrounds && dc.hiddenBackgrounds->count(&v)) return;
    setColor(dc.cr, c);
    if (v.clipsToBounds()) {
        // The view's clip already has the background's shape: one pass
        // through it, not a rounded path cut again by the same curve.
        cairo_paint(dc.cr);
        return;
    }
    roundedRectPath(dc.cr, 0, 0, pr.frame.width(), pr.frame.height(), v.cornerRadius());
    cairo_fill(dc.cr);
}

void Renderer::Impl::drawOwnPixels(DrawContext& dc, View& v, Size size) {
    if (v.animatesOwnPixels()) dc.animating = true;
    int w = static_cast<int>(std::ceil(size.width * scale() - 1e-6));
    int h = static_cast<int>(std::ceil(size.height * scale() - 1e-6));
    if (w <= 0 || h <= 0) return;
    if (!drawerSurface || cairo_image_surface_get_width(drawerSurface) != w ||
        cairo_image_surface_get_height(drawerSurface) != h) {
        if (drawerSurface) cairo_surface_destroy(drawerSurface);
        drawerSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    }
    cairo_surface_flush(drawerSurface);
    if (!v.drawPixels(w, h, cairo_image_surface_get_data(drawerSurface), cairo_image_surface_get_stride(drawerSurface)))
        return;
    cairo_surface_mark_dirty(drawerSurface);
    cairo_t* cr = dc.cr;
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_clip(cr);
    cairo_scale(cr, 1 / scale(), 1 / scale());
    cairo_set_source_surface(cr, drawerSurface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

template <class Describe>
void Renderer::Impl::drawList(DrawContext& dc, View& v, Size size, Describe describe) {
    dc.list.begin(hairline(), dc.now);
    describe(dc.list);
    if (dc.list.nextFrameRequested()) dc.animating = true;
    if (!dc.list.empty()) execute(dc, v, size);
}

void Renderer::Impl::execute(DrawContext& dc, View& v, Size size) {
    cairo_t* cr = dc.cr;
    int depth = 0;
    for (const DrawCommand& c : dc.list.commands()) {
        const Rect& r = c.rect;
        switch (c.op) {
            case DrawOp::fillRect:
                setColor(cr, c.color);
                cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
                cairo_fill(cr);
                break;
            case DrawOp::strokeRect:
                setColor(cr, c.color);
                cairo_set_line_width(cr, c.lineWidth);
                cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
                cairo_stroke(cr);
                break;
            case DrawOp::fillRoundedRect:
                setColor(cr, c.color);
                roundedRectPath(cr, r.x(), r.y(), r.width(), r.height(), c.radius);
                cairo_fill(cr);
                break;
            case DrawOp::strokeRoundedRect:
                setColor(cr, c.color);
                cairo_set_line_width(cr, c.lineWidth);
                roundedRectPath(cr, r.x(), r.y(), r.width(), r.height(), c.radius);
                cairo_stroke(cr);
                break;
            case DrawOp::fillCircle:
                setColor(cr, c.color);
                cairo_new_path(cr);
                cairo_arc(cr, c.p0.x, c.p0.y, c.radius, 0, 2 * M_PI);
                cairo_fill(cr);
                break;
            case DrawOp::strokeLine:
                cairo_save(cr);
                cairo_set_line_cap(cr, c.roundCap ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
                cairo_set_line_width(cr, c.lineWidth);
                setColor(cr, c.color);
                cairo_move_to(cr, c.p0.x, c.p0.y);
                cairo_line_to(cr, c.p1.x, c.p1.y);
                cairo_stroke(cr);
                cairo_restore(cr);
                break;
            case DrawOp::text:
                drawText(cr, c.run, r);
                break;
            case DrawOp::textLine: {
                TextParams p;
                p.text = c.run.text;
                p.font = c.run.font;
                p.rtlBase = c.run.rtlBase;
                PangoLayout* layout = TextSystem::shared().layout(p);
                setColor(cr, c.color);
                cairo_move_to(cr, c.p0.x, c.p0.y);
                pango_cairo_show_layout(cr, layout);
                cairo_new_path(cr);
                break;
            }
            case DrawOp::image:
                drawImage(cr, c.image, r, c.contentMode, c.tint);
                break;
            case DrawOp::symbol:
                detail::drawSymbol(cr, c.run.text, r, c.color);
                break;
            case DrawOp::pushClip:
                cairo_save(cr);
                ++depth;
                if (c.radius > 0)
                    roundedRectPath(cr, r.x(), r.y(), r.width(), r.height(), c.radius);
                else
                    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
                cairo_clip(cr);
                break;
            case DrawOp::pushTransform:
                cairo_save(cr);
                ++depth;
                cairo_translate(cr, c.p0.x, c.p0.y);
                cairo_scale(cr, c.p1.x, c.p1.y);
                break;
            case DrawOp::pop:
                if (depth > 0) {
                    cairo_restore(cr);
                    --depth;
                }
                break;
            case DrawOp::ownPixels:
                drawOwnPixels(dc, v, size);
                break;
        }
    }
    // A view that forgot a pop does not leak its clip into the next one.
    for (; depth > 0; --depth) cairo_restore(cr);
}

void Renderer::Impl::drawBorder(DrawContext& dc, View& v, const Presentation& pr) {
    cairo_t* cr = dc.cr;
    double bw = v.borderWidth();
    if (bw > 0 && v.borderColor().a > 0) {
        double w = pr.frame.width(), h = pr.frame.height();
        roundedRectPath(cr, bw / 2, bw / 2, w - bw, h - bw, v.cornerRadius() - bw / 2);
        setColor(cr, v.borderColor());
        cairo_set_line_width(cr, bw);
        cairo_stroke(cr);
    }
}

// --- drawing helpers ---

void Renderer::Impl::drawText(cairo_t* cr, const TextRun& s, const Rect& box) {
    if (s.text.empty() || s.color.a <= 0 || box.width() <= 0) return;
    TextSystem& ts = TextSystem::shared();
    bool rtl = TextSystem::isRightToLeft(s.text, s.rtlBase);
    Font font = s.font;
    if (s.shrink && s.lines == 1) {
        double natural = ts.measure(s.text, font, 0, 1).width;
        if (natural > box.width()) font.size *= std::max(s.minimumScale > 0 ? s.minimumScale : 0.05, box.width() / natural);
    }
    TextParams p;
    p.text = s.text;
    p.font = font;
    p.rtlBase = s.rtlBase;
    p.align = pangoAlignment(s.alignment, rtl);
    p.justify = s.alignment == TextAlignment::justified;
    bool manual = false;  // one line placed by hand (clipped, not cut short)
    int maxLines = 0;     // lines drawn when not ellipsized (0: all)
    if (s.lines == 1) {
        if (isTruncating(s.mode)) {
            p.width = units(box.width());
            p.ellipsize = ellipsizeFor(s.mode);
            p.height = -1;
        } else {
            manual = true;
        }
    } else {
        p.width = units(box.width());
        p.wrap = s.mode == LineBreakMode::byCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR;
        if (isTruncating(s.mode)) {
            p.ellipsize = PANGO_ELLIPSIZE_END;
            p.height = s.lines > 0 ? -s.lines : std::max(1, units(box.height()));
        } else {
            maxLines = s.lines;
        }
    }
    PangoLayout* layout = ts.layout(p);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double height = logical.height / double(PANGO_SCALE);
    if (maxLines > 0 && pango_layout_get_line_count(layout) > maxLines) {
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        for (int i = 1; i < maxLines; ++i) pango_layout_iter_next_line(it);
        PangoRectangle line;
        pango_layout_iter_get_line_extents(it, nullptr, &line);
        height = (line.y + line.height) / double(PANGO_SCALE);
        pango_layout_iter_free(it);
    }
    double x = box.x();
    double y = box.y() + (box.height() - height) / 2;
    cairo_save(cr);
    setColor(cr, s.color);
    if (manual) {
        double w = logical.width / double(PANGO_SCALE);
        int where = physicalAlignment(s.alignment, rtl);
        x = where == 0 ? box.minX() : where == 2 ? box.maxX() - w : box.midX() - w / 2;
        x -= logical.x / double(PANGO_SCALE);
        if (w > box.width()) {
            cairo_rectangle(cr, box.x(), box.y() - height, box.width(), box.height() + 2 * height);
            cairo_clip(cr);
        }
    }
    if (maxLines > 0 && pango_layout_get_line_count(layout) > maxLines) {
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        for (int i = 0; i < maxLines; ++i) {
            PangoRectangle line;
            pango_layout_iter_get_line_extents(it, nullptr, &line);
            int baseline = pango_layout_iter_get_baseline(it);
            cairo_move_to(cr, x + line.x / double(PANGO_SCALE), y + baseline / double(PANGO_SCALE));
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
            if (!pango_layout_iter_next_line(it)) break;
        }
        pango_layout_iter_free(it);
    } else {
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
    }
    // Showing text leaves a current point; a later path must not start there.
    cairo_new_path(cr);
    cairo_restore(cr);
}

void Renderer::Impl::drawImage(cairo_t* cr, const Image& image, const Rect& box, ContentMode mode,
                               const std::optional<Color>& tint) {
    if (box.isEmpty()) return;
    Rect r = contentRect(image.size(), box, mode);
    if (image.isSymbol()) {
        detail::drawSymbol(cr, image.systemName(), r, tint.value_or(Color::systemBlue()));
        return;
    }
    const auto& pixels = image.pixels();
    if (!pixels || r.isEmpty()) return;
    // Scaled once (cached) to the device pixels it is drawn at. At the
    // renderer's scale it is copied there 1:1 at whole pixels, which is
    // pixman's fast path; under a view's transform (mid-animation) the
    // cached copy is scaled again as it is drawn.
    auto place = devicePlacement(cr, r);
    int pw = place ? place->width : std::max(1, static_cast<int>(std::lround(r.width() * scale())));
    int ph = place ? place->height : std::max(1, static_cast<int>(std::lround(r.height() * scale())));
    cairo_surface_t* s = nullptr;
    bool owned = false;
    if (pw == pixels->width && ph == pixels->height) {
        s = detail::surfaceFor(*pixels);
        owned = true;
    } else {
        s = images.scaled(pixels, pw, ph);
    }
    if (!s) return;
    cairo_save(cr);
    double x = 0, y = 0;
    if (place) {
        cairo_identity_matrix(cr);
        x = place->x;
        y = place->y;
    } else {
        cairo_translate(cr, r.x(), r.y());
        cairo_scale(cr, r.width() / pw, r.height() / ph);
    }
    if (tint) {
        // Template rendering: the image's alpha in the tint colour.
        cairo_rectangle(cr, x, y, pw, ph);
        cairo_clip(cr);
        setColor(cr, *tint);
        cairo_mask_surface(cr, s, x, y);
    } else {
        cairo_set_source_surface(cr, s, x, y);
        if (!place) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, x, y, pw, ph);
        cairo_fill(cr);
    }
    cairo_restore(cr);
    if (owned) cairo_surface_destroy(s);
}

std::optional<Renderer::Impl::Placement> Renderer::Impl::devicePlacement(cairo_t* cr, const Rect& r) const {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    constexpr double kExact = 1e-9;
    if (m.xy != 0 || m.yx != 0 || std::abs(m.xx - scale()) > kExact || std::abs(m.yy - scale()) > kExact)
        return std::nullopt;
    double x = r.minX(), y = r.minY();
    cairo_user_to_device(cr, &x, &y);
    // The size does not follow where the image stands: a poster moving by
    // fractions of a pixel (a scroll) keeps one scaled copy.
    double dx = std::floor(x + 0.5), dy = std::floor(y + 0.5);
    double w = std::round(r.width() * scale()), h = std::round(r.height() * scale());
    // Empty, or absurdly far or large: nothing sensible to draw 1:1.
    constexpr double kFar = 1 << 24;
    if (!(w >= 1 && h >= 1) || !(std::abs(dx) < kFar && std::abs(dy) < kFar && w < kFar && h < kFar))
        return std::nullopt;
    return Placement{dx, dy, static_cast<int>(w), static_cast<int>(h)};
}

bool Renderer::Impl::contentHidesBackground(DrawContext& dc, Size size, const Presentation& pr) {
    if (pr.backgroundColor.a <= 0) return false;
    const auto& commands = dc.list.commands();
    if (commands.empty() || commands.front().op != DrawOp::image) return false;
    const DrawCommand& c = commands.front();
    if (c.tint || c.image.isSymbol() || !c.image.pixels() || c.rect.isEmpty()) return false;
    auto place = devicePlacement(dc.cr, contentRect(c.image.size(), c.rect, c.contentMode));
    if (!place || !images.opaque(c.image.pixels(), place->width, place->height)) return false;
    // Every pixel the background's fill touches.
    double x0 = 0, y0 = 0, x1 = size.width, y1 = size.height;
    cairo_user_to_device(dc.cr, &x0, &y0);
    cairo_user_to_device(dc.cr, &x1, &y1);
    return place->x <= std::floor(x0) && place->y <= std::floor(y0) && place->x + place->width >= std::ceil(x1) &&
           place->y + place->height >= std::ceil(y1);
}

// --- passes ---

PixelBuffer Renderer::Impl::draw(View& view, Size size, double now, const DrawOptions& o, bool opaque) {
    PixelBuffer out;
    int w = std::max(1, static_cast<int>(std::ceil(size.width * scale() - 1e-6)));
    int h = std::max(1, static_cast<int>(std::ceil(size.height * scale() - 1e-6)));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    if (opaque) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale(), scale());
    std::vector<Effect> effects;
    if (Window* win = view.window()) effects = win->effects();
    EffectIndex index(effects, now);
    DrawContext dc{cr, &index, now, false};
    drawView(dc, view, o);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    out.width = w;
    out.height = h;
    out.stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    out.pixels.assign(data, data + static_cast<std::size_t>(out.stride) * h);
    cairo_surface_destroy(surface);
    return out;
}

// --- Renderer ---

namespace {
// The renderer whose snapshot hook is installed.
const void* snapshotOwner = nullptr;
}

Renderer::Renderer(RendererOptions options) {
    if (!(options.scale > 0)) throw std::invalid_argument("render: the scale must be positive");
    std::string manifest = options.fontManifest.empty() ? ZV_RENDER_DEFAULT_FONT_MANIFEST : options.fontManifest;
    impl_ = std::make_unique<Impl>(std::move(options));
    TextSystem::shared().setManifest(detail::FontManifest::load(manifest));
    detail::installMeasurer();
    // The last renderer made keeps the "before" pictures of transitions.
    Renderer* self = this;
    snapshotOwner = impl_.get();
    setSnapshotHook([self](View& v) { return self->snapshot(v); });
}

Renderer::~Renderer() {
    if (snapshotOwner == impl_.get()) {
        setSnapshotHook({});
        snapshotOwner = nullptr;
    }
}

double Renderer::scale() const { return impl_->scale(); }

FrameView Renderer::renderWindow(Window& window, double now) {
    Impl& m = *impl_;
    window.layoutIfNeeded();
    int w = std::max(1, static_cast<int>(std::ceil(window.bounds().width() * m.scale() - 1e-6)));
    int h = std::max(1, static_cast<int>(std::ceil(window.bounds().height() * m.scale() - 1e-6)));
    if (!m.frame || cairo_image_surface_get_width(m.frame) != w || cairo_image_surface_get_height(m.frame) != h) {
        if (m.frame) cairo_surface_destroy(m.frame);
        m.frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    m.frameEffects = window.effects();
    EffectIndex index(m.frameEffects, now);
    bool clearHidden = false;
    OcclusionPass(index, m.scale()).run(window, w, h, m.hiddenBackgrounds, clearHidden);
    cairo_t* cr = cairo_create(m.frame);
    // The screen under everything is black, as on a phone; not cleared
    // where an opaque view paints every pixel anyway.
    if (!clearHidden) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_scale(cr, m.scale(), m.scale());
    DrawContext dc{cr, &index, now, false};
    dc.hiddenBackgrounds = &m.hiddenBackgrounds;
    DrawOptions o;
    o.asRoot = true;
    m.drawView(dc, window, o);
    cairo_destroy(cr);
    cairo_surface_flush(m.frame);
    m.animating = index.animating() || dc.animating;
    window.pruneEffects(now - kEffectKeep);
    m.frameEffects.clear();
    m.images.sweep();
    return {cairo_image_surface_get_data(m.frame), w, h, cairo_image_surface_get_stride(m.frame)};
}

FrameView Renderer::renderWindow(Window& window) { return renderWindow(window, MainQueue::main().now()); }

PixelBuffer Renderer::copyFrame() const {
    PixelBuffer out;
    if (!impl_->frame) return out;
    out.width = cairo_image_surface_get_width(impl_->frame);
    out.height = cairo_image_surface_get_height(impl_->frame);
    out.stride = cairo_image_surface_get_stride(impl_->frame);
    const unsigned char* data = cairo_image_surface_get_data(impl_->frame);
    out.pixels.assign(data, data + static_cast<std::size_t>(out.stride) * out.height);
    return out;
}

bool Renderer::writePng(Window& window, const std::string& path, double now) {
    renderWindow(window, now);
    return cairo_surface_write_to_png(impl_->frame, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool Renderer::writePng(Window& window, const std::string& path) {
    return writePng(window, path, MainQueue::main().now());
}

PixelBuffer Renderer::renderView(View& view, Size size, double now) {
    view.layoutIfNeeded();
    if (size.width <= 0 || size.height <= 0) size = view.bounds().size;
    DrawOptions o;
    o.asRoot = true;
    return impl_->draw(view, size, now, o, false);
}

PixelBuffer Renderer::renderView(View& view, Size size) { return renderView(view, size, MainQueue::main().now()); }

Image Renderer::snapshot(View& view) {
    // Only a view on screen has a "before" worth keeping.
    if (!view.window() || view.bounds().isEmpty()) return {};
    DrawOptions o;
    o.asRoot = true;
    o.ownLook = false;
    PixelBuffer px = impl_->draw(view, view.bounds().size, MainQueue::main().now(), o, false);
    return Image(std::make_shared<const PixelBuffer>(std::move(px)), impl_->scale());
}

bool Renderer::lastFrameAnimating() const { return impl_->animating; }


ImageCacheStats Renderer::imageCacheStats() const {
    auto& c = impl_->images;
    return {c.entries(), c.bytes(), c.hits(), c.misses()};
}

void Renderer::clearImageCache() { impl_->images.clear(); }

void installTextMeasurer() { detail::installMeasurer(); }

std::string describeFont(const Font& font, bool rightToLeft) { return TextSystem::shared().describe(font, rightToLeft); }

bool writePng(const PixelBuffer& buffer, const std::string& path) {
    cairo_surface_t* s = detail::surfaceFor(buffer);
    if (!s) return false;
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

std::optional<PixelBuffer> readPng(const std::string& path) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(png);
        return std::nullopt;
    }
    int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    // Whatever the file's format, ARGB32 out.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(argb);
    PixelBuffer out;
    out.width = w;
    out.height = h;
    out.stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    out.pixels.assign(data, data + static_cast<std::size_t>(out.stride) * h);
    cairo_surface_destroy(argb);
    cairo_surface_destroy(png);
    return out;
}

}  // namespace zv::render
