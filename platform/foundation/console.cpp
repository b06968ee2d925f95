/*
 * Escapes outside text for a terminal. ASCII is copied or escaped byte by byte, other bytes are
 * checked as whole UTF-8 sequences, and C1 controls and bytes that are not UTF-8 become escapes.
 * consoleAddress masks everything from the first '?' or '#' on and escapes the rest the same way.
 */
#include "platform/foundation/console.h"

#include <cstdint>

namespace zv {

namespace {

// Writes `digits` lowercase hex digits, most significant first: value 0x1b with 2 digits gives
// "1b".
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (4 * i)) & 0xF];
}

// Length of the well-formed UTF-8 sequence at `p` (0: not one), and its code point.
std::size_t utf8Sequence(std::string_view s, std::size_t p, std::uint32_t& cp) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(p);
    std::size_t n;
    // Lead bytes C0, C1 and F5–FF are refused, as they could only begin overlong or out-of-range
    // sequences.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is not one.
    if (p + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(p + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(p + i) & 0x3F);
    }
    // Rejects overlong forms, code points above U+10FFFF and UTF-16 surrogates, so only
    // well-formed UTF-8 passes.
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string consoleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\\': out += "\\\\"; break;
                default:
                    if (c < 0x20 || c == 0x7F) appendHex(out, "\\x", c, 2);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t n = utf8Sequence(text, i, cp);
        // A bad byte is escaped alone and scanning resumes at the next byte, so what follows can
        // still pass as text.
        if (n == 0) {
            appendHex(out, "\\x", c, 2);
            ++i;
        } else if (cp <= 0x9F) {  // C1 controls (a CSI among them)
            appendHex(out, "\\u", cp, 4);
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string consoleAddress(std::string_view address) {
    // Everything from the first '?' or '#' is masked, so a token in a query or fragment never
    // reaches the console.
    const std::size_t cut = address.find_first_of("?#");
    if (cut == std::string_view::npos) return consoleText(address);
    return consoleText(address.substr(0, cut)) + address[cut] + "***";
}

}  // namespace zv
