/*
 * Counts grapheme clusters with ICU's character break iterator over a UTF-16 copy, and falls back
 * to the byte count whenever a conversion or the iterator fails.
 */
#include "iptv/text.h"

#include <unicode/ubrk.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace zv::app {

std::size_t characterCount(const std::string& text) {
    if (text.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // Preflight: a null buffer asks only for the UTF-16 length, so an overflow error here is the
    // expected result.
    u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return text.size();
    std::vector<UChar> utf16(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(utf16.data(), units + 1, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.size();

    status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(UBRK_CHARACTER, "", utf16.data(), units, &status), &ubrk_close);
    if (U_FAILURE(status) || !it) return text.size();
    std::size_t count = 0;
    // Counts the boundaries after the first one: "abcd" has boundaries 0 to 4, so ubrk_next
    // succeeds four times.
    for (int32_t at = ubrk_first(it.get()); ubrk_next(it.get()) != UBRK_DONE;) ++count, (void)at;
    return count;
}

std::string withQueryHidden(std::string text, const std::string& address) {
    const auto mark = address.find('?');
    if (mark == std::string::npos || mark + 1 >= address.size()) return text;
    const std::string query = address.substr(mark + 1);
    const std::string hidden = "(query hidden)";
    // The search resumes past the inserted marker, so the replacement text itself is never matched
    // again.
    for (auto at = text.find(query); at != std::string::npos; at = text.find(query, at + hidden.size()))
        text.replace(at, query.size(), hidden);
    return text;
}

}  // namespace zv::app
