#pragma once
// Title search as the platform string's `contains` without options does it:
// case- and diacritic-sensitive, canonically equivalent (a title stored
// decomposed is found by the same text typed composed, and the other way
// round), and on whole user-perceived characters (a bare letter is not found
// inside a letter that carries a combining mark).
//
// The catalogue is prepared once per load: every title in its canonical
// decomposition, all in one buffer, with the grapheme-cluster boundaries
// marked. A keystroke then costs one normalisation of the typed text and one
// byte search over that buffer.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::app {

// The canonical decomposition of `text` (invalid UTF-8 is replaced).
std::string canonicalDecomposition(std::string_view text);

class TitleIndex {
public:
    TitleIndex() = default;
    // Prepares `count` titles, `title(i)` giving the i-th.
    static TitleIndex build(std::size_t count, const std::function<std::string_view(std::size_t)>& title);

    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

    // Rows of the titles that contain `text`, in order, each once. Empty text
    // matches nothing.
    std::vector<std::size_t> find(std::string_view text) const;
    // The same with `text` already in canonical decomposition.
    std::vector<std::size_t> findDecomposed(std::string_view decomposed) const;

private:
    bool isBoundary(std::size_t offset) const { return (boundaries_[offset >> 6] >> (offset & 63)) & 1u; }

    // Titles one after the other, each followed by a separator byte that
    // valid UTF-8 never holds, so no match runs across two titles.
    std::string text_;
    std::vector<std::size_t> starts_;       // offset of each title; one more at the end
    std::vector<std::uint64_t> boundaries_;  // bit per byte of text_: a cluster boundary
};

}  // namespace zv::app
