// Form encoding of request fields: whatever the names and values, the body
// holds only the characters the encoding allows and decodes back to them.
// Input: fields separated by NUL, each name and value separated by '\x01'.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http_client.h"

namespace {

// Returns -1 for any character outside 0-9 and A-F, which makes percentDecode abort on it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // upper-case hex only
}

// Undoes form encoding strictly: '+' becomes a space, "%XX" becomes one byte, and any other
// character outside letters, digits and "*-._" aborts. For example, "a%2Bb+c" gives "a+b c".
std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Two characters must follow the '%': in "ab%4" the '%' is at 2 and 2+2 is not below
            // the size 4, so the check aborts.
            if (i + 2 >= s.size()) std::abort();
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) std::abort();
            // "%2B" gives 2*16+11 = 43, the '+' character.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '*' && c != '-' && c != '.' && c != '_')
                std::abort();
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> fields;
    // Each NUL ends a field, and a field with no '\x01' gets an empty value: "a\x01b\0c" gives
    // (a,b) and (c,""), and "\0\0" gives two empty fields.
    while (!input.empty()) {
        std::string_view field = input.substr(0, input.find('\0'));
        // The last field has no NUL after it, so min keeps the removal within the input.
        input.remove_prefix(std::min(input.size(), field.size() + 1));
        std::size_t split = field.find('\x01');
        if (split == std::string_view::npos) fields.emplace_back(std::string(field), "");
        else fields.emplace_back(std::string(field.substr(0, split)), std::string(field.substr(split + 1)));
    }
    std::string body = zv::http::formEncode(fields);
    std::vector<std::pair<std::string, std::string>> decoded;
    std::string_view rest(body);
    // The cap stops after one pair more than there are fields, so a body with surplus pairs ends
    // in a mismatch; with no fields the body is not read at all.
    while (!fields.empty() && decoded.size() <= fields.size()) {
        std::string_view pair = rest.substr(0, rest.find('&'));
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) std::abort();
        decoded.emplace_back(percentDecode(pair.substr(0, eq)), percentDecode(pair.substr(eq + 1)));
        // The last pair has no '&' after it, so its view covers all of the rest.
        if (pair.size() == rest.size()) break;
        rest.remove_prefix(pair.size() + 1);
    }
    // Count, order, names and values must all match.
    if (decoded != fields) std::abort();
    return 0;
}
