/*
 * Draws named symbol images as Cairo paths on a 24-unit grid, looked up by name in a static table
 * of drawing lambdas. drawSymbol scales and centres the grid in the target rect and sets round
 * caps and joins. It runs the chosen lambda in opaque black inside a Cairo group, then uses that
 * group as a mask for the requested colour. The lambdas only build paths and then stroke, fill or
 * knock out, so they depend on that setup. Shared path builders let the outline and filled forms
 * of a symbol use one shape, and isKnownSymbol and knownSymbols read the same table.
 */
#include "platform/render/symbols.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace zv::render::detail {

namespace {

// Side of the design square that every drawing lambda uses. drawSymbol maps it onto the shorter
// side of the target rect, so all coordinates below are grid units.
constexpr double kGrid = 24;
constexpr double kLine = 2;  // outline weight on the grid

using Draw = std::function<void(cairo_t*)>;


// Widths are in grid units because drawSymbol sets the scale before any lambda runs: a 2-unit line
// in a 48-point rect comes out 4 points wide. Stroking also clears the path, so the next shape
// starts fresh.
void stroke(cairo_t* cr, double width = kLine) {
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// Cuts the current path out of what was drawn (inside the symbol's group).
void knockOut(cairo_t* cr, bool fill, double width = kLine) {
    // Save and restore keep the CLEAR operator from leaking into later drawing in the same lambda.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    if (fill) {
        cairo_fill(cr);
    } else {
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// A circular arrow around the number of seconds it skips; `forward` turns
// clockwise.
void skipSymbol(cairo_t* cr, bool forward, const char* seconds) {
    // Radius 9 about (12, 12.5) puts the ring's top at y = 3.5, which is where the arrow head's
    // base is centred.
    const double r = 9;
    // Open at the top, on the side the arrow points from.
    double a0 = forward ? -M_PI / 2 + 0.35 : -M_PI / 2 - 0.35;
    // Both directions leave a 0.7-radian gap centred on the top (angle -π/2, since y grows
    // downward). Forward covers [a0, a0 + 2π - 0.7] walking backwards, so its gap runs from -π/2 -
    // 0.35 to -π/2 + 0.35; the backward arc mirrors this.
    if (forward)
        cairo_arc_negative(cr, 12, 12.5, r, a0 + 2 * M_PI - 0.7, a0 + 0.0);
    else
        cairo_arc(cr, 12, 12.5, r, a0 - 2 * M_PI + 0.7, a0);
    stroke(cr, 1.8);
    // The arrow head at the top.
    double tipX = forward ? 15.5 : 8.5;
    // The head is a triangle whose vertical base at x = 12 spans y 0.6 to 6.4, centred on the
    // ring's top. Its point lies 3.5 units to the right (forward) or to the left.
    cairo_move_to(cr, 12, 0.6);
    cairo_line_to(cr, tipX, 3.5);
    cairo_line_to(cr, 12, 6.4);
    cairo_close_path(cr);
    cairo_fill(cr);
    // The digits become a path and are filled like every other shape, so they land in the group
    // and take the symbol's colour.
    cairo_select_font_face(cr, "Noto Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 8);
    cairo_text_extents_t e;
    cairo_text_extents(cr, seconds, &e);
    // Centres the ink box, not the advance, on (12, 12.5): x_bearing and y_bearing are the offsets
    // from the pen position to the ink's top-left corner.
    cairo_move_to(cr, 12 - e.width / 2 - e.x_bearing, 12.5 - e.height / 2 - e.y_bearing);
    cairo_text_path(cr, seconds);
    cairo_fill(cr);
}

// Picture in picture: a screen with a small screen in its corner, and an
// arrow out of it (enter) or into the big one (exit).
void pipSymbol(cairo_t* cr, bool enter) {
    // The outer screen is outlined, and the inner screen is filled in its bottom-right corner,
    // spanning x 12.5 to 20 and y 11.5 to 17.
    roundedRectPath(cr, 2, 4, 20, 15, 2);
    stroke(cr, 1.6);
    roundedRectPath(cr, 12.5, 11.5, 7.5, 5.5, 1);
    cairo_fill(cr);
    // Both cases use the same diagonal shaft. Enter runs from (6, 7.5) towards the small screen;
    // exit runs back from (10.5, 12) towards the outer corner.
    double x0 = enter ? 6 : 10.5, y0 = enter ? 7.5 : 12;
    double x1 = enter ? 10.5 : 6, y1 = enter ? 12 : 7.5;
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    stroke(cr, 1.5);
    // The head at the arrow's end.
    double dx = x1 > x0 ? -3 : 3;
    cairo_move_to(cr, x1 + dx, y1);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x1, y1 + (y1 > y0 ? -3 : 3));
    stroke(cr, 1.5);
}

// Closed and symmetric about x = 12, with its point at (12, 20.6) and its notch at (12, 6.3). The
// outline and filled heart entries share it.
void heartPath(cairo_t* cr) {
    cairo_move_to(cr, 12, 20.6);
    cairo_curve_to(cr, 5.6, 16, 2.4, 12.4, 2.4, 8.7);
    cairo_curve_to(cr, 2.4, 5.7, 4.7, 3.4, 7.5, 3.4);
    cairo_curve_to(cr, 9.4, 3.4, 11.1, 4.5, 12, 6.3);
    cairo_curve_to(cr, 12.9, 4.5, 14.6, 3.4, 16.5, 3.4);
    cairo_curve_to(cr, 19.3, 3.4, 21.6, 5.7, 21.6, 8.7);
    cairo_curve_to(cr, 21.6, 12.4, 18.4, 16, 12, 20.6);
    cairo_close_path(cr);
}

void housePath(cairo_t* cr) {
    cairo_move_to(cr, 12, 3);
    cairo_line_to(cr, 21.5, 11.2);
    cairo_line_to(cr, 19, 11.2);
    cairo_line_to(cr, 19, 20.5);
    cairo_line_to(cr, 5, 20.5);
    cairo_line_to(cr, 5, 11.2);
    cairo_line_to(cr, 2.5, 11.2);
    cairo_close_path(cr);
}

// Head and shoulders as two sub-paths. new_sub_path keeps the head circle from being joined by a
// line to an earlier point, and the shoulders form a closed dome on the base line y = 20.8.
void personPath(cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 7.8, 4.2, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_move_to(cr, 3.5, 20.8);
    cairo_curve_to(cr, 3.5, 16.4, 7.2, 13.9, 12, 13.9);
    cairo_curve_to(cr, 16.8, 13.9, 20.5, 16.4, 20.5, 20.8);
    cairo_close_path(cr);
}

// Each of the 8 teeth adds four polar points around (12, 12): two on the inner radius 8 at the
// tooth's edges and two on the outer radius 10.4 near its centre, which slopes the flanks. Only
// the very first point is a move_to, so neighbouring teeth join by straight segments near the
// inner radius and the whole gear is one closed sub-path. Tooth centres fall every π/4 radians.
void gearPath(cairo_t* cr) {
    const int teeth = 8;
    const double outer = 10.4, inner = 8;
    for (int i = 0; i < teeth; ++i) {
        double a = 2 * M_PI * i / teeth;
        double half = M_PI / teeth * 0.45;
        double pts[4][2] = {{a - M_PI / teeth + half, inner}, {a - half * 0.8, outer},
                            {a + half * 0.8, outer}, {a + M_PI / teeth - half, inner}};
        for (auto& p : pts) {
            double x = 12 + p[1] * std::cos(p[0]), y = 12 + p[1] * std::sin(p[0]);
            if (i == 0 && &p == &pts[0])
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
    }
    cairo_close_path(cr);
}

// Ten vertices alternate between radius 10 (the points) and 4.4 (the inner corners), π/5 apart,
// starting straight up at -π/2. The centre sits 0.6 units below the grid's centre.
void starPath(cairo_t* cr) {
    for (int i = 0; i < 10; ++i) {
        double a = -M_PI / 2 + M_PI * i / 5;
        double r = i % 2 ? 4.4 : 10;
        double x = 12 + r * std::cos(a), y = 12.6 + r * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

// Six small rectangles, three on each side at x 4.6 and 17.2. film.fill clears them out of the
// filled frame with knockOut.
void filmHoles(cairo_t* cr) {
    for (double y : {5.6, 10.3, 15.0}) {
        cairo_rectangle(cr, 4.6, y, 2.2, 3.2);
        cairo_rectangle(cr, 17.2, y, 2.2, 3.2);
    }
}

// Built on the first call and shared after that. std::map keeps the names sorted, which is the
// order knownSymbols returns. Each lambda expects drawSymbol's setup: scaled grid, round caps and
// joins, an opaque source and an open group. "heart" and "suit.heart" draw the same shapes, and so
// do their .fill forms.
const std::map<std::string, Draw>& symbols() {
    static const std::map<std::string, Draw> table = {
        {"suit.heart", [](cairo_t* cr) { heartPath(cr); stroke(cr); }},
        {"suit.heart.fill", [](cairo_t* cr) { heartPath(cr); cairo_fill(cr); }},
        {"heart", [](cairo_t* cr) { heartPath(cr); stroke(cr); }},
        {"heart.fill", [](cairo_t* cr) { heartPath(cr); cairo_fill(cr); }},
        {"circle", [](cairo_t* cr) { cairo_arc(cr, 12, 12, 9.6, 0, 2 * M_PI); stroke(cr); }},
        {"circle.fill", [](cairo_t* cr) { cairo_arc(cr, 12, 12, 10.6, 0, 2 * M_PI); cairo_fill(cr); }},
        {"checkmark",
         [](cairo_t* cr) {
             cairo_move_to(cr, 4.5, 12.5);
             cairo_line_to(cr, 9.5, 17.5);
             cairo_line_to(cr, 19.5, 6.5);
             stroke(cr, 2.4);
         }},
        {"checkmark.circle.fill",
         [](cairo_t* cr) {
             cairo_arc(cr, 12, 12, 10.6, 0, 2 * M_PI);
             cairo_fill(cr);
             cairo_move_to(cr, 7.2, 12.4);
             cairo_line_to(cr, 10.6, 15.7);
             cairo_line_to(cr, 16.9, 8.7);
             // Clears the check's stroke out of the disk, so whatever lies under the symbol shows
             // through the check.
             knockOut(cr, false, 2.2);
         }},
        {"house",
         [](cairo_t* cr) {
             housePath(cr);
             stroke(cr);
             cairo_rectangle(cr, 10, 14.5, 4, 6);
             stroke(cr, 1.6);
         }},
        {"house.fill",
         [](cairo_t* cr) {
             housePath(cr);
             cairo_fill(cr);
             cairo_rectangle(cr, 10.2, 14.5, 3.6, 6.2);
             // Cuts the door out of the filled house, in the same way the outline version strokes
             // it.
             knockOut(cr, true);
         }},
        {"magnifyingglass",
         [](cairo_t* cr) {
             cairo_arc(cr, 10.2, 10.2, 6.6, 0, 2 * M_PI);
             stroke(cr, 2.2);
             cairo_move_to(cr, 15.2, 15.2);
             cairo_line_to(cr, 20.8, 20.8);
             stroke(cr, 2.8);
         }},
        {"tv",
         [](cairo_t* cr) {
             roundedRectPath(cr, 2.5, 4, 19, 13.5, 2.4);
             stroke(cr);
             cairo_move_to(cr, 7.5, 21);
             cairo_line_to(cr, 16.5, 21);
             stroke(cr);
         }},
        {"tv.fill",
         [](cairo_t* cr) {
             roundedRectPath(cr, 1.5, 3, 21, 15.5, 2.6);
             cairo_fill(cr);
             cairo_move_to(cr, 7.5, 21);
             cairo_line_to(cr, 16.5, 21);
             stroke(cr);
         }},
        {"envelope",
         [](cairo_t* cr) {
             roundedRectPath(cr, 2.5, 5, 19, 14, 2);
             stroke(cr);
             cairo_move_to(cr, 3.2, 6);
             cairo_line_to(cr, 12, 13);
             cairo_line_to(cr, 20.8, 6);
             stroke(cr, 1.8);
         }},
        {"envelope.fill",
         [](cairo_t* cr) {
             roundedRectPath(cr, 1.5, 4, 21, 16, 2.4);
             cairo_fill(cr);
             cairo_move_to(cr, 2.5, 5.5);
             cairo_line_to(cr, 12, 13);
             cairo_line_to(cr, 21.5, 5.5);
             knockOut(cr, false, 1.6);
         }},
        {"person", [](cairo_t* cr) { personPath(cr); stroke(cr, 1.9); }},
        {"person.fill", [](cairo_t* cr) { personPath(cr); cairo_fill(cr); }},
        {"gearshape",
         [](cairo_t* cr) {
             gearPath(cr);
             stroke(cr, 1.8);
             cairo_new_sub_path(cr);
             cairo_arc(cr, 12, 12, 3.4, 0, 2 * M_PI);
             stroke(cr, 1.8);
         }},
        {"gearshape.fill",
         [](cairo_t* cr) {
             gearPath(cr);
             cairo_fill(cr);
             cairo_arc(cr, 12, 12, 3.6, 0, 2 * M_PI);
             knockOut(cr, true);
         }},
        {"film",
         [](cairo_t* cr) {
             roundedRectPath(cr, 3, 3, 18, 18, 2.2);
             stroke(cr, 1.8);
             for (double x : {8.2, 15.8}) {
                 cairo_move_to(cr, x, 3.5);
                 cairo_line_to(cr, x, 20.5);
             }
             cairo_move_to(cr, 8.2, 12);
             cairo_line_to(cr, 15.8, 12);
             stroke(cr, 1.6);
             for (double y : {7.5, 12.0, 16.5}) {
                 cairo_move_to(cr, 3.5, y);
                 cairo_line_to(cr, 8.2, y);
                 cairo_move_to(cr, 15.8, y);
                 cairo_line_to(cr, 20.5, y);
             }
             stroke(cr, 1.4);
         }},
        {"film.fill",
         [](cairo_t* cr) {
             roundedRectPath(cr, 2.5, 2.5, 19, 19, 2.4);
             cairo_fill(cr);
             filmHoles(cr);
             knockOut(cr, true);
         }},
        {"play.rectangle",
         [](cairo_t* cr) {
             roundedRectPath(cr, 2.2, 4.5, 19.6, 15, 3.2);
             stroke(cr);
             cairo_move_to(cr, 10, 8.8);
             cairo_line_to(cr, 10, 15.2);
             cairo_line_to(cr, 15.6, 12);
             cairo_close_path(cr);
             cairo_fill(cr);
         }},
        {"play.rectangle.fill",
         [](cairo_t* cr) {
             roundedRectPath(cr, 1.5, 4, 21, 16, 3.4);
             cairo_fill(cr);
             cairo_move_to(cr, 10, 8.6);
             cairo_line_to(cr, 10, 15.4);
             cairo_line_to(cr, 15.8, 12);
             cairo_close_path(cr);
             knockOut(cr, true);
         }},
        {"chevron.left",
         [](cairo_t* cr) {
             cairo_move_to(cr, 15.5, 3.5);
             cairo_line_to(cr, 7.5, 12);
             cairo_line_to(cr, 15.5, 20.5);
             stroke(cr, 2.6);
         }},
        {"chevron.right",
         [](cairo_t* cr) {
             cairo_move_to(cr, 8.5, 3.5);
             cairo_line_to(cr, 16.5, 12);
             cairo_line_to(cr, 8.5, 20.5);
             stroke(cr, 2.6);
         }},
        {"chevron.down",
         [](cairo_t* cr) {
             cairo_move_to(cr, 3.5, 8.5);
             cairo_line_to(cr, 12, 16.5);
             cairo_line_to(cr, 20.5, 8.5);
             stroke(cr, 2.6);
         }},
        {"chevron.up",
         [](cairo_t* cr) {
             cairo_move_to(cr, 3.5, 15.5);
             cairo_line_to(cr, 12, 7.5);
             cairo_line_to(cr, 20.5, 15.5);
             stroke(cr, 2.6);
         }},
        {"play.fill",
         [](cairo_t* cr) {
             cairo_move_to(cr, 6.5, 4);
             cairo_line_to(cr, 6.5, 20);
             cairo_line_to(cr, 19.5, 12);
             cairo_close_path(cr);
             // Filling and then stroking the same path with round joins rounds the triangle's
             // corners. It also grows the triangle by 0.75 units on every side.
             cairo_fill_preserve(cr);
             stroke(cr, 1.5);
         }},
        {"pause.fill",
         [](cairo_t* cr) {
             // Both bars go into one path, each rounded rect starting its own sub-path, and one
             // fill paints them both.
             roundedRectPath(cr, 5.5, 4, 4.5, 16, 1.2);
             roundedRectPath(cr, 14, 4, 4.5, 16, 1.2);
             cairo_fill(cr);
         }},
        {"xmark",
         [](cairo_t* cr) {
             cairo_move_to(cr, 5, 5);
             cairo_line_to(cr, 19, 19);
             cairo_move_to(cr, 19, 5);
             cairo_line_to(cr, 5, 19);
             stroke(cr, 2.4);
         }},
        {"gobackward.10", [](cairo_t* cr) { skipSymbol(cr, false, "10"); }},
        {"goforward.10", [](cairo_t* cr) { skipSymbol(cr, true, "10"); }},
        {"pip.enter", [](cairo_t* cr) { pipSymbol(cr, true); }},
        {"pip.exit", [](cairo_t* cr) { pipSymbol(cr, false); }},
        {"star", [](cairo_t* cr) { starPath(cr); stroke(cr, 1.8); }},
        {"star.fill", [](cairo_t* cr) { starPath(cr); cairo_fill(cr); }},
        {"plus",
         [](cairo_t* cr) {
             cairo_move_to(cr, 12, 4);
             cairo_line_to(cr, 12, 20);
             cairo_move_to(cr, 4, 12);
             cairo_line_to(cr, 20, 12);
             stroke(cr, 2.4);
         }},
    };
    return table;
}

}  // namespace

// True only for names in the table; the placeholder drawn for other names does not count.
bool isKnownSymbol(const std::string& name) { return symbols().count(name) != 0; }

std::vector<std::string> knownSymbols() {
    std::vector<std::string> out;
    for (auto& [name, draw] : symbols()) out.push_back(name);
    return out;
}

// An empty rect draws nothing and only reports whether the name is known.
bool drawSymbol(cairo_t* cr, const std::string& name, const ui::Rect& rect, const ui::Color& color) {
    if (rect.isEmpty()) return isKnownSymbol(name);
    // Example: a 48 x 32 rect gives s = 32 / 24 ≈ 1.33. The grid becomes a 32 x 32 square placed
    // at (midX - 16, midY - 16), centred on both axes.
    double s = std::min(rect.width(), rect.height()) / kGrid;
    cairo_save(cr);
    cairo_new_path(cr);  // no line from a point left by earlier drawing
    cairo_translate(cr, rect.midX() - kGrid * s / 2, rect.midY() - kGrid * s / 2);
    cairo_scale(cr, s, s);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // The group below is as large as the clip: keep it to the symbol (and a
    // stroke's half width around it).
    cairo_rectangle(cr, -1.5, -1.5, kGrid + 3, kGrid + 3);
    cairo_clip(cr);
    // Drawn opaque in a group, then painted in the colour: knock-outs cut
    // through the symbol only, and a translucent colour stays even.
    cairo_push_group(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Only the alpha of the group matters, since it becomes a mask. Overlapping drawing, such as
    // play.fill's fill plus stroke, therefore doesn't darken a translucent colour.
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    auto it = symbols().find(name);
    bool known = it != symbols().end();
    if (known) {
        it->second(cr);
    } else {
        // An unknown name still draws an outlined square inset 4 units, and the call returns
        // false.
        roundedRectPath(cr, 4, 4, 16, 16, 3);
        stroke(cr, 1.5);
    }
    // The popped pattern belongs to this function. It serves as the mask for the colour and is
    // then destroyed.
    cairo_pattern_t* mask = cairo_pop_group(cr);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    // Restore drops the transform, clip, caps, joins and fill rule, leaving the caller's context
    // as it was.
    cairo_restore(cr);
    return known;
}

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Example: pause.fill's bars are 4.5 wide, so a radius of 1.2 is kept, while a radius of 10
    // would become 2.25.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    // Corners run clockwise on screen (y grows down), starting at the top-right. Cairo adds the
    // straight sides between consecutive arcs.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace zv::render::detail
