#pragma once
// System symbol images ("suit.heart", "house", ...) drawn as our own simple
// vector shapes on a 24-point design grid, in one colour (symbols are
// always tinted).
//
// Threads: main thread only, like the renderer.
#include <cairo.h>

#include <string>
#include <vector>

#include "platform/uikit/geometry.h"

namespace zv::render::detail {

// Draws `name` fitted into `rect` (aspect kept, centred). An unknown name
// draws a plain placeholder square and returns false.
bool drawSymbol(cairo_t* cr, const std::string& name, const ui::Rect& rect, const ui::Color& color);

bool isKnownSymbol(const std::string& name);

// A rectangle with corners rounded by `r` (clamped to half the shorter
// side; 0 gives square corners), as the current path.
void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r);
std::vector<std::string> knownSymbols();

}  // namespace zv::render::detail
