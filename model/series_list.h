#pragma once
// The catalogue's series, read once and shared: every series record and the
// text it refers to live in one immutable store; lists of series (the whole
// catalogue, a category, search results) are views of that store. Copying a
// list copies a pointer and a range, never the records, and no list changes
// because another one did: the store is never written once built.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One series as the splash answer lists it. `title` and `portrait` point into
// the store of the list the record came from (or at text the code that made
// the record keeps alive): whoever keeps a copy of a record past its list
// also keeps `series_list::storage()`.
struct lt_ser {
    std::optional<std::int64_t> id;
    std::string_view title;
    std::string_view portrait;
    std::int64_t ctg = 0;
    bool operator==(const lt_ser&) const = default;
};

// Text the store owns apart from the answer body: strings that had escapes,
// and those of records built from values.
class text_arena {
public:
    std::string_view keep(std::string_view s);

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

struct catalogue_store {
    // The answer the records were read from; unescaped strings point into it.
    std::string body;
    text_arena text;
    std::vector<lt_ser> records;
};

class series_list {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = lt_ser;
        using difference_type = std::ptrdiff_t;
        using pointer = const lt_ser*;
        using reference = const lt_ser&;

        iterator() = default;
        iterator(const series_list* list, std::size_t i) : list_(list), i_(i) {}
        reference operator*() const { return (*list_)[i_]; }
        pointer operator->() const { return &(*list_)[i_]; }
        reference operator[](difference_type n) const { return (*list_)[i_ + static_cast<std::size_t>(n)]; }
        iterator& operator++() { ++i_; return *this; }
        iterator operator++(int) { auto old = *this; ++i_; return old; }
        iterator& operator--() { --i_; return *this; }
        iterator operator--(int) { auto old = *this; --i_; return old; }
        iterator& operator+=(difference_type n) { i_ += static_cast<std::size_t>(n); return *this; }
        iterator& operator-=(difference_type n) { i_ -= static_cast<std::size_t>(n); return *this; }
        friend iterator operator+(iterator it, difference_type n) { return it += n; }
        friend iterator operator+(difference_type n, iterator it) { return it += n; }
        friend iterator operator-(iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        bool operator==(const iterator& o) const { return i_ == o.i_; }
        auto operator<=>(const iterator& o) const { return i_ <=> o.i_; }

    private:
        const series_list* list_ = nullptr;
        std::size_t i_ = 0;
    };
    using value_type = lt_ser;
    using const_iterator = iterator;
    using size_type = std::size_t;
    using Rows = std::vector<std::uint32_t>;

    series_list() = default;
    // A list of its own: the records and their text copied into a new store.
    series_list(const std::vector<lt_ser>& records);
    series_list(std::initializer_list<lt_ser> records);
    // Records [first, first + count) of `store`.
    series_list(std::shared_ptr<const catalogue_store> store, std::size_t first, std::size_t count);
    // The records of `store` at rows[first], ..., rows[first + count - 1].
    series_list(std::shared_ptr<const catalogue_store> store, std::shared_ptr<const Rows> rows, std::size_t first,
                std::size_t count);

    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    // The position in the store of element i.
    std::size_t row(std::size_t i) const noexcept { return rows_ ? (*rows_)[first_ + i] : first_ + i; }
    const lt_ser& operator[](std::size_t i) const noexcept { return store_->records[row(i)]; }
    const lt_ser& front() const noexcept { return (*this)[0]; }
    const lt_ser& back() const noexcept { return (*this)[count_ - 1]; }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, count_}; }

    // What keeps the records and their text alive.
    const std::shared_ptr<const catalogue_store>& storage() const noexcept { return store_; }
    // Both lists show the very same records of the same store: true of copies.
    bool same_view(const series_list& other) const noexcept {
        return store_ == other.store_ && rows_ == other.rows_ && first_ == other.first_ && count_ == other.count_;
    }

    // Element-wise.
    bool operator==(const series_list& other) const;

private:
    std::shared_ptr<const catalogue_store> store_;
    std::shared_ptr<const Rows> rows_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};
