// The episodes answer of the web API, as the client reads it.
#include "answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkAnswer(data, size, [](std::string_view body, std::size_t spare) { return decode_ep_rs(body, spare); });
    return 0;
}
