#pragma once
// Text measures of the IPTV screens.
#include <cstddef>
#include <string>

namespace zv::app {

// User-perceived characters (grapheme clusters) of UTF-8 text: a passcode of
// four Arabic-Indic digits, or of four digits each with a combining mark,
// counts 4. Text that is not valid UTF-8 counts its bytes.
std::size_t characterCount(const std::string& text);

// `text` with the query of `address` (everything after its '?') replaced
// wherever it appears, so that a printed answer or error never shows the
// account that the query carries.
std::string withQueryHidden(std::string text, const std::string& address);

}  // namespace zv::app
