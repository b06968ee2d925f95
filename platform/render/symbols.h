#pragma once
// System symbol images ("suit.heart", "house", ...) drawn as our own simple
// vector shapes on a 24-point design grid, in one colour (symbols are
// always tinted).
#include <cairo.h>

#include <string>
#include <vector>

#include "platform/uikit/geometry.h"

namespace zv::render::detail {

// Draws `name` fitted into `rect` (aspect kept, centred). An unknown name
// draws a plain placeholder square and returns false.
bool drawSymbol(cairo_t* cr, const std::string& name, const ui::Rect& rect, const ui::Color& color);

bool isKnownSymbol(const std::string& name);
std::vector<std::string> knownSymbols();

}  // namespace zv::render::detail
