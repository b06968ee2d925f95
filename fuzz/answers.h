#pragma once
// Shared by the service-answer targets: each decoder must give a value or an
// error, never throw or crash, and read the same whether or not it may look
// past the end of the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/records.h"

template <class Decode>
void checkAnswer(const std::uint8_t* data, std::size_t size, Decode decode) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto copied = decode(body, 0);
    // The same bytes with kJsonReadAhead readable bytes after them.
    std::string padded(body);
    padded.append(kJsonReadAhead, ' ');
    auto inPlace = decode(std::string_view(padded.data(), size), kJsonReadAhead);
    if (copied.ok() != inPlace.ok()) std::abort();
    if (copied.ok() && !(copied.value() == inPlace.value())) std::abort();
    if (!copied.ok() && copied.error().message.empty()) std::abort();
}
