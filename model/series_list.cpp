/*
 * Stores series records together with copies of their text, and builds, views and compares
 * series_list. The constructors that take a vector or an initializer list copy every record into a
 * new store through storeOf, pointing title and portrait at that store's arena. The other two
 * constructors only share an existing store, through a range or a row table. Equality checks the
 * count first, then takes the same_view shortcut, and only then compares element by element.
 */
#include "model/series_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Empty text returns an empty view and allocates nothing. Text longer than kBlock / 4 (16384
// bytes) gets an exact-size block of its own. Shorter text is carved from the current 64 KiB
// block, and when it does not fit, a new block is started and the old block's tail is left unused.
// Returned views stay valid while the arena lives, because each block is a separate heap array
// that does not move when blocks_ grows.
std::string_view text_arena::keep(std::string_view s) {
    if (s.empty()) return {};
    char* at;
    if (s.size() > kBlock / 4) {
        // A long string gets a block of its own; the open one stays open.
        blocks_.push_back(std::make_unique<char[]>(s.size()));
        at = blocks_.back().get();
    } else {
        if (s.size() > left_) {
            blocks_.push_back(std::make_unique<char[]>(kBlock));
            next_ = blocks_.back().get();
            left_ = kBlock;
        }
        at = next_;
        next_ += s.size();
        left_ -= s.size();
    }
    std::memcpy(at, s.data(), s.size());
    return {at, s.size()};
}

namespace {
// The new store's body stays empty, so every string a record keeps is the copy held in its arena.
std::shared_ptr<const catalogue_store> storeOf(const lt_ser* first, const lt_ser* last) {
    auto store = std::make_shared<catalogue_store>();
    store->records.reserve(static_cast<std::size_t>(last - first));
    for (const lt_ser* s = first; s != last; ++s)
        store->records.push_back(lt_ser{s->id, store->text.keep(s->title), store->text.keep(s->portrait), s->ctg});
    return store;
}
}  // namespace

series_list::series_list(const std::vector<lt_ser>& records)
    : store_(storeOf(records.data(), records.data() + records.size())), count_(records.size()) {}

series_list::series_list(std::initializer_list<lt_ser> records)
    : store_(storeOf(records.begin(), records.end())), count_(records.size()) {}

series_list::series_list(std::shared_ptr<const catalogue_store> store, std::size_t first, std::size_t count)
    : store_(std::move(store)), first_(first), count_(count) {}

series_list::series_list(std::shared_ptr<const catalogue_store> store, std::shared_ptr<const Rows> rows,
                         std::size_t first, std::size_t count)
    : store_(std::move(store)), rows_(std::move(rows)), first_(first), count_(count) {}

bool series_list::operator==(const series_list& other) const {
    if (count_ != other.count_) return false;
    if (same_view(other)) return true;
    for (std::size_t i = 0; i < count_; ++i)
        if (!((*this)[i] == other[i])) return false;
    return true;
}
