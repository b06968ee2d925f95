#pragma once
// Outcome of reading a record from JSON: the value, or why it could not be read.
#include <string>
#include <utility>
#include <variant>

struct CodingError {
    // For the log: "serieses[3].ctg: expected integer, got string",
    // "back_ctrl.store_rev: missing", "not valid JSON: ...".
    std::string message;
    bool operator==(const CodingError&) const = default;
};

template <class T>
class Decoded {
public:
    Decoded(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Decoded(CodingError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Throws std::bad_variant_access when the reading failed.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Throws std::bad_variant_access when the reading succeeded.
    const CodingError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, CodingError> v_;
};
