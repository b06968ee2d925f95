/*
 * Searches a list of titles for typed text under canonical equivalence and only on whole grapheme
 * clusters. build decomposes each title and appends it to one buffer, followed by a separator
 * byte. It records where each title starts and sets one bit per buffer byte that begins a cluster
 * or ends a title. find decomposes the needle and findDecomposed scans the buffer with memmem,
 * keeping a hit only when both its ends fall on set bits. ASCII text skips ICU in both paths.
 */
#include "series/title_search.h"

#include <string.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zv::app {

namespace {

// Never part of valid UTF-8, so never part of a decomposed text.
constexpr char kSeparator = '\xFF';

// Looks up ICU's NFD normaliser on every call, and turns a failed lookup into a runtime_error
// instead of returning a null reference.
const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !n) throw std::runtime_error("no canonical decomposition");
    return *n;
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string canonicalDecomposition(std::string_view text) {
    // ASCII has no decompositions; everything else goes through UTF-16,
    // which also replaces ill-formed bytes.
    if (isAscii(text)) return std::string(text);
    // The round trip through UTF-16 is what makes the result valid UTF-8, so a decomposed needle
    // cannot contain the separator byte.
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfd().normalize(source, status);
    if (U_FAILURE(status)) throw std::runtime_error("canonical decomposition failed");
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

// starts_ gets each title's offset before its text is appended, and one more entry is pushed after
// the loop, so title i spans starts_[i] up to its separator at starts_[i+1] minus one. For the
// titles "ab" and "c", text_ is a b FF c FF and starts_ is {0, 3, 5}.
TitleIndex TitleIndex::build(std::size_t count, const std::function<std::string_view(std::size_t)>& title) {
    TitleIndex index;
    index.starts_.reserve(count + 1);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("no grapheme-cluster breaker");

    std::vector<std::size_t> breaks;  // offsets inside text_, found while appending
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = index.text_.size();
        index.starts_.push_back(start);
        const std::string_view raw = title(i);
        if (isAscii(raw)) {
            index.text_.append(raw);
            // Every ASCII byte is a cluster of its own, but for CR LF.
            for (std::size_t b = 0; b < raw.size(); ++b)
                if (!(b > 0 && raw[b - 1] == '\r' && raw[b] == '\n')) breaks.push_back(start + b);
        } else {
            const std::string decomposed = canonicalDecomposition(raw);
            index.text_.append(decomposed);
            UText ut = UTEXT_INITIALIZER;
            // The breaker runs over the decomposed copy and not over text_, so its offsets are
            // relative to the title and are shifted by start.
            utext_openUTF8(&ut, decomposed.data(), static_cast<int64_t>(decomposed.size()), &status);
            clusters->setText(&ut, status);
            if (U_FAILURE(status)) throw std::runtime_error("grapheme-cluster breaking failed");
            for (int32_t b = clusters->first(); b != icu::BreakIterator::DONE; b = clusters->next())
                if (static_cast<std::size_t>(b) < decomposed.size()) breaks.push_back(start + static_cast<std::size_t>(b));
            utext_close(&ut);
        }
        // The end of a title is a boundary too: its separator's offset.
        breaks.push_back(index.text_.size());
        index.text_.push_back(kSeparator);
    }
    index.starts_.push_back(index.text_.size());

    // There is one 64-bit word per 64 bytes, plus one, so the offset text_.size() also has a bit.
    // A break at offset 70 sets bit 6 of word 1.
    index.boundaries_.assign(index.text_.size() / 64 + 1, 0);
    for (std::size_t b : breaks) index.boundaries_[b >> 6] |= std::uint64_t{1} << (b & 63);
    return index;
}

std::vector<std::size_t> TitleIndex::find(std::string_view text) const {
    if (text.empty()) return {};
    return findDecomposed(canonicalDecomposition(text));
}

std::vector<std::size_t> TitleIndex::findDecomposed(std::string_view needle) const {
    std::vector<std::size_t> rows;
    if (needle.empty() || text_.empty()) return rows;
    const char* base = text_.data();
    const std::size_t total = text_.size();
    std::size_t from = 0;
    while (from + needle.size() <= total) {
        const void* hit = ::memmem(base + from, total - from, needle.data(), needle.size());
        if (!hit) break;
        const std::size_t at = static_cast<const char*>(hit) - base;
        // The title holding the hit: the last start at or before it.
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
        // With starts_ {0, 3, 5} and a hit at 4, upper_bound points at the 5, so the row is 1.
        const std::size_t row = static_cast<std::size_t>(next - starts_.begin()) - 1;
        // Both ends of the hit must be cluster boundaries. In a title "é" stored as e plus U+0301,
        // the needle "e" hits at 0, but its end at offset 1 lies inside the cluster, so that title
        // is not counted.
        if (isBoundary(at) && isBoundary(at + needle.size())) {
            rows.push_back(row);
            from = *next;  // one result per title: on to the next one
        } else {
            from = at + 1;
        }
    }
    return rows;
}

}  // namespace zv::app
